#include "tools/torvik/table_indexes.h"

#include "engine/index/index_definition.h"
#include "platform/rtl/sysutils.h"
#include "tools/torvik/table_records.h"

namespace tools {

std::vector<std::string> IndexNames(const torvik::TIndexFile& file) {
  std::vector<std::string> names;
  for (uint8_t number = 0; number < torvik::kIndexDescriptorCount; ++number) {
    if (!file.Header().IndexInUse(number)) continue;
    const std::string& name = file.Header().Descriptor(number).name;
    names.push_back(number == torvik::kPrimaryIndex && name.empty()
                        ? std::string(torvik::kPrimaryIndexMessageName)
                        : name);
  }
  return names;
}

void SelectIndexNamed(torvik::TDataFile& table, std::string_view name) {
  if (!table.IndexFile().HasNoPrimaryIndex() &&
      platform::AnsiCompareText(name, torvik::kPrimaryIndexMessageName) == 0) {
    table.SelectIndex(torvik::kPrimaryIndex);
  } else {
    table.SelectIndex(name);
  }
}

std::vector<std::string> RebuildEveryIndex(torvik::TDataFile& table) {
  const std::vector<std::string> names = IndexNames(table.IndexFile());
  torvik::TIndexDefinitions definitions(table.IndexFile(), table);
  for (const std::string& name : names) definitions.RebuildIndex(name, SlotsOf(table));
  return names;
}

}  // namespace tools
