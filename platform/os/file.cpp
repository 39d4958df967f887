#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/os/fault_injection.h"
#include "platform/os/os_error.h"

namespace platform::os {

namespace {

// Sharing tokens: one-byte open-file-description locks far above every range
// the engine locks (its tokens lie at 0x7FFF0000..0x7FFFFFFF). Only read locks
// are ever taken on them, because a read-only handle cannot take a write lock,
// and presence is tested with F_OFD_GETLK probes:
//
// - every open holds a read lock on kOpenToken;
// - an exclusive open also holds a read lock on kExclusiveToken, taken before
//   its kOpenToken lock, and then fails when any other description holds
//   kOpenToken;
// - a shared open takes its kOpenToken lock and then fails when any other
//   description holds kExclusiveToken.
//
// Each opener announces itself before it probes, so of two racing openers that
// exclude each other the later prober sees the earlier one: both may fail,
// never both succeed.
constexpr off_t kOpenToken = off_t{1} << 62;
constexpr off_t kExclusiveToken = kOpenToken + 1;
// Byte-range locks of the callers must end at or below this offset.
constexpr uint64_t kReservedOffset = uint64_t{1} << 62;

bool Fail(int code) {
  SetLastOsError(code);
  return false;
}

// ENOENT means "path not found" when the directory part is missing (or is no
// directory), as the platform reports it.
int ErrorForPath(int err, const std::string& path) {
  if (err == ENOENT) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash != std::string::npos) {
      const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
      struct stat st;
      if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    }
  }
  return OsErrorFromErrno(err);
}

bool FailWithPathErrno(int err, const std::string& path) { return Fail(ErrorForPath(err, path)); }

bool FailWithErrno(int err) { return Fail(OsErrorFromErrno(err)); }

bool HasWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// The access mode of a valid handle (O_RDONLY, O_RDWR, ...), or -1.
int AccessMode(FileHandle handle) {
  const int flags = fcntl(handle, F_GETFL);
  return flags == -1 ? -1 : (flags & O_ACCMODE);
}

bool LockToken(int fd, off_t token) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = token;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file description holds a lock that overlaps the
// range; none when the probe fails.
std::optional<bool> LockedByOther(int fd, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return std::nullopt;
  return lock.l_type != F_UNLCK;
}

// Whether another open file description holds a lock on the token; a failed
// probe counts as held, so that an opener never wrongly succeeds.
bool TokenHeldByOther(int fd, off_t token) { return LockedByOther(fd, token, 1).value_or(true); }

bool TakeSharingTokens(int fd, FileShare share) {
  if (share == FileShare::None) {
    if (!LockToken(fd, kExclusiveToken) || !LockToken(fd, kOpenToken)) {
      return Fail(kErrorSharingViolation);
    }
    if (TokenHeldByOther(fd, kOpenToken)) return Fail(kErrorSharingViolation);
  } else {
    if (!LockToken(fd, kOpenToken)) return Fail(kErrorSharingViolation);
    if (TokenHeldByOther(fd, kExclusiveToken)) return Fail(kErrorSharingViolation);
  }
  return true;
}

// Closes a handle that failed to open, keeping the reason of the failure.
FileHandle Abandon(int fd) {
  const int error = LastOsError();
  close(fd);
  SetLastOsError(error);
  return kInvalidFileHandle;
}

// Everything an open does after open(2): refuses directories and, when asked,
// files with the read-only attribute (an open for writing, which root would be
// granted); keeps the handle away from 0, which the engine reads as "closed";
// claims the sharing tokens; gives the access hint.
FileHandle FinishOpen(int fd, bool refuse_read_only, const FileOpenOptions& options) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    FailWithErrno(errno);
    return Abandon(fd);
  }
  if (S_ISDIR(st.st_mode) || (refuse_read_only && !HasWriteBit(st.st_mode))) {
    Fail(kErrorAccessDenied);
    return Abandon(fd);
  }
  if (fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved == -1) {
      FailWithErrno(errno);
      return Abandon(fd);
    }
    close(fd);
    fd = moved;
  }
  if (!TakeSharingTokens(fd, options.share)) return Abandon(fd);
  if (options.random_access) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

int DataSyncFlag(const FileOpenOptions& options) { return options.write_through ? O_DSYNC : 0; }

// The platform refuses to delete or rename a file that is open anywhere. The
// probe opens the file only to look at its sharing tokens; a file it cannot
// open is left to the call itself.
bool OpenElsewhere(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd == -1) return false;
  struct stat st;
  const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TokenHeldByOther(fd, kOpenToken);
  close(fd);
  return held;
}

bool ValidLockRange(uint64_t offset, uint64_t length) {
  return length != 0 && offset < kReservedOffset && length <= kReservedOffset - offset;
}

