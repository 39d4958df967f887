#include "tools/torvik/table_indexes.h"

#include "engine/index/index_definition.h"
#include "platform/rtl/sysutils.h"
#include "tools/torvik/table_records.h"

namespace tools {
namespace {

bool SameIndexName(std::string_view a, std::string_view b) {
  return platform::AnsiCompareText(a, b) == 0;
}

// Whether the name stands for the primary index only by the name messages
// call it: the table has a primary index and no index carries the name.
bool CallsThePrimaryIndex(const torvik::TIndexFile& file, std::string_view name) {
  if (file.HasNoPrimaryIndex() || !SameIndexName(name, torvik::kPrimaryIndexMessageName)) {
    return false;
  }
  for (uint8_t number = torvik::kPrimaryIndex; number <= file.SecondaryIndexCount(); ++number) {
    if (SameIndexName(file.Header().Descriptor(number).name, name)) return false;
  }
  return true;
}

}  // namespace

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
  if (CallsThePrimaryIndex(table.IndexFile(), name)) {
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
