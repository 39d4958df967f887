// create, import, export, info and verify.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/record_walks.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"
#include "engine/data/table_journal.h"
#include "tools/torvik/change_interrupts.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/descriptor_texts.h"
#include "tools/torvik/progress_line.h"
#include "tools/torvik/record_builder.h"
#include "tools/torvik/record_filter.h"
#include "tools/torvik/record_loading.h"
#include "tools/torvik/record_texts.h"
#include "tools/torvik/system_reason.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_indexes.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using torvik::TFieldDescriptor;

// Reads every row of a CSV file as UTF-8 cells; the first row is the header.
// Raises ToolError for a text that is not in the file's encoding as far as
// that can be seen: a UTF-8 text that is not valid, a byte-order mark
// before a single-byte text.
class CsvRows {
 public:
  CsvRows(std::istream& in, TextEncoding encoding) : reader_(in), encoding_(encoding) {}

  // Gives the next row in cells, whose old content is dropped, or returns false at the end of the
  // input. An empty field becomes a cell without a value, so the row "1,,x" gives a value, none,
  // and a value.
  bool Next(std::vector<CsvCell>& cells) {
    if (!reader_.Next(fields_)) return false;
    // Asked only after a row has been read, since the reader meets the mark at the start of the
    // text, and before any field is decoded, so that the mark never ends up in the first column's
    // name.
    if (reader_.HadByteOrderMark() && !encoding_.IsUtf8()) {
      throw ToolError(
          "line 1: the file begins with a UTF-8 byte-order mark: it is UTF-8 text, "
          "not code page " +
          std::to_string(encoding_.CodePageNumber()) + " as --encoding says");
    }
    cells.clear();
    for (size_t column = 0; column < fields_.size(); ++column) {
      const std::string& field = fields_[column];
      if (field.empty()) {
        cells.emplace_back();
      } else if (encoding_.IsUtf8() && !IsValidUtf8(field)) {
        throw ToolError("line " + std::to_string(reader_.RecordLine()) + ", column " +
                        std::to_string(column + 1) +
                        ": the text is not valid UTF-8; name the file's encoding with "
                        "--encoding, for example --encoding windows-1251");
      } else {
        cells.emplace_back(encoding_.Decode(field));
      }
    }
    return true;
  }
  // Belongs to the row that Next() read last, so it must be asked before the next call; the import
  // passes it on with each row for the builder.
  size_t Line() const { return reader_.RecordLine(); }

 private:
  CsvReader reader_;
  TextEncoding encoding_;
  std::vector<std::string> fields_;
};

// Creates the table over the old one as one change, waiting while another
// program has it: the old files are written over in place (links, owner and
// mode stay), and an interruption or a failure puts them back as they were.
void ReplaceTable(const torvik::TTableDefinition& definition, std::chrono::milliseconds wait) {
  const std::string& table = definition.table_name;
  // The attempt is the whole creation, not just an opening. When it fails because the table is in
  // use, its journal is gone before the next try, which starts over with a new one.
  WaitForTable(table, TableAccess::Exclusive, wait, [&] {
    // Declared before the interrupts so that it outlives them: on the way out the signals are
    // unwatched first, and then the journal rolls back unless it was committed.
    std::optional<torvik::TTableJournal> change;
    ChangeInterrupts interrupts(DataFileName(table));
    interrupts.Begin([&]() -> torvik::TRollbackJournal& { return change.emplace(table); });
    torvik::CreateTable(definition, &*change);
    change->Commit();
  });
  // The old table's BLOB values, when the new table has no BLOB file,
  // belong to no table now.
  const bool has_blobs =
      std::any_of(definition.fields.begin(), definition.fields.end(),
                  [](const TFieldDescriptor& field) { return field.type_code == torvik::eftBlob; });
  // Done after the commit, when the old table can no longer come back and its BLOB values are not
  // needed for a roll back. A file that is not there is no error for remove.
  if (!has_blobs) fs::remove(torvik::BuildTableFileName(table, torvik::kBlobFileExtension));
}

}  // namespace

