#include "engine/data/table_journal.h"

#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/file_handler.h"
#include "engine/base/file_locks.h"
#include "engine/data/data_format/table_file_names.h"
#include "platform/os/file.h"

namespace torvik {

namespace {

// The journal keeps its files in this order.
std::vector<std::string> TableJournalFiles(std::string_view table_name) {
  return {BuildTableFileName(table_name, kDataFileExtension),
          BuildTableFileName(table_name, kIndexFileExtension),
          BuildTableFileName(table_name, kBlobFileExtension)};
}

// The write locks of a table, as a writer's write bracket takes them, held
// through handles of their own: the data file's write token, then the index
// file's and (when there is one) the BLOB file's write lock.
class TTableWriteLocks {
 public:
  TTableWriteLocks(std::string_view table_name, const std::string& journal_name)
      : journal_name_(journal_name) {
    const std::vector<std::string> files = TableJournalFiles(table_name);
    for (size_t i = 0; i < files.size(); ++i) {
      // The BLOB file exists only for tables with BLOB fields.
      if (i == 2 && !platform::os::FileExists(files[i])) break;
      auto& handler = handlers_.emplace_back(std::make_unique<TFileHandler>());
      handler->SetFileName(files[i]);
      Open(*handler);
    }
    token_ = std::make_unique<TDataWriteToken>(*handlers_.front());
    if (!token_->Lock()) Raise(kErrLockFailure);
    for (size_t i = 1; i < handlers_.size(); ++i) {
      write_locks_.push_back(std::make_unique<TIndexWriteLock>(*handlers_[i]));
      if (!write_locks_.back()->Lock()) Raise(kErrLockFailure);
    }
  }

 private:
  // Opened for writing: a file that cannot be written cannot be put back.
  void Open(TFileHandler& handler) {
    try {
      handler.Open();
    } catch (const ETorvikEngineError& error) {
      Raise(error.Code());
    }
    if (handler.AttrReadOnly()) Raise(kErrAccessDenied);
  }
  [[noreturn]] void Raise(uint16_t code) const {
    RaiseEngineError(code, journal_name_, "", "", "");
  }

  std::string journal_name_;
  // Released before their files are closed: declared after them.
  std::vector<std::unique_ptr<TFileHandler>> handlers_;
  std::unique_ptr<TDataWriteToken> token_;
  std::vector<std::unique_ptr<TIndexWriteLock>> write_locks_;
};

}  // namespace

std::string TableJournalName(std::string_view table_name) {
  return BuildTableFileName(table_name, kJournalFileExtension);
}

TTableJournal::TTableJournal(std::string_view table_name)
    : TRollbackJournal(TableJournalName(table_name), TableJournalFiles(table_name)) {}

std::optional<TLeftoverJournal> FindInterruptedChange(std::string_view table_name) {
  return TLeftoverJournal::Find(TableJournalName(table_name));
}

void RollBackTable(TLeftoverJournal& journal, std::string_view table_name) {
  journal.RollBack(TableJournalFiles(table_name));
}

bool RollBackInterruptedChange(std::string_view table_name) {
  std::optional<TLeftoverJournal> journal = FindInterruptedChange(table_name);
  if (!journal) return false;
  const TTableWriteLocks locks(table_name, TableJournalName(table_name));
  RollBackTable(*journal, table_name);
  return true;
}

}  // namespace torvik
