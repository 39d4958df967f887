// The rollback journal: the original bytes of the files a change writes,
// kept in a file beside them until the change is done, so that a change that
// is interrupted (a failure, a signal, a killed process, a lost machine) can
// be undone and the files are exactly as they were before it.
//
// The protocol:
// 1. The journal file is created with a header that records the length of
//    every file of the change (or that it does not exist) and reaches the
//    disk, with its directory entry, before anything else happens.
// 2. Before a write or a cut reaches one of the files, the original bytes of
//    every chunk it touches that the journal does not hold yet go into the
//    journal, which is flushed to the disk before the write is made. Chunks
//    are kChunkSize bytes at multiples of it, so they hold whole index pages,
//    whole BLOB blocks and every record that a write touches. Bytes beyond a
//    file's original length need no saving: a rollback cuts them off.
// 3. When the change is done the files are flushed, the journal is emptied
//    (which makes it mean nothing) and removed.
// A journal found later means the change did not end: rolling it back puts
// every saved chunk back, gives every file its original length (removing the
// files that did not exist) and removes the journal. A journal whose header
// is not whole on the disk means nothing was written yet; a record cut short
// or damaged at its end means the write it protects never happened. The
// file layout is documented in rollback_journal.cpp, where it is decoded.
//
// The file handler calls the hooks below on every write of a disk file, so
// every write of a covered file is journaled whichever handler makes it;
// in-memory files need no journal. While the change lives its journal is held
// open without sharing: that tells every other user that the change is alive
// and its journal is not to be rolled back. A journal that can be opened with
// sharing was left by a change that did not end (its process died, and the
// system dropped the hold with it).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace torvik {

class TRollbackJournal {
 public:
  static constexpr uint32_t kChunkSize = 65536;
  static constexpr size_t kMaxFiles = 3;

  // Creates the journal file of that name for the files (at most kMaxFiles;
  // those that do not exist are recorded as such) and starts covering their
  // writes. Raises the engine error naming the journal when a journal file
  // exists already or cannot be made and flushed.
  TRollbackJournal(std::string journal_name, std::vector<std::string> file_names);
  // Rolls back unless Commit or RollBack ended the change; a failure to roll
  // back leaves the journal for the next opener.
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // Ends the change: flushes the files, then empties and removes the journal.
  // Every handle writing the files must have written everything by now.
  void Commit();
  // Undoes the change from the journal on the disk and removes it. The files
  // should be closed; handles still open on them are written through.
  void RollBack();
  enum class THeldRollback : uint8_t { RolledBack, AlreadyEnded, Failed };
  // For a process that is to end at once (a signal): rolls back like
  // RollBack, then holds every later journaled write off for good. Never
  // raises; a failed rollback leaves the journal for the next opener.
  THeldRollback RollBackAndHold() noexcept;

  const std::string& Name() const { return journal_name_; }
  // Whether the change wrote any file yet.
  bool Written() const { return written_; }

  // Holds the journal of a file, if any, for the duration of one write.
  using TWriteGuard = std::unique_lock<std::mutex>;
  // Called before count bytes are written at the offset of the file through
  // the handle; a count of kToEnd stands for a cut at the offset. Saves what
  // the journal covering the file lacks and returns a guard to hold until the
  // write is made (an empty one when no journal covers the file). Raises the
  // engine error naming the journal when it cannot be written.
  static constexpr uint64_t kToEnd = UINT64_MAX;
  static TWriteGuard BeforeWrite(const std::string& file_name, platform::os::FileHandle handle,
                                 uint64_t offset, uint64_t count);
  // Called before the file is created or emptied: saves all of it.
  static TWriteGuard BeforeCreate(const std::string& file_name);
  // Called when a handle that can write the file is opened or closed: a
  // rollback at once (a signal) writes through it, since the file is open
  // without sharing.
  static void HandleOpened(const std::string& file_name, platform::os::FileHandle handle);
  static void HandleClosed(const std::string& file_name, platform::os::FileHandle handle);

 private:
  struct TCoveredFile {
    std::string name;
    bool existed = false;
    uint64_t length = 0;
    // One flag per chunk of the original length: saved in the journal.
    std::vector<bool> saved;
    // The handle of this process that can write the file, while it is
    // open: a rollback writes through it, since the file may be open
    // without sharing.
    platform::os::FileHandle handle = platform::os::kInvalidFileHandle;
  };

  static TRollbackJournal* Covering(const std::string& file_name, size_t& file);
  // Sets the handle the covering journal writes the file through, when it
  // knows the file by `replaced` now (always, without one).
  static void NoteHandle(const std::string& file_name,
                         std::optional<platform::os::FileHandle> replaced,
                         platform::os::FileHandle handle);
  void SaveChunks(size_t file, platform::os::FileHandle handle, uint64_t offset, uint64_t count);
  void RollBackLocked();
  void Unregister();
  void RemoveJournalFile();
  [[noreturn]] void Raise(uint16_t code) const;

  std::string journal_name_;
  std::vector<TCoveredFile> files_;
  platform::os::FileHandle journal_ = platform::os::kInvalidFileHandle;
  uint32_t salt_ = 0;
  uint64_t journal_end_ = 0;
  bool written_ = false;
  bool ended_ = false;
  std::mutex mutex_;
};

// A journal left by a change that did not end, held open (shared) for its
// rollback.
class TLeftoverJournal {
 public:
  // The journal of that name, when there is one that no change holds: none
  // when there is no journal or its change is alive, here or in another
  // process. Raises the engine error naming the journal when it cannot be
  // opened for another reason.
  static std::optional<TLeftoverJournal> Find(const std::string& journal_name);
  TLeftoverJournal(TLeftoverJournal&& other) noexcept;
  TLeftoverJournal& operator=(TLeftoverJournal&&) = delete;
  ~TLeftoverJournal();

  // Puts the files it was made for (in the same order) back as they were
  // before the change, through handles opened for it, and removes the
  // journal. The files are opened with sharing: the caller keeps every other
  // user of them out meanwhile. Raises the engine error naming the journal
  // when a file cannot be written.
  void RollBack(const std::vector<std::string>& file_names);

 private:
  TLeftoverJournal(std::string journal_name, platform::os::FileHandle handle);

  std::string journal_name_;
  platform::os::FileHandle handle_;
};

// Finds the journal of that name left by a change that did not end and rolls
// it back (TLeftoverJournal). Returns false when there is none, or its change
// is alive.
bool RollBackJournalFile(const std::string& journal_name,
                         const std::vector<std::string>& file_names);

}  // namespace torvik
