// demo: the directory program's three tables, filled from the demo
// generator through the same record building as import.
#include <filesystem>
#include <string_view>

#include "engine/data/table_creation.h"
#include "tools/torvik/base64.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/demo_directory.h"
#include "tools/torvik/progress_line.h"
#include "tools/torvik/record_builder.h"
#include "tools/torvik/record_loading.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// The tables as the directory program uses them: the search window's
// subscriber table with its three search orders, the street table with the
// street-code index of the grid's street lookup, and the banner table whose
// first field is the image.
constexpr std::string_view kStreetSchema = R"({
  "fields": [
    {"name": "RecordID", "type": "autoinc"},
    {"name": "KODUL", "type": "string", "size": 5},
    {"name": "NAME", "type": "string", "size": 40}
  ],
  "indexes": [
    {"primary": true, "fields": ["RecordID"]},
    {"name": "indkodul", "fields": ["KODUL"]}
  ]
})";

// Numtel is exactly as wide as the seven digits GenerateSubscribers makes. The field id is missing
// from the header RunDemo passes, so no cell is supplied for it.
constexpr std::string_view kSubscriberSchema = R"({
  "locale": {"language": 1049, "sort": 0},
  "fields": [
    {"name": "Numtel", "type": "string", "size": 7},
    {"name": "Name", "type": "string", "size": 120},
    {"name": "kodul", "type": "string", "size": 6},
    {"name": "dom", "type": "string", "size": 5},
    {"name": "korp", "type": "string", "size": 5},
    {"name": "id", "type": "autoinc"}
  ],
  "indexes": [
    {"primary": true, "fields": ["id"]},
    {"name": "indnumtel", "fields": ["Numtel"]},
    {"name": "indaddress", "fields": ["kodul", "dom", "korp"]},
    {"name": "indname", "fields": ["Name"], "caseInsensitive": true}
  ]
})";

constexpr std::string_view kBannerSchema = R"({
  "fields": [
    {"name": "Image", "type": "graphic"},
    {"name": "Text", "type": "memo"},
    {"name": "ID", "type": "autoinc"}
  ],
  "indexes": [
    {"primary": true, "fields": ["ID"]}
  ]
})";

// Creates the table and appends the rows (UTF-8 cells under the header).
void WriteTable(const fs::path& table, std::string_view schema,
                const std::vector<std::string>& header,
                const std::vector<std::vector<CsvCell>>& rows, CommandStreams& streams) {
  // The table has to exist before it can be opened, and the builder works on the opened file, so
  // these three steps keep their order.
  torvik::CreateTable(MakeTableDefinition(ParseTableSchema(schema), table.string()));
  OpenTable open(table.string(), TableAccess::Exclusive, PasswordSource());
  RecordBuilder builder(open.File(), open.TextOf(std::nullopt), header);
  std::vector<PreparedRecord> records;
  for (size_t i = 0; i < rows.size(); ++i) records.push_back(builder.Build(rows[i], i + 2));
  ProgressLine progress(streams.err, streams.err_is_terminal, table.filename().string(),
                        rows.size());
  LoadRecords(open.File(), builder, records, progress);
  // Closing comes before the message, so an exception from Close keeps the table from being
  // announced as written.
  open.Close();
  progress.Finish();
  streams.out << "wrote " << table.string() << ": " << rows.size() << " records\n";
}

// Empty text is passed on as no value. That is how a house without a korpus and the unused half of
// a banner reach the builder.
CsvCell Cell(const std::string& text) { return text.empty() ? CsvCell() : CsvCell(text); }

}  // namespace

int RunDemo(const DemoOptions& options, CommandStreams& streams) {
  const fs::path directory = options.directory;
  std::error_code error;
  // The error code keeps a failure from throwing here, and its value is not read: the check that
  // follows accepts a directory that was already there and turns a failed creation into a
  // ToolError.
  fs::create_directories(directory, error);
  if (!fs::is_directory(directory))
    throw ToolError("cannot make the directory " + options.directory);
  // The whole directory is generated in memory before the first table is created.
  const DemoDirectory demo = GenerateDemoDirectory(options.seed, options.subscribers);

  std::vector<std::vector<CsvCell>> rows;
  for (const DemoStreet& street : demo.streets)
    rows.push_back({Cell(street.code), Cell(street.name)});
  // Cells must stand in the order of the header names beside them. The tables are written one
  // after another, and an exception in a later one leaves the earlier ones on disk.
  WriteTable(directory / "street.DAT", kStreetSchema, {"KODUL", "NAME"}, rows, streams);

  rows.clear();
  for (const DemoSubscriber& subscriber : demo.subscribers) {
    rows.push_back({Cell(subscriber.number), Cell(subscriber.name), Cell(subscriber.street_code),
                    Cell(subscriber.house), Cell(subscriber.korpus)});
  }
  WriteTable(directory / "base2.DAT", kSubscriberSchema, {"Numtel", "Name", "kodul", "dom", "korp"},
             rows, streams);

  rows.clear();
  for (const DemoBanner& banner : demo.banners) {
    // Cells hold UTF-8 text, which raw GIF bytes do not form, so the image travels as Base64.
    rows.push_back({Cell(EncodeBase64(banner.image)), Cell(banner.text)});
  }
  WriteTable(directory / "banners.DAT", kBannerSchema, {"Image", "Text"}, rows, streams);
  return kExitSuccess;
}

}  // namespace tools
