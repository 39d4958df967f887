// The byte-range locks one cursor holds on its table, and which of them make
// up its read bracket, its write bracket and its table write lock.
//
//   read bracket        the index file's read lock and the BLOB file's
//   write bracket       the data file's write token (unless the table write
//                       lock holds it), the index and the BLOB write locks
//   record locks        one byte of the data file per record, or the bytes
//                       of every record at once for a transaction's change
//                       of many (LockEveryRecord)
//   table write lock    the data file's write token, from a transaction's
//                       first write to its end
//
// This class takes and releases the locks and knows what is held; the
// cursor runs its change check when it has taken a bracket. Taking raises
// 10249 (10258 for a record) and leaves nothing of the failed bracket held;
// releasing never raises and tells whether every lock was given back, so
// that a guard can release on a failure path, and the cursor raises where an
// operation ends normally. A cursor that is exclusive, or whose data file has
// the read-only attribute, takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/file_locks.h"
#include "engine/data/table_files.h"

namespace torvik {

// Lock settings of a new cursor.
constexpr uint8_t kDefaultLockRetryCount = 15;
constexpr uint16_t kDefaultLockWaitTime = 100;

class TCursorLocks {
 public:
  explicit TCursorLocks(TTableFiles& files)
      : files_(files), write_token_(files.Data()), every_record_lock_(files.Data()) {}
  TCursorLocks(const TCursorLocks&) = delete;
  TCursorLocks& operator=(const TCursorLocks&) = delete;

  // Settings of the record locks, which may change at any time.
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count) { lock_retry_count_ = count; }
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t milliseconds) { lock_wait_time_ = milliseconds; }

  // Exclusive use or the read-only attribute.
  bool TakesNoLocks() const { return files_.Data().Exclusive() || files_.Data().AttrReadOnly(); }
  bool ReadBracketHeld() const { return read_bracket_held_; }
  bool WriteBracketHeld() const { return write_bracket_held_; }
  bool TableWriteLockHeld() const { return table_write_lock_held_; }
  // Another user holds the data file's write token; learned without taking
  // a lock.
  bool WriteTokenHeldElsewhere() const { return !TakesNoLocks() && write_token_.HeldElsewhere(); }

  // The read bracket is neither held nor covered by the write bracket or
  // the table write lock, and the cursor takes locks.
  bool ReadBracketWanted() const {
    return !read_bracket_held_ && !write_bracket_held_ && !table_write_lock_held_ &&
           !TakesNoLocks();
  }
  void TakeReadBracket();
  bool ReleaseReadBracket();
  // Taken when not held and the cursor takes locks; true when taken now.
  // Under the table write lock it takes no lock: a transaction's writes wait
  // in the caches until it is committed, the table write lock keeps the
  // other writers out meanwhile, and readers read on.
  bool TakeWriteBracket();
  // The write bracket with the index and BLOB write locks (and the token,
  // unless the table write lock holds it), which wait for every reader to
  // leave and keep new ones out: for writing a transaction back, and for
  // rolling back another user's change that died.
  void TakeLockedWriteBracket();
  bool ReleaseWriteBracket();

  bool RecordLocked(uint32_t record_number) const;
  // Nothing when the record is locked already (every record, with
  // LockEveryRecord) or the cursor takes no locks.
  void LockRecord(uint32_t record_number);
  // Every record's lock in one region, held until UnlockAllRecords (10258
  // when another user keeps a record locked through the tries): a
  // transaction that changes many records would otherwise hold one lock per
  // record to its end, each of which costs the system a search of the
  // file's lock list.
  void LockEveryRecord(const TLockRetries& retries);
  // False when the record's byte could not be unlocked; the record is no
  // longer counted as locked either way. Nothing for a record not locked.
  bool UnlockRecord(uint32_t record_number);
  // The most recently locked first.
  bool UnlockAllRecords();

  // A cursor that takes no locks only marks the table write lock held.
  void TakeTableWriteLock(const TLockRetries& retries);
  // Releases the token; false when it could not be released. The record
  // locks are the caller's to release.
  bool ReleaseTableWriteLock();
  // Clears the mark without releasing anything: a transaction starts
  // without the table write lock, which its first write takes.
  void ForgetTableWriteLock() { table_write_lock_held_ = false; }

  // The data file's write token for as long as the hold lasts, taken when
  // the cursor takes locks (10249 when it cannot be had): nothing another
  // user writes is seen half done meanwhile.
  class TWriteTokenHold {
   public:
    explicit TWriteTokenHold(TCursorLocks& locks);
    TWriteTokenHold(const TWriteTokenHold&) = delete;
    TWriteTokenHold& operator=(const TWriteTokenHold&) = delete;
    ~TWriteTokenHold();

   private:
    TCursorLocks& locks_;
  };

  // Users of the read bracket (operations and read batches under way), and
  // of them the batches; the bracket stays held while any is under way.
  uint32_t& BracketUsers() { return bracket_users_; }
  uint32_t BracketUsers() const { return bracket_users_; }
  uint32_t& OpenBatches() { return open_batches_; }
  uint32_t OpenBatches() const { return open_batches_; }

  // Forgets every lock: the handles that held them are closed or about to
  // be opened.
  void Forget();

 private:
  [[noreturn]] void Raise(uint16_t code) const;

  TTableFiles& files_;
  TDataWriteToken write_token_;
  std::vector<std::unique_ptr<TRecordLock>> locked_records_;
  TEveryRecordLock every_record_lock_;
  uint8_t lock_retry_count_ = kDefaultLockRetryCount;
  uint16_t lock_wait_time_ = kDefaultLockWaitTime;
  bool read_bracket_held_ = false;
  bool write_bracket_held_ = false;
  bool table_write_lock_held_ = false;
  uint32_t bracket_users_ = 0;
  uint32_t open_batches_ = 0;
};

}  // namespace torvik