int RunCreate(const CreateOptions& options, CommandStreams& streams) {
  const TableSchema schema = ReadTableSchema(options.schema_file);
  // One of the three files is enough, so an index or BLOB file left without its data file also
  // needs --force.
  const bool replacing = !TableFiles(options.table.table).empty();
  if (replacing && !options.force) {
    throw ToolError("the table " + DataFileName(options.table.table) +
                    " exists; --force replaces it");
  }
  torvik::TTableDefinition definition = MakeTableDefinition(schema, options.table.table);
  // The password is asked for only once the schema has been read and an existing table has been
  // ruled out or forced, so nobody types one for a command that is refused anyway.
  if (schema.encrypted) {
    definition.password = options.table.Passwords().Read("Password for the new table: ");
    if (definition.password.empty()) throw ToolError("an encrypted table needs a password");
  }
  // Only a replacement has old files to wait for and to put back; a new table is created without a
  // journal.
  if (replacing) {
    ReplaceTable(definition, options.table.Wait());
  } else {
    torvik::CreateTable(definition);
  }
  streams.out << "created " << DataFileName(options.table.table) << ": " << definition.fields.size()
              << " fields, " << definition.indexes.size() << " indexes\n";
  return kExitSuccess;
}

// The rows are read, checked and loaded inside the change, so a bad row raises out of ChangeTable
// and the table is left as it was. The count is printed after ChangeTable returns, which means
// after the commit.
int RunImport(const ImportOptions& options, CommandStreams& streams) {
  const TextEncoding csv_encoding = CsvEncoding(options.table.encoding);
  std::ifstream file;
  if (options.csv_file != "-") {
    // Opening a stream need not set errno, so without this an older failure could be given as the
    // reason.
    errno = 0;
    file.open(options.csv_file, std::ios::binary);
    if (!file) throw ToolError("cannot read " + options.csv_file + SystemReason());
  }
  std::istream& in = options.csv_file == "-" ? streams.in : file;

  size_t imported = 0;
  // ChangeTable repeats only the opening while it waits and runs this function once. That matters
  // here, because the CSV input, which may be standard input, can be read only once.
  ChangeTable(options.table.table, options.table.Passwords(), options.table.Wait(),
              ChangeHold::SharedUnlessEmpty, [&](OpenTable& table) {
                const TextEncoding table_text = table.TextOf(options.table.code_page);
                streams.message_names = table_text;
                CsvRows rows(in, csv_encoding);
                std::vector<CsvCell> cells;
                if (!rows.Next(cells)) throw ToolError(options.csv_file + " holds no header row");
                std::vector<std::string> header;
                // A header cell without a value becomes an empty name, which keeps the names in
                // step with the columns.
                for (const CsvCell& cell : cells) header.push_back(cell.value_or(""));
                RecordBuilder builder(table.File(), table_text, header);
                // Every row is built before the first is loaded. A bad value in the last row is
                // thus found before any record is written, and the progress line knows its total,
                // at the cost of holding the whole import in memory.
                std::vector<PreparedRecord> records;
                while (rows.Next(cells)) records.push_back(builder.Build(cells, rows.Line()));

                ProgressLine progress(streams.err, streams.err_is_terminal, "import",
                                      records.size());
                LoadRecords(table.File(), builder, records, progress);
                imported = records.size();
              });
  streams.out << "imported " << imported << " records\n";
  return kExitSuccess;
}