bool SetLock(FileHandle handle, uint64_t offset, uint64_t length, short type) {
  if (!ValidLockRange(offset, length)) return Fail(kErrorInvalidParameter);
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    return Fail(errno == EACCES || errno == EAGAIN ? kErrorLockViolation : OsErrorFromErrno(errno));
  }
  return true;
}

// The fault an armed injection plan gives this call; nothing when it proceeds.
std::optional<InjectedFault> InjectedFaultFor(FileOperation operation) {
  InjectedFault fault;
  if (!internal::NextCallFails(operation, fault)) return std::nullopt;
  return fault;
}

// Fails the call as the operating system would report the injected fault.
bool FailInjected(InjectedFault fault) {
  switch (fault) {
    case InjectedFault::NoSpace:
      return FailWithErrno(ENOSPC);
    case InjectedFault::LockRefused:
      return Fail(kErrorLockViolation);
    case InjectedFault::IoError:
    case InjectedFault::ShortWrite:
      break;
  }
  return FailWithErrno(EIO);
}

}  // namespace

FileHandle OpenExistingFile(const std::string& path, const FileOpenOptions& options) {
  if (const auto fault = InjectedFaultFor(FileOperation::Open)) {
    FailInjected(*fault);
    return kInvalidFileHandle;
  }
  const bool writable = options.access == FileAccess::ReadWrite;
  const int fd = open(
      path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | DataSyncFlag(options));
  if (fd == -1) {
    FailWithPathErrno(errno, path);
    return kInvalidFileHandle;
  }
  return FinishOpen(fd, writable, options);
}

FileHandle CreateAlwaysFile(const std::string& path, const FileOpenOptions& options) {
  // The file is emptied only after the sharing check, so that a refused
  // creation leaves another opener's file intact. An existing file is opened
  // without O_CREAT, which tells whether its read-only attribute applies; the
  // last attempt covers a file that vanishes in between.
  if (const auto fault = InjectedFaultFor(FileOperation::Open)) {
    FailInjected(*fault);
    return kInvalidFileHandle;
  }
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | DataSyncFlag(options);
  bool created = true;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd == -1 && errno == EEXIST) {
    created = false;
    fd = open(path.c_str(), flags);
    if (fd == -1 && errno == ENOENT) fd = open(path.c_str(), flags | O_CREAT, 0666);
  }
  if (fd == -1) {
    FailWithPathErrno(errno, path);
    return kInvalidFileHandle;
  }
  fd = FinishOpen(fd, !created, options);
  if (fd == kInvalidFileHandle) return kInvalidFileHandle;
  if (!created && ftruncate(fd, 0) != 0) {
    FailWithErrno(errno);
    return Abandon(fd);
  }
  return fd;
}

bool CloseFile(FileHandle handle) {
  // After EINTR the descriptor is closed all the same on Linux.
  if (close(handle) != 0 && errno != EINTR) return FailWithErrno(errno);
  return true;
}

