/*
 * Takes and releases the locks of one cursor and keeps flags that tell which brackets are held.
 * Locks of a bracket are taken in the order token, index file, BLOB file, and a flag is set only
 * when the whole bracket is held; until then undo guards give back what was taken. Releasing
 * clears the flag, tries each lock even after a failure and returns one combined result. The table
 * write lock changes the write bracket: it already holds the token, so the bracket neither takes
 * nor releases it.
 */
#include "engine/data/cursor_locks.h"

#include <algorithm>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/data/undo_guard.h"

namespace torvik {

void TCursorLocks::Raise(uint16_t code) const {
  RaiseEngineError(code, files_.Data().FileName(), "", "", "");
}

void TCursorLocks::TakeReadBracket() {
  TIndexFile& index_file = files_.Index();
  if (!index_file.AcquireReadLock()) Raise(kErrLockFailure);
  TUndoGuard give_back([&] { index_file.ReleaseReadLock(); });
  if (files_.BlobFileOpen() && !files_.Blob()->BeginBlobRead()) Raise(kErrLockFailure);
  give_back.Dismiss();
  read_bracket_held_ = true;
}

bool TCursorLocks::ReleaseReadBracket() {
  if (!read_bracket_held_) return true;
  // Cleared before the locks are released, so a second call does nothing even when a release
  // fails.
  read_bracket_held_ = false;
  bool released = true;
  if (files_.BlobFileOpen()) released = files_.Blob()->EndBlobRead();
  // The release stands left of && so that it runs even when the BLOB file's release failed.
  return files_.Index().ReleaseReadLock() && released;
}

bool TCursorLocks::TakeWriteBracket() {
  if (write_bracket_held_ || TakesNoLocks()) return false;
  if (table_write_lock_held_) {
    // Only the mark is set; no index or BLOB lock is taken.
    write_bracket_held_ = true;
    return true;
  }
  TakeLockedWriteBracket();
  return true;
}

void TCursorLocks::TakeLockedWriteBracket() {
  if (TakesNoLocks()) return;
  // Under the table write lock the token belongs to the transaction, so a failure below must not
  // give it back.
  const bool token_needed = !table_write_lock_held_;
  if (token_needed && !write_token_.Lock()) Raise(kErrLockFailure);
  TUndoGuard give_back_token([&] {
    if (token_needed) write_token_.Unlock();
  });
  TIndexFile& index_file = files_.Index();
  if (!index_file.AcquireWriteLock()) Raise(kErrLockFailure);
  // Guards run in reverse order of declaration: the index lock goes back first, then the token.
  TUndoGuard give_back_index_lock([&] { index_file.ReleaseWriteLock(); });
  if (files_.BlobFileOpen() && !files_.Blob()->BeginBlobWrite()) Raise(kErrLockFailure);
  give_back_index_lock.Dismiss();
  give_back_token.Dismiss();
  write_bracket_held_ = true;
}

bool TCursorLocks::ReleaseWriteBracket() {
  if (!write_bracket_held_) return true;
  write_bracket_held_ = false;
  bool released = true;
  if (files_.BlobFileOpen()) released = files_.Blob()->EndBlobWrite();
  released = files_.Index().ReleaseWriteLock() && released;
  if (!table_write_lock_held_) released = write_token_.Unlock() && released;
  return released;
}

bool TCursorLocks::RecordLocked(uint32_t record_number) const {
  return std::any_of(locked_records_.begin(), locked_records_.end(),
                     [record_number](const std::unique_ptr<TRecordLock>& lock) {
                       return lock->RecordNumber() == record_number;
                     });
}

void TCursorLocks::LockRecord(uint32_t record_number) {
  // Skipping a record already locked keeps one entry per record, so UnlockRecord needs to erase
  // just one.
  if (TakesNoLocks() || every_record_lock_.Held() || RecordLocked(record_number)) return;
  auto lock = EngineNew<TRecordLock>(files_.Data(), record_number);
  lock->Lock(lock_retry_count_, lock_wait_time_);
  // Stored only after Lock has returned; when it raises, the list is unchanged.
  locked_records_.push_back(std::move(lock));
}

bool TCursorLocks::UnlockRecord(uint32_t record_number) {
  const auto held = std::find_if(locked_records_.begin(), locked_records_.end(),
                                 [record_number](const std::unique_ptr<TRecordLock>& lock) {
                                   return lock->RecordNumber() == record_number;
                                 });
  if (held == locked_records_.end()) return true;
  const bool unlocked = (*held)->Unlock();
  locked_records_.erase(held);
  return unlocked;
}

void TCursorLocks::LockEveryRecord(const TLockRetries& retries) {
  if (TakesNoLocks()) return;
  if (!every_record_lock_.Lock(retries)) Raise(kErrRecordLocked);
}

bool TCursorLocks::UnlockAllRecords() {
  bool unlocked = every_record_lock_.Unlock();
  while (!locked_records_.empty()) {
    // Unlock comes first in the expression, so one failure does not keep the remaining records
    // from being unlocked.
    unlocked = locked_records_.back()->Unlock() && unlocked;
    locked_records_.pop_back();
  }
  return unlocked;
}

void TCursorLocks::TakeTableWriteLock(const TLockRetries& retries) {
  if (!TakesNoLocks() && !write_token_.Lock(retries)) Raise(kErrLockFailure);
  // Reached only with the token held, or when the cursor takes no locks.
  table_write_lock_held_ = true;
}

bool TCursorLocks::ReleaseTableWriteLock() {
  const bool released = TakesNoLocks() || write_token_.Unlock();
  table_write_lock_held_ = false;
  return released;
}

TCursorLocks::TWriteTokenHold::TWriteTokenHold(TCursorLocks& locks) : locks_(locks) {
  // When this raises, the constructor has not finished, so the destructor does not run and no
  // token is released.
  if (!locks_.TakesNoLocks() && !locks_.write_token_.Lock()) locks_.Raise(kErrLockFailure);
}

TCursorLocks::TWriteTokenHold::~TWriteTokenHold() { locks_.write_token_.Unlock(); }

// The results of unlocking are ignored; the retry settings and the user counts stay as they are.
void TCursorLocks::Forget() {
  locked_records_.clear();
  every_record_lock_.Unlock();
  write_token_.Unlock();
  read_bracket_held_ = false;
  write_bracket_held_ = false;
  table_write_lock_held_ = false;
}

}  // namespace torvik