// Fields, filter and index are resolved before the writer puts out the header. A failure in a
// later record leaves the rows written so far on the output.
int RunExport(const ExportOptions& options, CommandStreams& streams) {
  const TextEncoding csv_encoding = CsvEncoding(options.table.encoding);
  OpenTable table(options.table.table, TableAccess::ReadOnly, options.table.Passwords());
  const TextEncoding table_text = table.TextOf(options.table.code_page);
  streams.message_names = table_text;
  const RecordTexts texts(table.File(), table_text, options.fields, !options.no_blobs);
  std::unique_ptr<torvik::FilterNode> filter_tree;
  if (options.filter) filter_tree = TableFilterTree(table.File(), table_text, *options.filter);
  // Found before the header goes out: a wrong name writes nothing.
  std::optional<uint8_t> index;
  if (options.index)
    index = FindIndexNamed(table.File().IndexFile(), table_text, *options.index).number;
  // The cursor's own filter: its walk reaches only the records it accepts,
  // in record-number order unless an index is named.
  std::optional<RecordFilter> filter;
  if (filter_tree) {
    filter.emplace(table.File(), index.value_or(torvik::kNaturalOrder), std::move(filter_tree));
  } else if (index) {
    // Without a filter to carry the index, the cursor itself is switched to it, and the walk below
    // follows that order.
    table.File().SelectIndex(*index);
  }

  CsvWriter writer(streams.out);
  const std::vector<std::string> header = texts.Header();
  std::vector<CsvCell> header_cells(header.begin(), header.end());
  writer.WriteRecord(InEncoding(header_cells, csv_encoding, header, "header"));
  ProgressLine progress(streams.err, streams.err_is_terminal, "export",
                        table.File().IndexFile().RecordCount());
  uint64_t exported = 0;
  // Both walks below call this for each record. The number is the record's own, used to name it in
  // an encoding error, while the progress counts the records written: record 57 may be the third
  // one out.
  const torvik::TRecordVisitor write = [&](uint32_t number, std::span<const uint8_t> record) {
    writer.WriteRecord(
        InEncoding(texts.Cells(record), csv_encoding, header, "record " + std::to_string(number)));
    progress.Advance(++exported);
  };
  // An index or a filter is a state of the cursor, so the walk has to go through the cursor. A
  // plain export needs neither and goes over the live slots directly.
  if (index || filter) {
    torvik::ForEachRecord(table.File(), write);
  } else {
    torvik::ForEachSlot(table.File(), torvik::TSlotChoice::LiveRecords, write);
  }
  return kExitSuccess;
}