int64_t ReadFileAt(FileHandle handle, uint64_t offset, void* buffer, uint32_t count) {
  if (const auto fault = InjectedFaultFor(FileOperation::Read)) {
    FailInjected(*fault);
    return -1;
  }
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pread(handle, bytes + done, std::min<uint32_t>(count - done, 1u << 30),
                            static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

int64_t WriteFileAt(FileHandle handle, uint64_t offset, const void* buffer, uint32_t count) {
  if (const auto fault = InjectedFaultFor(FileOperation::Write)) {
    if (*fault != InjectedFault::ShortWrite || count < 2) {
      FailInjected(*fault);
      return -1;
    }
    // A short write: the first half reaches the file, as when a device
    // fills up in the middle of a call.
    count /= 2;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pwrite(handle, bytes + done, std::min<uint32_t>(count - done, 1u << 30),
                             static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Writing through a read-only handle is refused access, as the platform
      // reports it, not an invalid handle.
      FailWithErrno(errno == EBADF && AccessMode(handle) == O_RDONLY ? EACCES : errno);
      return -1;
    }
    done += static_cast<uint32_t>(n);
  }
  return done;
}

int64_t GetFileSize(FileHandle handle) {
  if (const auto fault = InjectedFaultFor(FileOperation::Size)) {
    FailInjected(*fault);
    return -1;
  }
  struct stat st;
  if (fstat(handle, &st) != 0) {
    FailWithErrno(errno);
    return -1;
  }
  return st.st_size;
}

bool SetFileSize(FileHandle handle, uint64_t size) {
  if (const auto fault = InjectedFaultFor(FileOperation::Write)) return FailInjected(*fault);
  const int mode = AccessMode(handle);
  if (mode == -1) return Fail(kErrorInvalidHandle);
  if (mode == O_RDONLY) return Fail(kErrorAccessDenied);
  if (ftruncate(handle, static_cast<off_t>(size)) != 0) return FailWithErrno(errno);
  return true;
}

namespace {

// A view is widened in steps, so that a growing file is not mapped again for
// every record added: to a whole number of MiB, with an eighth to spare.
uint64_t ViewLength(uint64_t size) {
  constexpr uint64_t kStep = uint64_t{1} << 20;
  const uint64_t wanted = size + size / 8;
  return (wanted + kStep - 1) / kStep * kStep;
}

}  // namespace

void FileView::FileHolds(FileHandle handle, uint64_t size) {
  if (failed_ || size <= known_bytes_) return;
  if (size > mapped_bytes_ && !Map(handle, ViewLength(size))) {
    Detach();
    failed_ = true;
    return;
  }
  known_bytes_ = size;
}

bool FileView::Map(FileHandle handle, uint64_t bytes) {
  if (bytes > static_cast<uint64_t>(std::numeric_limits<size_t>::max())) return false;
  void* mapped = base_ == nullptr ? mmap(nullptr, bytes, PROT_READ, MAP_SHARED, handle, 0)
                                  : mremap(base_, mapped_bytes_, bytes, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(mapped);
  mapped_bytes_ = bytes;
  walks_.Span(bytes);
  return true;
}

void FileView::FileCutTo(uint64_t size) {
  known_bytes_ = std::min(known_bytes_, size);
  // The system unmapped the pages beyond the cut.
  walks_.Clear();
}

void FileView::Detach() {
  if (base_ != nullptr) munmap(base_, mapped_bytes_);
  base_ = nullptr;
  mapped_bytes_ = 0;
  known_bytes_ = 0;
  failed_ = false;
  walks_ = ReadWalks();
}

int64_t FileView::Read(uint64_t offset, void* buffer, uint32_t count) {
  if (!Covers(offset, count)) {
    Fail(kErrorInvalidParameter);
    return -1;
  }
  if (const auto fault = InjectedFaultFor(FileOperation::Read)) {
    FailInjected(*fault);
    return -1;
  }
  if (count == 0) return 0;
  std::memcpy(buffer, base_ + offset, count);
  if (const ReadWalks::Windows behind = walks_.Read(offset, count); !behind.Empty()) {
    Release(behind);
  }
  return count;
}

void FileView::Release(ReadWalks::Windows windows) {
  const uint64_t from = windows.first << ReadWalks::kWindowShift;
  const uint64_t to = std::min(windows.end << ReadWalks::kWindowShift, mapped_bytes_);
  if (from >= to) return;
  // The mapping is read-only and shared, so its pages are clean copies of
  // the file's: dropping them loses nothing. A refusal only leaves them
  // mapped, which costs memory, not correctness.
  madvise(base_ + from, to - from, MADV_DONTNEED);
}

bool FlushFile(FileHandle handle) {
  if (const auto fault = InjectedFaultFor(FileOperation::Flush)) return FailInjected(*fault);
  if (fsync(handle) != 0) return FailWithErrno(errno);
  return true;
}

bool LockFileRange(FileHandle handle, uint64_t offset, uint64_t length, LockMode mode) {
  if (const auto fault = InjectedFaultFor(FileOperation::Lock)) return FailInjected(*fault);
  return SetLock(handle, offset, length, mode == LockMode::Shared ? F_RDLCK : F_WRLCK);
}

bool RangeLockedByOther(FileHandle handle, uint64_t offset, uint64_t length) {
  if (!ValidLockRange(offset, length)) return false;
  return LockedByOther(handle, static_cast<off_t>(offset), static_cast<off_t>(length))
      .value_or(false);
}

bool UnlockFileRange(FileHandle handle, uint64_t offset, uint64_t length) {
  return SetLock(handle, offset, length, F_UNLCK);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t GetFileSizeAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    FailWithPathErrno(errno, path);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    Fail(kErrorAccessDenied);
    return -1;
  }
  return st.st_size;
}

bool FlushDirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return FailWithPathErrno(errno, directory);
  const bool flushed = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  return flushed || FailWithErrno(error);
}

bool GetFileReadOnlyAttribute(const std::string& path, bool& read_only) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailWithPathErrno(errno, path);
  read_only = !HasWriteBit(st.st_mode);
  return true;
}

bool DeleteFileAt(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailWithPathErrno(errno, path);
  if (S_ISDIR(st.st_mode) || !HasWriteBit(st.st_mode)) return Fail(kErrorAccessDenied);
  if (OpenElsewhere(path)) return Fail(kErrorSharingViolation);
  if (unlink(path.c_str()) != 0) return FailWithPathErrno(errno, path);
  return true;
}

bool MoveFileTo(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return FailWithPathErrno(errno, from);
  if (OpenElsewhere(from)) return Fail(kErrorSharingViolation);
  // The platform never replaces an existing target.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return FailWithPathErrno(errno, errno == ENOENT ? to : from);
  // A file system without RENAME_NOREPLACE: check, then rename.
  if (lstat(to.c_str(), &st) == 0) return Fail(kErrorAlreadyExists);
  if (rename(from.c_str(), to.c_str()) != 0) return FailWithPathErrno(errno, to);
  return true;
}

}  // namespace platform::os
