// index add, index drop and index rebuild, on the engine's index definitions.
#include <optional>
#include <string>
#include <vector>

#include "engine/data/index_definition.h"
#include "engine/data/record_walks.h"
#include "engine/index/index_definition.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_indexes.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

// The index as the options describe it, with its names in the table's text.
IndexSchema RequestedIndex(const IndexAddOptions& options, const TextEncoding& table_text) {
  IndexSchema index;
  index.name = InTableText(table_text, options.name, "the index name");
  size_t start = 0;
  // The pieces between semicolons become the fields in their order: "A;B" gives "A" from substr(0,
  // 1), then "B" from position 2 to the end. An empty text gives one empty name, and a trailing
  // semicolon an empty last one.
  while (true) {
    const size_t end = options.fields.find(';', start);
    index.fields.push_back(
        InTableText(table_text, options.fields.substr(start, end - start), "the field name"));
    // This must come before the step past the separator, because npos + 1 wraps to 0 and the loop
    // would start over.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  index.unique = options.unique;
  index.descending = options.descending;
  index.case_insensitive = options.case_insensitive;
  const std::optional<KeyCompression> compression = KeyCompressionNamed(options.compression);
  if (!compression) throw UsageError("the compression " + options.compression + " is not known");
  index.compression = *compression;
  return index;
}

}  // namespace

// The whole change runs in the callback while ChangeTable holds the table exclusively. The success
// line follows it, so a throw on the way leaves nothing printed here.
int RunIndexAdd(const IndexAddOptions& options, CommandStreams& streams) {
  uint32_t records = 0;
  ChangeTable(
      options.table.table, options.table.Passwords(), options.table.Wait(), ChangeHold::Exclusive,
      [&](OpenTable& table) {
        torvik::TDataFile& file = table.File();
        const TextEncoding table_text = table.TextOf(options.table.code_page);
        // Set before the names are converted and resolved, so the streams already know the table's
        // encoding if one of those steps throws.
        streams.message_names = table_text;
        const torvik::TIndexDefinition definition =
            ResolveIndexDefinition(RequestedIndex(options, table_text), file.StoredDescriptors(),
                                   file.Header().language_id);
        torvik::TIndexDefinitions(file.IndexFile(), file)
            .AddIndex(false, torvik::RequestedDescriptor(definition, DataFileName(file.FileName())),
                      torvik::SlotsOf(file));
        // Taken after AddIndex and while the table is still open, since the report is written once
        // the callback is over.
        records = file.IndexFile().RecordCount();
      });
  streams.out << "added index " << options.name << " to " << DataFileName(options.table.table)
              << ": " << records << " records\n";
  return kExitSuccess;
}

int RunIndexDrop(const IndexDropOptions& options, CommandStreams& streams) {
  ChangeTable(
      options.table.table, options.table.Passwords(), options.table.Wait(), ChangeHold::Exclusive,
      [&](OpenTable& table) {
        const TextEncoding table_text = table.TextOf(options.table.code_page);
        streams.message_names = table_text;
        // The lookup compares in the table's encoding, and DropIndex gets the name as the index
        // file holds it, not as the user typed it.
        torvik::TIndexDefinitions(table.File().IndexFile(), table.File())
            .DropIndex(FindIndexNamed(table.File().IndexFile(), table_text, options.name).name);
      });
  streams.out << "dropped index " << options.name << " from " << DataFileName(options.table.table)
              << "\n";
  return kExitSuccess;
}

int RunIndexRebuild(const TableOptions& options, CommandStreams& streams) {
  std::vector<std::string> names;
  // Empty until the table is open, because the encoding depends on the table. The callback fills
  // it together with names, so the loop below dereferences it only after a rebuild has returned
  // names.
  std::optional<TextEncoding> table_text;
  ChangeTable(options.table, options.Passwords(), options.Wait(), ChangeHold::Exclusive,
              [&](OpenTable& table) {
                table_text.emplace(table.TextOf(options.code_page));
                streams.message_names = table_text;
                names = RebuildEveryIndex(table.File());
              });
  // The names come back in the table's encoding and are decoded for output.
  for (const std::string& name : names)
    streams.out << "rebuilt " << table_text->Decode(name) << "\n";
  streams.out << DataFileName(options.table) << ": " << names.size() << " indexes rebuilt\n";
  return kExitSuccess;
}

}  // namespace tools