namespace {

std::string CompressionText(uint8_t mode) {
  return std::string(CompressionName(static_cast<KeyCompression>(mode)));
}

// Builds the one description that both output forms of info use. Texts are decoded to UTF-8 first,
// because the JSON library refuses to dump strings that are not. What a table, field or index
// lacks is left out rather than set to null, and PrintInfo tests for the key.
nlohmann::json DescribeTable(OpenTable& table, const TextEncoding& text) {
  torvik::TDataFile& file = table.File();
  const torvik::TDataFileHeader& header = file.Header();
  nlohmann::json info;
  info["file"] = DataFileName(file.FileName());
  info["version"] = header.version;
  if (header.HasLocale()) {
    info["locale"] = {{"language", header.language_id}, {"sort", header.sort_id}};
  }
  info["codePage"] = text.CodePageNumber();
  info["encrypted"] = header.IsEncrypted();
  info["recordSize"] = header.record_size;
  info["blobBlockSize"] = header.BlobBlockSize();
  info["lastRecordId"] = header.last_record_id;
  info["records"] = file.IndexFile().RecordCount();
  // The header keeps the number the next new slot will get, so 201 means 200 slots. Deleted
  // records leave their slots behind, so this can be more than the record count.
  info["slots"] = header.next_record_number - 1;
  info["firstFreeSlot"] = header.first_free_record;

  nlohmann::json fields = nlohmann::json::array();
  const DescriptorTexts value_texts(header.language_id, header.sort_id);
  for (const TFieldDescriptor& field : file.FieldList()) {
    nlohmann::json entry = {{"number", field.field_number},
                            {"name", text.Decode(field.name)},
                            {"type", SchemaTypeName(field)}};
    if (field.declared_size != 0) entry["size"] = field.declared_size;
    if (field.type_code == torvik::eftBCD) entry["decimals"] = field.declared_decimals;
    if (field.required) entry["required"] = true;
    // The texts are stored in the table's own form: Shown() turns one into its readable form
    // first, and only then is it decoded. An empty text means that the field has no such setting.
    for (const auto& [key, stored] :
         {std::pair{"min", &field.minimum_text}, std::pair{"max", &field.maximum_text},
          std::pair{"default", &field.default_text}}) {
      if (!stored->empty()) entry[key] = text.Decode(value_texts.Shown(field, *stored));
    }
    fields.push_back(std::move(entry));
  }
  info["fields"] = std::move(fields);

  nlohmann::json indexes = nlohmann::json::array();
  const torvik::TIndexFileHeader& index_header = file.IndexFile().Header();
  // An index is known by its position among the descriptors, so unused ones are skipped without
  // renumbering: with 0 and 2 in use, the output shows 0 and 2.
  for (uint8_t number = 0; number < torvik::kIndexDescriptorCount; ++number) {
    if (!index_header.IndexInUse(number)) continue;
    const torvik::TIndexDescriptor& index = index_header.Descriptor(number);
    nlohmann::json entry = {{"number", number}, {"name", text.Decode(index.name)}};
    if (number == torvik::kPrimaryIndex) entry["primary"] = true;
    nlohmann::json key_fields = nlohmann::json::array();
    nlohmann::json descending_fields = nlohmann::json::array();
    for (uint8_t key_field = 0; key_field < index.field_count; ++key_field) {
      const uint16_t field_number = index.field_numbers[key_field];
      // Field numbers count from 1, so number 3 is FieldList()[2]. The tests for 0 and for a
      // number past the list come first because either would index outside it; such numbers, and
      // those of the deleted-records index, are shown as digits.
      const std::string name = number == torvik::kSysDeletedIndex || field_number == 0 ||
                                       field_number > file.FieldList().size()
                                   ? std::to_string(field_number)
                                   : text.Decode(file.FieldList()[field_number - 1].name);
      key_fields.push_back(name);
      if (index.FieldDescending(key_field)) descending_fields.push_back(name);
    }
    entry["fields"] = std::move(key_fields);
    // The key is missing when no field descends, which PrintInfo covers with an empty array as the
    // default.
    if (!descending_fields.empty()) entry["descendingFields"] = std::move(descending_fields);
    entry["unique"] = index.unique;
    entry["descending"] = index.descending;
    entry["caseInsensitive"] = index.case_insensitive;
    entry["compression"] = CompressionText(index.compression);
    entry["keySize"] = index.key_size;
    indexes.push_back(std::move(entry));
  }
  info["indexes"] = std::move(indexes);

  // Made an object at once, so that it is written as {} and not null even if no file is listed.
  // Its keys come out in alphabetical order.
  nlohmann::json sizes = nlohmann::json::object();
  for (const fs::path& path : TableFiles(file.FileName())) {
    sizes[path.filename().string()] = fs::file_size(path);
  }
  info["fileSizes"] = std::move(sizes);
  return info;
}

// Each flag brings its own leading space, so the result can follow the field list directly: "
// unique caseInsensitive", or nothing. The three keys must be in the entry, since reading a
// missing key of a const JSON object is undefined; DescribeTable sets them for every index.
std::string Flags(const nlohmann::json& index) {
  std::string flags;
  for (const char* flag : {"unique", "descending", "caseInsensitive"}) {
    if (index[flag].get<bool>()) flags += std::string(" ") + flag;
  }
  return flags;
}

// Texts are taken out with get<std::string>() because streaming a JSON string would print its
// quotes; numbers are streamed as they are.
void PrintInfo(const nlohmann::json& info, std::ostream& out) {
  out << "table:       " << info["file"].get<std::string>() << "\n";
  out << "version:     " << info["version"] << "\n";
  if (info.contains("locale")) {
    out << "locale:      " << info["locale"]["language"] << "/" << info["locale"]["sort"] << "\n";
  } else {
    out << "locale:      none\n";
  }
  out << "code page:   " << info["codePage"] << "\n";
  out << "encrypted:   " << (info["encrypted"].get<bool>() ? "yes" : "no") << "\n";
  out << "record size: " << info["recordSize"] << "\n";
  out << "BLOB block:  " << info["blobBlockSize"] << "\n";
  out << "records:     " << info["records"] << " in " << info["slots"] << " slots\n";
  out << "fields:\n";
  for (const auto& field : info["fields"]) {
    out << "  " << field["number"] << " " << field["name"].get<std::string>() << " "
        << field["type"].get<std::string>();
    if (field.contains("size")) out << " size " << field["size"];
    if (field.contains("decimals")) out << " decimals " << field["decimals"];
    // The key is written only when it is true, so its presence is the answer.
    if (field.contains("required")) out << " required";
    for (const char* text : {"min", "max", "default"}) {
      if (field.contains(text)) out << " " << text << " " << field[text].get<std::string>();
    }
    out << "\n";
  }
  out << "indexes:\n";
  for (const auto& index : info["indexes"]) {
    std::string fields;
    for (const auto& name : index["fields"]) {
      fields += fields.empty() ? "" : ";";
      fields += name.get<std::string>();
    }
    std::string descending_fields;
    for (const auto& name : index.value("descendingFields", nlohmann::json::array())) {
      // The label stands in for the first separator: Name and Id give " descendingFields Name;Id",
      // and an index without such fields adds nothing to the line.
      descending_fields += descending_fields.empty() ? " descendingFields " : ";";
      descending_fields += name.get<std::string>();
    }
    out << "  " << index["number"] << " " << index["name"].get<std::string>()
        << (index.contains("primary") ? " (primary)" : "") << " on " << fields << Flags(index)
        << descending_fields << " compression " << index["compression"].get<std::string>()
        << " key " << index["keySize"] << "\n";
  }
  out << "files:\n";
  for (const auto& [name, size] : info["fileSizes"].items()) {
    out << "  " << name << " " << size << " bytes\n";
  }
}

}  // namespace

