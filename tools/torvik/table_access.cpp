#include "tools/torvik/table_access.h"

#include <cstdlib>
#include <system_error>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_journal.h"
#include "tools/torvik/change_interrupts.h"
#include "tools/torvik/tool_error.h"

namespace tools {

namespace fs = std::filesystem;

EngineScope::EngineScope() { torvik::InitEngine(); }
EngineScope::~EngineScope() { torvik::ShutdownEngine(); }

std::string DataFileName(std::string_view table) {
  return torvik::BuildTableFileName(table, torvik::kDataFileExtension);
}

std::vector<fs::path> TableFiles(std::string_view table) {
  std::vector<fs::path> files;
  for (std::string_view extension :
       {torvik::kDataFileExtension, torvik::kIndexFileExtension, torvik::kBlobFileExtension}) {
    fs::path file = torvik::BuildTableFileName(table, extension);
    std::error_code error;
    if (fs::exists(file, error)) files.push_back(std::move(file));
  }
  return files;
}

OpenTable::OpenTable(std::string_view table, TableAccess access, const PasswordSource& passwords) {
  const std::string data_file = DataFileName(table);
  std::error_code error;
  if (!fs::exists(data_file, error)) throw ToolError("no table " + data_file);
  file_.SetFileName(table);
  file_.SetReadOnly(access == TableAccess::ReadOnly);
  file_.SetExclusive(access == TableAccess::Exclusive);
  bool asked = false;
  file_.SetPasswordHandler([&] {
    if (asked) return false;
    asked = true;
    torvik::GetCurrentSession()->AddPassword(passwords.Read("Password for " + data_file + ": "));
    return true;
  });
  file_.Open();
  file_.SetPasswordHandler({});
}

OpenTable::~OpenTable() {
  try {
    file_.Close();
  } catch (...) {
    // A failure to write back is reported by Close() when it matters.
  }
}

TextEncoding OpenTable::TextOf(std::optional<int> code_page) const {
  return TableTextEncoding(file_.Header().language_id, file_.Header().sort_id, code_page);
}

TextEncoding TableTextEncoding(uint16_t language_id, uint16_t sort_id,
                               std::optional<int> code_page) {
  const int chosen = code_page.value_or(TableCodePage(language_id, sort_id));
  const auto encoding = TextEncoding::CodePage(chosen);
  if (!encoding) throw UsageError("code page " + std::to_string(chosen) + " is not known");
  return *encoding;
}

std::string InTableText(const TextEncoding& table_text, const std::string& text,
                        const std::string& what) {
  auto encoded = table_text.Encode(text);
  if (!encoded) {
    throw ToolError(what + " \"" + text + "\" holds characters that code page " +
                    std::to_string(table_text.CodePageNumber()) + " lacks");
  }
  return std::move(*encoded);
}

fs::path MakeBackupDirectory(std::string_view table) {
  const fs::path data_file = DataFileName(table);
  std::string pattern =
      (data_file.parent_path() / (data_file.filename().string() + ".backup-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ToolError("cannot make a backup directory beside " + data_file.string());
  }
  return pattern;
}

void RollBackInterruptedChange(std::string_view table, std::ostream& notices) {
  if (torvik::RollBackInterruptedChange(table)) {
    notices << "torvik: " << DataFileName(table) << " was left half changed by a change that did "
            << "not end; it was rolled back from " << torvik::TableJournalName(table) << "\n";
  }
}

void ChangeTable(std::string_view table, const PasswordSource& passwords,
                 const std::function<void(OpenTable&)>& change) {
  std::error_code error;
  if (!fs::exists(DataFileName(table), error)) throw ToolError("no table " + DataFileName(table));
  // Made before the table is opened and held without sharing while it
  // lives: no other process opens the table until it is committed or
  // rolled back. Until then its destructor rolls the table back, after the
  // table is closed and the signals are no longer watched.
  torvik::TTableJournal journal(table);
  const ChangeInterrupts interrupts(DataFileName(table), journal);
  {
    OpenTable open(table, TableAccess::Exclusive, passwords);
    change(open);
    open.Close();
  }
  journal.Commit();
}

}  // namespace tools
