#include "tools/torvik/record_loading.h"

#include <vector>

#include "engine/data/record_walks.h"
#include "engine/index/index_definition.h"

namespace tools {
namespace {

// The descriptors of the secondary indexes, in index-number order.
std::vector<torvik::TIndexDescriptor> SecondaryIndexes(const torvik::TIndexFile& file) {
  std::vector<torvik::TIndexDescriptor> indexes;
  for (uint8_t number = torvik::kFirstSecondaryIndex; number <= file.SecondaryIndexCount();
       ++number) {
    indexes.push_back(file.Header().Descriptor(number));
  }
  return indexes;
}

}  // namespace

void LoadRecords(torvik::TDataFile& table, RecordBuilder& builder,
                 std::span<PreparedRecord> records, ProgressLine& progress) {
  const bool bulk = table.Exclusive() && table.IndexFile().RecordCount() == 0;
  std::vector<torvik::TIndexDescriptor> deferred;
  torvik::TIndexDefinitions definitions(table.IndexFile(), table);
  if (bulk) {
    deferred = SecondaryIndexes(table.IndexFile());
    // From the last, so that no index changes its number on the way.
    for (auto index = deferred.rbegin(); index != deferred.rend(); ++index) {
      definitions.DropIndex(index->name);
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    builder.Append(records[i]);
    progress.Advance(i + 1);
  }
  // Added in their old order, they get their old numbers again.
  for (const torvik::TIndexDescriptor& index : deferred) {
    definitions.AddIndex(false, index, torvik::SlotsOf(table));
  }
}

}  // namespace tools
