// repair: the engine's table repair, with the old files kept beside the
// table, and a new index file from the table's schema when the old one is
// lost.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"
#include "engine/data/table_journal.h"
#include "engine/data/table_repair.h"
#include "tools/torvik/change_interrupts.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

bool SameFields(const torvik::TFieldDescriptors& a, const torvik::TFieldDescriptors& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].type_code != b[i].type_code ||
        a[i].subtype_code != b[i].subtype_code || a[i].data_size != b[i].data_size ||
        a[i].offset != b[i].offset) {
      return false;
    }
  }
  return true;
}

// Puts a new, empty index file with the schema's indexes beside the data
// file, made by creating the schema's table in the scratch directory. Raises
// ToolError, and leaves no index file, when the schema's fields are not the
// data file's.
void InstallIndexFile(const RepairOptions& options, const fs::path& scratch) {
  const TableSchema schema = ReadTableSchema(*options.schema_file);
  torvik::TTableDefinition definition = MakeTableDefinition(schema, (scratch / "new").string());
  if (schema.encrypted) definition.password = options.table.Passwords().Read("Password: ");
  torvik::CreateTable(definition);
  torvik::TFieldDescriptors schema_fields;
  {
    OpenTable created(definition.table_name, TableAccess::ReadOnly, options.table.Passwords());
    schema_fields = created.File().StoredDescriptors();
  }
  const fs::path index_file =
      torvik::BuildTableFileName(options.table.table, torvik::kIndexFileExtension);
  fs::rename(torvik::BuildTableFileName(definition.table_name, torvik::kIndexFileExtension),
             index_file);
  for (const fs::path& file : TableFiles(definition.table_name)) fs::remove(file);
  bool matches = false;
  try {
    OpenTable table(options.table.table, TableAccess::ReadOnly, options.table.Passwords());
    matches = SameFields(table.File().StoredDescriptors(), schema_fields);
  } catch (const torvik::ETorvikEngineError&) {
  }
  if (!matches) {
    fs::remove(index_file);
    throw ToolError("the schema's fields are not those of " + DataFileName(options.table.table));
  }
}

// Opens the table once so that the password of an encrypted table is asked
// for and known to the engine session; damage is the repair's to report.
void LearnPassword(const TableOptions& options) {
  try {
    OpenTable table(options.table, TableAccess::ReadOnly, options.Passwords());
  } catch (const torvik::ETorvikEngineError& error) {
    if (error.Code() == torvik::kErrPasswordRequired) throw;
  }
}

}  // namespace

int RunRepair(const RepairOptions& options, CommandStreams& streams) {
  const std::string data_file = DataFileName(options.table.table);
  if (!fs::exists(data_file)) throw ToolError("no table " + data_file);
  const bool index_file_lost =
      !fs::exists(torvik::BuildTableFileName(options.table.table, torvik::kIndexFileExtension));
  if (index_file_lost && !options.schema_file) {
    throw ToolError("the index file of " + data_file +
                    " is missing and with it the index definitions: give the table's schema "
                    "with --schema");
  }
  if (!index_file_lost && options.schema_file) {
    throw UsageError("--schema is for a table whose index file is lost; " + data_file + " has one");
  }
  const fs::path backup = MakeBackupDirectory(options.table.table);
  const fs::path backup_table = backup / fs::path(data_file).stem();
  torvik::TRepairOutcome outcome;
  // What the table checker finds before, so that the report tells what the
  // rebuilding mended.
  std::vector<std::string> found;
  try {
    // One change, the new index file from the schema included: whatever
    // stops it leaves every file as it was.
    std::optional<torvik::TTableJournal> change;
    ChangeInterrupts interrupts(data_file);
    WaitForTable(options.table.table, TableAccess::Exclusive, options.table.Wait(), [&] {
      interrupts.Begin(
          [&]() -> torvik::TRollbackJournal& { return change.emplace(options.table.table); });
    });
    if (index_file_lost) {
      InstallIndexFile(options, backup);
    } else {
      LearnPassword(options.table);
      found = torvik::CheckTable(options.table.table);
    }
    outcome = torvik::RepairTable(options.table.table, backup_table.string(), &*change);
    change->Commit();
  } catch (const std::exception& error) {
    const bool kept = !fs::is_empty(backup);
    if (!kept) fs::remove(backup);
    // The journal has put every file back by now.
    throw ToolError(std::string(error.what()) + "; " + data_file + " is left as it was" +
                    (kept ? ", a copy of its files is in " + backup.string() : ""));
  }
  if (index_file_lost) streams.out << "made a new index file from " << *options.schema_file << "\n";
  for (const std::string& problem : found) streams.out << "found: " << problem << "\n";
  for (const std::string& action : outcome.actions) streams.out << action << "\n";
  streams.out << data_file << ": repaired, " << outcome.live_records << " records, "
              << outcome.damaged_slots << " damaged slots dropped, " << outcome.blob_values_kept
              << " BLOB values kept, " << outcome.blob_values_lost << " lost; the old files are in "
              << backup.string() << "\n";
  return kExitSuccess;
}

}  // namespace tools
