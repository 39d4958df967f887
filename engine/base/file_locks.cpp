/*
 * Takes and releases byte-range locks through one shared retry loop. Each public Lock gives
 * TryLock a length and a callable that yields the offset for the coming try. A success stores the
 * region, so that Unlock, called directly or by the destructor, gives back exactly those bytes.
 * Failure is a false result, except for record locks, which raise engine errors.
 */
#include "engine/base/file_locks.h"

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "platform/os/sync.h"

namespace torvik {

void WaitMilliseconds(uint32_t milliseconds) { platform::os::SleepMilliseconds(milliseconds); }

TFileLock::~TFileLock() { Unlock(); }

bool TFileLock::Unlock() {
  if (!held_) return true;
  // The system dropped the handle's locks when the file was closed.
  if (file_.IsOpen() && !file_.LockRegion(offset_, length_, false)) return false;
  // Reached only after the release succeeded; a refused release leaves the lock held, so Unlock
  // can be called again.
  held_ = false;
  return true;
}

template <typename NextRegion>
bool TFileLock::TryLock(const TLockRetries& retries, uint32_t length, NextRegion next_region) {
  if (held_) return true;
  for (uint32_t attempt = 0; attempt <= retries.retries; ++attempt) {
    if (attempt > 0) WaitMilliseconds(retries.wait_milliseconds);
    const uint32_t offset = next_region();
    if (file_.LockRegion(offset, length, true)) {
      offset_ = offset;
      length_ = length;
      held_ = true;
      return true;
    }
  }
  return false;
}

bool TDataWriteToken::Lock(const TLockRetries& retries) {
  return TryLock(retries, 1, [] { return kDataWriteTokenOffset; });
}

void TRecordLock::Lock(uint8_t retry_count, uint16_t wait_time) {
  if (record_number_ > kRecordLockBase)
    RaiseEngineError(kErrLockFailure, File().FileName(), "", "", "");
  // Record 5 locks byte 0x7FFFFFF9. The check above keeps the subtraction from wrapping.
  const uint32_t offset = kRecordLockBase - record_number_;
  if (!TryLock(TLockRetries{retry_count, wait_time}, 1, [offset] { return offset; })) {
    RaiseEngineError(kErrRecordLocked, File().FileName(), "", "", "");
  }
}

bool TEveryRecordLock::Lock(const TLockRetries& retries) {
  // The lock bytes of records kRecordLockBase down to 1.
  return TryLock(retries, kRecordLockBase, [] { return 0u; });
}

bool TIndexWriteLock::Lock(const TLockRetries& retries) {
  return TryLock(retries, kIndexWriteLockLength, [] { return kIndexWriteLockOffset; });
}

bool TIndexReadLock::Lock(const TLockRetries& retries) {
  return TryLock(retries, 1, [] {
    uint32_t draw = EngineRandom(kReadLockDraws);
    // A draw of 0 would give 0x7FFFFFFF, one byte past the write range, and a writer would no
    // longer exclude this reader.
    if (draw == 0) draw = 1;
    return kIndexReadLockBase - draw;
  });
}

}  // namespace torvik
