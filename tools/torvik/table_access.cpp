#include "tools/torvik/table_access.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_locks.h"
#include "engine/base/file_session.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_journal.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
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

namespace {

namespace os = platform::os;

// How often a waiting command looks whether the table is free.
constexpr std::chrono::milliseconds kWaitStep{50};

// The engine's failures of an opening that another program's hold on the
// table gives: its files opened without sharing (access denied), its
// journal present, or the data file's write token taken.
bool InUseFailure(uint16_t code) {
  return code == torvik::kErrAccessDenied || code == torvik::kErrFileInUse ||
         code == torvik::kErrFileLocked || code == torvik::kErrLockFailure ||
         code == torvik::kErrRecordLocked;
}

// Whether an opening of the file with the sharing is refused because
// another opening holds it. The look is an opening of its own, for as long
// as two system calls take.
bool OpeningRefused(const std::string& file, os::FileShare share) {
  os::FileOpenOptions options;
  options.access = os::FileAccess::Read;
  options.share = share;
  const os::FileHandle handle = os::OpenExistingFile(file, options);
  if (handle == os::kInvalidFileHandle) return os::LastOsError() == os::kErrorSharingViolation;
  os::CloseFile(handle);
  return false;
}

// Whether another opening of the data file holds its write token (a shared
// change keeps it from its start to its end) or the lock of a record (one
// being edited).
bool WriteLocksTaken(const std::string& file) {
  os::FileOpenOptions options;
  options.access = os::FileAccess::Read;
  options.share = os::FileShare::ReadWrite;
  const os::FileHandle handle = os::OpenExistingFile(file, options);
  if (handle == os::kInvalidFileHandle) return false;
  const bool taken = os::RangeLockedByOther(handle, 0, uint64_t{torvik::kDataWriteTokenOffset} + 1);
  os::CloseFile(handle);
  return taken;
}

}  // namespace

TableInUseError::TableInUseError(std::string_view table)
    : ToolError(DataFileName(table) + " is in use by another program") {}

bool TableHeldElsewhere(std::string_view table, TableAccess access) {
  // A change holds its journal without sharing while it lives.
  const std::string journal = torvik::TableJournalName(table);
  if (os::FileExists(journal) && OpeningRefused(journal, os::FileShare::None)) return true;
  const std::string data_file = DataFileName(table);
  if (OpeningRefused(data_file, access == TableAccess::Exclusive ? os::FileShare::None
                                                                 : os::FileShare::ReadWrite)) {
    return true;
  }
  return access == TableAccess::Shared && WriteLocksTaken(data_file);
}

void WaitForTable(std::string_view table, TableAccess access, std::chrono::milliseconds wait,
                  const std::function<void()>& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // A failure of the in-use kind while the table looks free is tried once
  // more (its holder may have let it go in between); a second one is a
  // failure of another kind and goes on.
  bool failed_while_free = false;
  while (true) {
    // Looked at first by a change, so that it does not make its journal
    // (which shuts readers out) while the table is held. A reader only
    // looks after a failure: the change of its own process, if any, holds
    // the journal.
    if (access == TableAccess::ReadOnly || !TableHeldElsewhere(table, access)) {
      try {
        attempt();
        return;
      } catch (const torvik::ETorvikEngineError& error) {
        if (!InUseFailure(error.Code())) throw;
        if (!TableHeldElsewhere(table, access)) {
          if (failed_while_free) throw;
          failed_while_free = true;
          continue;
        }
      }
    }
    failed_while_free = false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw TableInUseError(table);
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kWaitStep, deadline - now));
  }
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
  if (access == TableAccess::ReadOnly) {
    WaitForTable(table, access, kReaderWait, [&] { file_.Open(); });
  } else {
    // A change waits for the table itself (ChangeTable).
    file_.Open();
  }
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
  // A change alive in another program is its own; the command meets it
  // when it opens the table.
  if (TableHeldElsewhere(table, TableAccess::ReadOnly)) return;
  if (torvik::RollBackInterruptedChange(table)) {
    notices << "torvik: " << DataFileName(table) << " was left half changed by a change that did "
            << "not end; it was rolled back from " << torvik::TableJournalName(table) << "\n";
  }
}

