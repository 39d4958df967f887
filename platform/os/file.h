// POSIX files as the engine's file handler needs them.
//
// A handle is a non-negative integer (a file descriptor); -1 is a failure, with
// the reason in LastOsError(). Sharing is emulated: an exclusive open shuts
// every other open of the file out, and a shared open fails while an exclusive
// one holds the file; both failures report kErrorSharingViolation. The
// emulation uses open-file-description locks on token bytes beyond the 32-bit
// offset range, so the engine's own lock regions are never touched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/read_walks.h"

namespace platform::os {

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { Read, ReadWrite };
enum class FileShare { None, ReadWrite };

struct FileOpenOptions {
  FileAccess access = FileAccess::ReadWrite;
  FileShare share = FileShare::ReadWrite;
  bool write_through = false;  // O_DSYNC
  bool random_access = true;   // posix_fadvise(POSIX_FADV_RANDOM)
};

// Opens an existing file. Fails with kErrorFileNotFound / kErrorPathNotFound
// when it does not exist and kErrorSharingViolation when sharing forbids it;
// with kErrorAccessDenied for a directory, and for write access to a file with
// the read-only attribute (also when running as root). A handle is never 0.
FileHandle OpenExistingFile(const std::string& path, const FileOpenOptions& options);

// Creates the file, replacing (emptying) an existing one; read and write access
// (options.access is not consulted). The sharing check comes before the file is
// emptied, so a refused creation leaves it as it was; an existing file with the
// read-only attribute is refused with kErrorAccessDenied.
FileHandle CreateAlwaysFile(const std::string& path, const FileOpenOptions& options);

bool CloseFile(FileHandle handle);

// Positioned transfers: the bytes at the offset, without a position of the
// handle (none is kept). Returns the bytes transferred, or -1 on failure;
// short counts are not errors (a read ends at the end of the file).
// WriteFileAt on a read-only handle fails with kErrorAccessDenied.
int64_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count);
int64_t WriteFileAt(FileHandle handle, uint64_t offset, const void* buffer, uint32_t count);

// The size of the file, or -1 on failure.
int64_t GetFileSize(FileHandle handle);
// Cuts or extends (with zeros) the file to the size.
bool SetFileSize(FileHandle handle, uint64_t size);
bool FlushFile(FileHandle handle);

// A handle opened for writing takes exclusive locks; a read-only handle can
// only take shared ones (it never writes, so it only has to keep writers out).
enum class LockMode { Shared, Exclusive };

// Non-waiting byte-range lock of the handle's own open file description:
// two handles of one file in one process exclude each other. A lock held by
// another handle fails with kErrorLockViolation. The range must be non-empty
// and end at or below 2^62, where the sharing tokens begin; any other range
// fails with kErrorInvalidParameter. Unlocking a range not held succeeds.
bool LockFileRange(FileHandle handle, uint64_t offset, uint64_t length, LockMode mode);
bool UnlockFileRange(FileHandle handle, uint64_t offset, uint64_t length);
// Whether another handle (open file description) holds a lock that overlaps
// the range, learned without locking anything; false when the range is not
// one LockFileRange takes or the probe fails.
bool RangeLockedByOther(FileHandle handle, uint64_t offset, uint64_t length);

// A read-only shared mapping of a file, through which reads cost no system
// call: the headers whose change counters are checked before every read
// from the disk, the records and the index pages. The mapping shows what
// every handle of the file, in any process, has written. It serves only
// bytes the file is known to hold, because a mapped page wholly beyond the
// end of a file cannot be read: the size seen when it was made, raised by
// what is later seen or written and lowered by what its own handle cuts.
// Files shrink only under exclusive use, so no other handle can cut what it
// serves.
//
// The windows a long forward walk of reads has passed are given back to the
// system (see ReadWalks), so a walk through the whole file keeps only a few
// MiB of it resident; what searches read stays mapped.
class FileView {
 public:
  FileView() = default;
  ~FileView() { Detach(); }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // The handle's file holds at least this many bytes. The mapping is made or
  // widened as needed; when that fails nothing is served from then on and
  // every read goes to the file.
  void FileHolds(FileHandle handle, uint64_t size);
  // The handle cut the file to this size.
  void FileCutTo(uint64_t size);
  void Detach();

  // Whether the bytes lie within what the view serves.
  bool Covers(uint64_t offset, uint32_t count) const {
    return offset <= known_bytes_ && count <= known_bytes_ - offset;
  }
  // Whether the view may serve more once it knows the file holds more.
  bool Usable() const { return !failed_; }
  bool Mapped() const { return base_ != nullptr; }
  // Copies covered bytes, as ReadFileAt would (an armed fault plan counts it
  // as a read); returns the count, or -1 on an injected failure or for bytes
  // it does not cover.
  int64_t Read(uint64_t offset, void* buffer, uint32_t count);

 private:
  bool Map(FileHandle handle, uint64_t bytes);
  // Unmaps the windows' pages from the process; the file's bytes stay
  // served, a later read maps them again.
  void Release(ReadWalks::Windows windows);

  uint8_t* base_ = nullptr;
  uint64_t mapped_bytes_ = 0;
  uint64_t known_bytes_ = 0;
  bool failed_ = false;
  ReadWalks walks_;
};

// False for a directory.
bool FileExists(const std::string& path);

// The size of the file of that name, or -1 when it cannot be learned (no
// such file, LastOsError() says why). Needs no handle, so it works while
// the file is open exclusively.
int64_t GetFileSizeAt(const std::string& path);

// Flushes the directory that holds the path, so that a file created or
// removed there is known after a crash.
bool FlushDirectoryOf(const std::string& path);

// Reads the read-only attribute: set when the mode has no write bit at all
// (the mode bits are tested, so it is right when running as root).
bool GetFileReadOnlyAttribute(const std::string& path, bool& read_only);

// Both refuse a file that is open anywhere (kErrorSharingViolation), as the
// platform does. Deleting a file with the read-only attribute is refused
// (kErrorAccessDenied); a move never replaces an existing target
// (kErrorAlreadyExists).
bool DeleteFileAt(const std::string& path);
bool MoveFileTo(const std::string& from, const std::string& to);

}  // namespace platform::os