int RunInfo(const InfoOptions& options, CommandStreams& streams) {
  OpenTable table(options.table.table, TableAccess::ReadOnly, options.table.Passwords());
  const nlohmann::json info = DescribeTable(table, table.TextOf(options.table.code_page));
  if (options.json) {
    streams.out << info.dump(2) << "\n";
  } else {
    PrintInfo(info, streams.out);
  }
  return kExitSuccess;
}

// Findings go to the output and give kExitProblems. A failure that keeps the check from being made
// is raised instead, so a script can tell a damaged table from one that could not be checked.
int RunVerify(const TableOptions& options, CommandStreams& streams) {
  std::vector<std::string> problems;
  // Optional so that it outlives the try block and can stay empty when the opening fails.
  std::optional<OpenTable> table;
  try {
    table.emplace(options.table, TableAccess::ReadOnly, options.Passwords());
  } catch (const torvik::ETorvikEngineError& error) {
    // A table that is damaged so that it does not open is a finding, not a
    // failure of the check; a missing password is.
    if (error.Code() == torvik::kErrPasswordRequired) throw;
    problems.push_back(std::string("the table does not open: ") + error.what());
  }
  // The token is held by a shared change, which lets readers in. The notice goes to the error
  // stream and leaves the exit status to the check itself.
  if (table && table->File().WriteTokenHeldElsewhere()) {
    streams.err << "torvik: " << DataFileName(options.table)
                << " is in use by another program, which is changing it; it is checked as it "
                   "stands without that change\n";
  }
  if (table) {
    // The checker names indexes and fields in the table's code page.
    const TextEncoding names = table->TextOf(options.code_page);
    streams.message_names = names;
    for (std::string& problem : torvik::TTableChecker(table->File()).Check()) {
      problems.push_back(ReadableMessage(problem, names));
    }
  }
  for (const std::string& problem : problems) streams.out << problem << "\n";
  // A table that did not open has left a problem in the list, so the function returns here for it,
  // and the line after may use the table without asking whether there is one.
  if (!problems.empty()) {
    streams.out << DataFileName(options.table) << ": " << problems.size() << " problem"
                << (problems.size() == 1 ? "" : "s") << "\n";
    return kExitProblems;
  }
  streams.out << DataFileName(options.table) << ": sound, "
              << table->File().IndexFile().RecordCount() << " records\n";
  return kExitSuccess;
}

}  // namespace tools
