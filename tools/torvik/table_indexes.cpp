/*
 * Lists, finds and rebuilds the indexes of an open table by name. A primary index stored without a
 * name gets the engine's message name in both the listing and the lookup, and the rebuild feeds
 * the listing's names straight to the engine's index operations.
 */
#include "tools/torvik/table_indexes.h"

#include "engine/data/record_walks.h"
#include "engine/index/index_definition.h"
#include "platform/rtl/sysutils.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/tool_error.h"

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

NamedIndex FindIndexNamed(const torvik::TIndexFile& file, const TextEncoding& table_text,
                          const std::string& name) {
  // Stored names are in the table's text, so the comparison happens there; the error message
  // quotes the name as given and decodes the known ones.
  const std::string wanted = InTableText(table_text, name, "the index name");
  std::string known;
  for (uint8_t number = 0; number < torvik::kIndexDescriptorCount; ++number) {
    if (!file.Header().IndexInUse(number)) continue;
    const std::string& stored = file.Header().Descriptor(number).name;
    const bool nameless_primary = number == torvik::kPrimaryIndex && stored.empty();
    const std::string own_name =
        nameless_primary ? std::string(torvik::kPrimaryIndexMessageName) : stored;
    // A primary index stored as "ById" answers to "byid" and to "primary", and both return "ById".
    if (platform::AnsiCompareText(own_name, wanted) == 0 ||
        (number == torvik::kPrimaryIndex &&
         platform::AnsiCompareText(torvik::kPrimaryIndexMessageName, wanted) == 0)) {
      return {number, own_name};
    }
    // This index can be found by name but is not offered in the message, so a table with no other
    // index reports "it has none".
    if (number != torvik::kSysDeletedIndex) {
      known += (known.empty() ? "" : ", ") + table_text.Decode(own_name);
    }
  }
  throw ToolError("the table has no index \"" + name + "\"" +
                  (known.empty() ? std::string(" (it has none)") : "; its indexes: " + known));
}

std::vector<std::string> RebuildEveryIndex(torvik::TDataFile& table) {
  const std::vector<std::string> names = IndexNames(table.IndexFile());
  torvik::TIndexDefinitions definitions(table.IndexFile(), table);
  for (const std::string& name : names) definitions.RebuildIndex(name, torvik::SlotsOf(table));
  return names;
}

}  // namespace tools
