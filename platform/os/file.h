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

namespace platform::os {

using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { Read, ReadWrite };
enum class FileShare { None, ReadWrite };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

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

// Returns the bytes transferred, or -1 on failure. Short counts are not errors.
// WriteFile on a read-only handle fails with kErrorAccessDenied.
int64_t ReadFile(FileHandle handle, void* buffer, uint32_t count);
int64_t WriteFile(FileHandle handle, const void* buffer, uint32_t count);

// Returns the new position, or -1 on failure.
int64_t SeekFile(FileHandle handle, int64_t offset, SeekOrigin origin);

// Sets the end of the file at the current position.
bool SetEndOfFile(FileHandle handle);
bool FlushFile(FileHandle handle);

// Non-waiting byte-range lock of the handle's own open file description:
// two handles of one file in one process exclude each other. A handle opened
// for writing takes an exclusive lock; a read-only handle takes a shared one
// (it can never write, so it only has to keep writers out). A lock held by
// another handle fails with kErrorLockViolation. The range must be non-empty
// and end at or below 2^62, where the sharing tokens begin; any other range
// fails with kErrorInvalidParameter. Unlocking a range not held succeeds.
bool LockFileRange(FileHandle handle, uint64_t offset, uint64_t length);
bool UnlockFileRange(FileHandle handle, uint64_t offset, uint64_t length);

// False for a directory.
bool FileExists(const std::string& path);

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