namespace {

// A change of a table under way in exclusive use: the signals that would
// end the tool watched, its journal made, and the table open exclusively. Taken apart in
// the reverse order of the members: the table closed, the signals no longer
// watched, and the table rolled back unless the change was committed.
class ExclusiveTableChange {
 public:
  ExclusiveTableChange(std::string_view table, const PasswordSource& passwords)
      : interrupts_(DataFileName(table)) {
    interrupts_.Begin([&]() -> torvik::TRollbackJournal& { return journal_.emplace(table); });
    open_.emplace(table, TableAccess::Exclusive, passwords);
  }

  OpenTable& Table() { return *open_; }
  void Commit() {
    open_->Close();
    journal_->Commit();
  }

 private:
  std::optional<torvik::TTableJournal> journal_;
  ChangeInterrupts interrupts_;
  std::optional<OpenTable> open_;
};

// A change of a table under way beside other programs: the table open
// shared, a transaction started and the table write lock taken (which keeps
// every other writer out, so that no other change is under way when the
// journal is made), then the journal made and the signals watched. The
// transaction keeps every write in the cursor's caches until the commit
// writes them back in one write bracket, so readers see the table before the
// change or after it, never half of it. Taken apart in the reverse order: the
// signals no longer watched, the journal rolled back unless committed, and
// the table closed, which drops an uncommitted transaction's writes.
class SharedTableChange {
 public:
  // With empty_is_exclusive, a table without records is left alone: Empty()
  // tells, and the table is to be changed exclusively instead.
  SharedTableChange(std::string_view table, const PasswordSource& passwords,
                    bool empty_is_exclusive)
      : open_(table, TableAccess::Shared, passwords) {
    torvik::TDataFile& file = open_.File();
    if (empty_is_exclusive && file.IndexFile().RecordCount() == 0) {
      empty_ = true;
      return;
    }
    file.StartTransaction();
    // Tried once: the wait for them is the command's (WaitForTable). A
    // change of many records locks them all at once.
    file.LockTableWrite({0, 0});
    file.LockEveryRecord({0, 0});
    interrupts_.emplace(DataFileName(table));
    interrupts_->Begin([&]() -> torvik::TRollbackJournal& { return journal_.emplace(table); });
  }

  bool Empty() const { return empty_; }
  OpenTable& Table() { return open_; }
  void Commit() {
    open_.File().CommitTransaction(*journal_);
    open_.Close();
  }

 private:
  OpenTable open_;
  std::optional<torvik::TTableJournal> journal_;
  std::optional<ChangeInterrupts> interrupts_;
  bool empty_ = false;
};

}  // namespace

void ChangeTable(std::string_view table, const PasswordSource& passwords,
                 std::chrono::milliseconds wait, ChangeHold hold,
                 const std::function<void(OpenTable&)>& change) {
  std::error_code error;
  if (!fs::exists(DataFileName(table), error)) throw ToolError("no table " + DataFileName(table));
  if (hold != ChangeHold::Exclusive) {
    std::optional<SharedTableChange> shared;
    WaitForTable(table, TableAccess::Shared, wait,
                 [&] { shared.emplace(table, passwords, hold == ChangeHold::SharedUnlessEmpty); });
    if (!shared->Empty()) {
      change(shared->Table());
      shared->Commit();
      return;
    }
  }
  // The journal is made before the table is opened and held without
  // sharing while it lives; the exclusive opening then keeps every other
  // opener out until it is committed or rolled back. A failed opening takes
  // the journal away again.
  std::optional<ExclusiveTableChange> held;
  WaitForTable(table, TableAccess::Exclusive, wait, [&] { held.emplace(table, passwords); });
  change(held->Table());
  held->Commit();
}

}  // namespace tools
