// In-memory files of an engine session.
//
// A file handler set to work in memory performs every operation on a
// TMemoryFile of the current session's TMemoryFileList: the same opening
// rules, positions, truncation, byte-range locks, renames, copies and deletes
// as on disk. The file handler calls all of this under MemoryFileLock(); the
// classes here keep no lock of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/engine_alloc.h"
#include "engine/base/system_list.h"

namespace torvik {

// Storage grows and shrinks in steps of this many bytes.
constexpr int32_t kMemoryFileGrowth = 65535;
// Chunk size of a copy.
constexpr uint32_t kFileCopyChunk = 65535;

// Largest size of an in-memory file: its capacity must stay a 32-bit signed
// multiple of kMemoryFileGrowth.
constexpr int64_t kMaxMemoryFileSize = (INT32_MAX / kMemoryFileGrowth) * int64_t{kMemoryFileGrowth};

// One locked byte range, start..End().
struct TMemoryLock {
  uint32_t start = 0;
  uint32_t length = 0;

  int64_t End() const { return int64_t{start} + length - 1; }
};

// One open handle: its id (positive) and its own position.
struct TMemoryHandle {
  int32_t id = 0;
  int64_t position = 0;
};

class TMemoryFile {
 public:
  explicit TMemoryFile(std::string name) : MemName(std::move(name)) {}

  const std::string& Name() const { return MemName; }
  void SetName(std::string name) { MemName = std::move(name); }
  bool Exclusive() const { return MemExclusive; }
  void SetExclusive(bool exclusive) { MemExclusive = exclusive; }
  int32_t Size() const { return MemSize; }
  int32_t Capacity() const { return MemCapacity; }
  int32_t OpenCount() const { return MemOpenCount; }

  // Opens a new handle at position 0 and returns its id.
  int32_t OpenHandle();
  // Removes the handle; an id that is not open does nothing. Closing the last
  // handle drops every lock.
  void CloseHandle(int32_t id);

  // The operations below return 0 and do nothing for an id that is not open.
  // Reads at the handle's position; returns the bytes copied.
  uint32_t Read(int32_t id, void* buffer, uint32_t count);
  // Writes at the handle's position and returns count. A count of 0 sets the
  // size to the position (truncating or extending) and returns 0. Nothing is
  // written at a negative position.
  uint32_t Write(int32_t id, const void* buffer, uint32_t count);
  // Origin 0 from the start, 1 from the position, 2 back from the end.
  int64_t Seek(int32_t id, int64_t offset, int origin);

  // Locks have no owner: an overlapping range fails even for the same handle.
  bool LockRange(uint32_t start, uint32_t length);
  // Removes the first lock of the same start and length.
  bool UnlockRange(uint32_t start, uint32_t length);

  // Capacity becomes the smallest multiple of kMemoryFileGrowth not below the
  // size. Bytes beyond the size are always zero, so extending shows zeros as
  // a disk file does. A size outside 0..kMaxMemoryFileSize raises 11017.
  void SetSize(int64_t size);

 private:
  TMemoryHandle* FindHandle(int32_t id);

  bool MemExclusive = false;
  std::string MemName;
  int32_t MemSize = 0;
  EngineBlock MemData;
  int32_t MemCapacity = 0;
  TSystemList<TMemoryLock> MemLocks;
  int32_t MemOpenCount = 0;
  TSystemList<TMemoryHandle> MemHandles;
};

// Result of creating or opening: a handle id and the file, or a negated
// engine code (-11010 no such name, -11013 in use) and no file.
struct TMemoryFileOpenResult {
  int32_t handle = 0;
  std::shared_ptr<TMemoryFile> file;
};

// Names are matched after trimming blanks from both ends, ignoring letter case
// by the platform's locale-aware comparison.
class TMemoryFileList {
 public:
  // Creates the file, or empties an existing one that is not open.
  TMemoryFileOpenResult CreateMemFile(std::string_view name);
  // Opens an existing file; a file that is open admits a shared open only.
  TMemoryFileOpenResult OpenMemFile(std::string_view name, bool exclusive);
  // Deletes a file that exists and is not open.
  bool DeleteMemFile(std::string_view name);
  // Renames a file that exists and is not open, unless another file already
  // has the new name.
  bool RenameMemFile(std::string_view old_name, std::string_view new_name);
  // Copies the whole source, read through its handle, into a new file of the
  // destination name. 0, or the negative result of creating the destination.
  int32_t CopyMemFile(TMemoryFile& source, int32_t source_handle, std::string_view destination);
  bool MemFileExists(std::string_view name) const;

  int32_t Count() const { return files_.Count(); }

 private:
  int32_t IndexOf(std::string_view name) const;

  // Shared so that a handler still attached when its session goes away sees
  // the file gone instead of freed memory.
  TSystemList<std::shared_ptr<TMemoryFile>> files_;
};

}  // namespace torvik
