// delete and update: the records a filter accepts, deleted or changed all
// together or not at all.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/data/bulk_delete.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/record_walks.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/field_settings.h"
#include "tools/torvik/progress_line.h"
#include "tools/torvik/record_filter.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

// The numbers of the records the filter accepts, in record-number order,
// with the table left in natural order and unfiltered. All are taken before
// the first record changes: a write during the walk resettles the cursor's
// place around the record written, so the walk could skip the record after
// a deleted one, and in an index's order a changed key would move its record
// ahead of the walk to be met and changed again.
std::vector<uint32_t> MatchingRecords(torvik::TDataFile& table,
                                      std::unique_ptr<torvik::FilterNode> tree) {
  RecordFilter filter(table, torvik::kNaturalOrder, std::move(tree));
  std::vector<uint32_t> numbers;
  torvik::ForEachRecord(
      table, [&](uint32_t number, std::span<const uint8_t>) { numbers.push_back(number); });
  filter.Drop();
  return numbers;
}

// Makes the record with the number current (the table in natural order)
// and reads it into the image.
void GoToRecord(torvik::TDataFile& table, uint32_t number, std::span<uint8_t> record) {
  table.GotoRecordNumber(number);
  // The search snaps to the nearest record: the one taken must be this one.
  if (table.ReadCurrent(record, false) != 0 || torvik::RecordLink(record) != number) {
    throw ToolError("record " + std::to_string(number) + " is no longer in the table");
  }
}

// What a command does to the records the filter accepts, given their
// numbers in record-number order; it moves the progress line on as it goes.
using RecordsChange =
    std::function<void(torvik::TDataFile&, const std::vector<uint32_t>&, ProgressLine&)>;
// What a command reads of the open table before the first change, if any.
using ChangePreparation = std::function<void(OpenTable&, const TextEncoding&)>;

// Opens the table shared, prepares and makes the change on each record the
// filter accepts, as one transaction that readers of the table see whole or
// not at all; nothing of it stays when anything fails. Returns how many
// records were changed.
size_t ChangeMatchingRecords(const TableOptions& options, const std::string& filter_text,
                             CommandStreams& streams, const std::string& what,
                             const ChangePreparation& prepare, const RecordsChange& change) {
  size_t changed = 0;
  ChangeTable(options.table, options.Passwords(), options.Wait(), ChangeHold::Shared,
              [&](OpenTable& table) {
                torvik::TDataFile& file = table.File();
                const TextEncoding table_text = table.TextOf(options.code_page);
                streams.message_names = table_text;
                std::unique_ptr<torvik::FilterNode> filter =
                    TableFilterTree(file, table_text, filter_text);
                if (prepare) prepare(table, table_text);
                const std::vector<uint32_t> numbers = MatchingRecords(file, std::move(filter));
                ProgressLine progress(streams.err, streams.err_is_terminal, what, numbers.size());
                change(file, numbers, progress);
                changed = numbers.size();
              });
  return changed;
}

std::string Records(size_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

int RunDelete(const DeleteOptions& options, CommandStreams& streams) {
  const size_t deleted = ChangeMatchingRecords(
      options.table, options.filter, streams, "delete", {},
      [](torvik::TDataFile& file, const std::vector<uint32_t>& numbers, ProgressLine& progress) {
        // All of them at once: each index gives up its keys in its own order.
        torvik::TBulkDeleter deleter(file);
        for (const uint32_t number : numbers) {
          deleter.Delete(number);
          progress.Advance(deleter.DeletedCount());
        }
        deleter.Finish();
      });
  streams.out << Records(deleted) << " deleted\n";
  return kExitSuccess;
}

int RunUpdate(const UpdateOptions& options, CommandStreams& streams) {
  // Read and checked before the first record is.
  std::optional<FieldSettings> settings;
  const size_t updated = ChangeMatchingRecords(
      options.table, options.filter, streams, "update",
      [&](OpenTable& table, const TextEncoding& table_text) {
        settings.emplace(table.File(), table_text, options.settings);
      },
      [&](torvik::TDataFile& file, const std::vector<uint32_t>& numbers, ProgressLine& progress) {
        std::vector<uint8_t> record(file.RecordSize());
        size_t changed = 0;
        for (const uint32_t number : numbers) {
          GoToRecord(file, number, record);
          settings->ChangeCurrent(record);
          progress.Advance(++changed);
        }
      });
  streams.out << Records(updated) << " updated\n";
  return kExitSuccess;
}

}  // namespace tools
