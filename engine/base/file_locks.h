// The engine's byte-range lock map and its retry rules.
//
// Every region lies at the top of the 31-bit offset range, far beyond any real
// file size, so the locks are pure tokens and never cover data:
//
//   data file          0x7FFFFFFF               1       write token
//   data file          0x7FFFFFFE - record      1       lock of one record
//   data file          0                        0x7FFFFFFE  every record's lock
//   index, blob file   0x7FFF0000               0xFFFF  write lock
//   index, blob file   0x7FFFFFFF - r           1       read lock, r in 1..65534
//
// A reader holds one random byte of 0x7FFF0001..0x7FFFFFFE and a writer the
// whole range, so readers exclude writers, writers exclude everyone, and two
// readers collide only on the same draw, which a retry with a new draw
// resolves.
//
// Each lock remembers whether it is held: taking a held lock and releasing one
// that is not held do nothing. A held lock is released when the lock object
// goes away; the handler must outlive it. Locks vanish with the handle, so
// releasing after the file was closed only forgets the lock.
#pragma once

#include <cstdint>

#include "engine/base/file_handler.h"

namespace torvik {

constexpr uint32_t kDataWriteTokenOffset = 0x7FFFFFFF;
constexpr uint32_t kRecordLockBase = 0x7FFFFFFE;
constexpr uint32_t kIndexWriteLockOffset = 0x7FFF0000;
constexpr uint32_t kIndexWriteLockLength = 0xFFFF;
constexpr uint32_t kIndexReadLockBase = 0x7FFFFFFF;
// Read-lock draws are 1..kReadLockDraws - 1.
constexpr uint32_t kReadLockDraws = 65535;

// How often a lock is tried again after its first try and how long to wait
// before each retry.
struct TLockRetries {
  uint32_t retries;
  uint32_t wait_milliseconds;
};
constexpr TLockRetries kFileLockRetries = {8192, 3};

// Waits the given time between two lock tries, yielding the processor.
void WaitMilliseconds(uint32_t milliseconds);

// Shared part of the lock classes: the handler, the region held and whether
// it is held.
class TFileLock {
 public:
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  bool Held() const { return held_; }
  // Releases the region; true when released (or not held).
  bool Unlock();

 protected:
  explicit TFileLock(TFileHandler& file) : file_(file) {}
  ~TFileLock();

  TFileHandler& File() const { return file_; }

  // Tries the region once and then up to retries.retries more times, calling
  // next_region before every try to learn the region to try.
  template <typename NextRegion>
  bool TryLock(const TLockRetries& retries, uint32_t length, NextRegion next_region);

 private:
  TFileHandler& file_;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  bool held_ = false;
};

// The data file's write token (header semaphore).
class TDataWriteToken : public TFileLock {
 public:
  explicit TDataWriteToken(TFileHandler& data_file) : TFileLock(data_file) {}
  // False when the token stayed taken through all retries.
  bool Lock(const TLockRetries& retries = kFileLockRetries);
  // Another handle holds the token: a writer is writing, waiting for the
  // readers to leave, or keeping the table for a transaction.
  bool HeldElsewhere() const {
    return !Held() && File().RegionLockedElsewhere(kDataWriteTokenOffset, 1);
  }
};

// The lock of one record of a data file (record numbers 0..0x7FFFFFFE).
class TRecordLock : public TFileLock {
 public:
  TRecordLock(TFileHandler& data_file, uint32_t record_number)
      : TFileLock(data_file), record_number_(record_number) {}
  uint32_t RecordNumber() const { return record_number_; }
  // Tries once and then exactly retry_count more times, waiting wait_time ms
  // before each retry; raises 10258 when the record stays locked and 10249
  // for a record number beyond the lock map.
  void Lock(uint8_t retry_count, uint16_t wait_time);

 private:
  uint32_t record_number_;
};

// The locks of every record of a data file at once, one region: for a
// transaction that changes many records, which would otherwise hold a lock
// per record until it ends.
class TEveryRecordLock : public TFileLock {
 public:
  explicit TEveryRecordLock(TFileHandler& data_file) : TFileLock(data_file) {}
  // False when some record stayed locked by another user through all
  // retries.
  bool Lock(const TLockRetries& retries = kFileLockRetries);
};

// The write lock of an index or blob file.
class TIndexWriteLock : public TFileLock {
 public:
  explicit TIndexWriteLock(TFileHandler& file) : TFileLock(file) {}
  bool Lock(const TLockRetries& retries = kFileLockRetries);
};

// The read lock of an index or blob file: one randomly drawn byte, drawn anew
// for every try and remembered for the release.
class TIndexReadLock : public TFileLock {
 public:
  explicit TIndexReadLock(TFileHandler& file) : TFileLock(file) {}
  bool Lock(const TLockRetries& retries = kFileLockRetries);
};

}  // namespace torvik
