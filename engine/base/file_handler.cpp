/*
 * Routes the operations on one file to the disk or to an in-memory file, according to in_memory_,
 * and turns failures into engine errors. In-memory work holds the engine-wide lock for the length
 * of a call and reaches the file through a weak pointer, since its session may be gone first. Disk
 * work keeps a position of its own: ReadDisk turns from system calls to a mapped view once the
 * file has been read often enough, and WriteDisk goes through the rollback journal first and keeps
 * the view in step afterwards. The setters work on a closed handler, because opening builds on
 * their values.
 */
#include "engine/base/file_handler.h"

#include "engine/base/engine.h"
#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/memory_file.h"
#include "engine/base/rollback_journal.h"
#include "platform/os/os_error.h"

namespace torvik {

namespace os = platform::os;

namespace {

// Holds the engine-wide memory-file lock while in-memory files are used.
class MemoryFileGuard {
 public:
  // The pointer is kept so that the destructor leaves the very lock entered here. When there is no
  // lock the guard does nothing, and the caller goes on to find its file or session missing by
  // itself.
  MemoryFileGuard() : lock_(MemoryFileLock()) {
    if (lock_ != nullptr) lock_->Enter();
  }
  ~MemoryFileGuard() {
    if (lock_ != nullptr) lock_->Leave();
  }
  MemoryFileGuard(const MemoryFileGuard&) = delete;
  MemoryFileGuard& operator=(const MemoryFileGuard&) = delete;

 private:
  os::CriticalSection* lock_;
};

// Closes a disk file when it goes out of scope.
class ScopedFileHandle {
 public:
  // Takes over the handle, an invalid one included, so the result of a create call can be passed
  // straight in and checked through Get afterwards.
  explicit ScopedFileHandle(os::FileHandle handle) : handle_(handle) {}
  ~ScopedFileHandle() {
    if (handle_ != os::kInvalidFileHandle) os::CloseFile(handle_);
  }
  ScopedFileHandle(const ScopedFileHandle&) = delete;
  ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
  os::FileHandle Get() const { return handle_; }

 private:
  os::FileHandle handle_;
};

// Writes all of count bytes at the offset; false when the system writes
// fewer.
bool WriteAll(os::FileHandle handle, uint64_t offset, const void* buffer, uint32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // A system write may take only part of the bytes. With count 10 and a first result of 6, the
  // second round writes the last 4 at offset + 6. A count of 0 succeeds without a system call.
  uint32_t written = 0;
  while (written < count) {
    const int64_t result =
        os::WriteFileAt(handle, offset + written, bytes + written, count - written);
    // Zero counts as a failure too: without progress the loop would never end.
    if (result <= 0) return false;
    written += static_cast<uint32_t>(result);
  }
  return true;
}

}  // namespace

TFileHandler::~TFileHandler() {
  // In a destructor the derived part is already gone, so the Close steps a derived class adds do
  // not run from here; such a class has to close in its own destructor if it needs them.
  if (is_open_) TFileHandler::Close();
}

std::string TFileHandler::BuildFileName(std::string_view name) const { return std::string(name); }

void TFileHandler::Open() {
  if (is_open_) return;
  attr_read_only_ = false;
  if (in_memory_) {
    TFileSession* session = GetCurrentSession();
    MemoryFileGuard guard;
    const TMemoryFileOpenResult result = session->MemoryFiles().OpenMemFile(file_name_, exclusive_);
    // A negative handle carries the engine code with its sign turned: -11010 raises 11010.
    if (result.handle < 0) Raise(static_cast<uint16_t>(-result.handle));
    memory_file_ = result.file;
    memory_handle_ = result.handle;
  } else {
    if (!os::FileExists(file_name_)) Raise(kErrInvalidPath);
    bool read_only_attribute = false;
    if (!os::GetFileReadOnlyAttribute(file_name_, read_only_attribute)) RaiseOSError();
    if (read_only_attribute) {
      // This outlasts Close: the handler stays read-only for later opens until SetReadOnly(false)
      // is called, whereas attr_read_only_ is worked out anew by each open.
      read_only_ = true;
      attr_read_only_ = true;
    }
    const os::FileHandle handle = os::OpenExistingFile(
        file_name_, DiskOptions(read_only_ ? os::FileAccess::Read : os::FileAccess::ReadWrite,
                                exclusive_ ? os::FileShare::None : os::FileShare::ReadWrite));
    if (handle == os::kInvalidFileHandle) RaiseOSError();
    AttachDisk(handle);
  }
  // Set last, so an open that raised leaves the handler closed and ready for another try.
  is_open_ = true;
}

void TFileHandler::AttachDisk(os::FileHandle handle) {
  // A read-only handler is not reported to the journal as opened. The read countdown below starts
  // afresh, so each open has to earn its mapping again.
  if (!read_only_) TRollbackJournal::HandleOpened(file_name_, handle);
  os_handle_ = handle;
  position_ = 0;
  reads_before_view_ = kReadsBeforeView;
}

void TFileHandler::Close() {
  if (in_memory_) {
    MemoryFileGuard guard;
    if (memory_handle_ > 0) {
      // The session may have ended and taken the file with it; then there is no handle left to
      // give back and only the handler's own fields are cleared.
      if (const std::shared_ptr<TMemoryFile> file = memory_file_.lock()) {
        file->CloseHandle(memory_handle_);
      }
    }
    memory_file_.reset();
    memory_handle_ = 0;
  } else {
    view_.Detach();
    if (os_handle_ != os::kInvalidFileHandle) {
      // The journal hears of it while the handle is still open; once closed, the system may give
      // the same value to another file.
      TRollbackJournal::HandleClosed(file_name_, os_handle_);
      os::CloseFile(os_handle_);
    }
    os_handle_ = os::kInvalidFileHandle;
    position_ = 0;
  }
  is_open_ = false;
}

void TFileHandler::CreateNew() {
  // Tested before exclusive use, so a handler that is already open gets kErrFileInUse whatever its
  // sharing.
  CheckClosed();
  if (!exclusive_) Raise(kErrExclusiveRequired);
  attr_read_only_ = false;
  if (in_memory_) {
    TFileSession* session = GetCurrentSession();
    MemoryFileGuard guard;
    const TMemoryFileOpenResult result = session->MemoryFiles().CreateMemFile(file_name_);
    if (result.handle < 0) Raise(static_cast<uint16_t>(-result.handle));
    memory_file_ = result.file;
    memory_handle_ = result.handle;
  } else {
    os::FileHandle handle = os::kInvalidFileHandle;
    {
      // Emptying a file a change covers saves all of it first.
      const TRollbackJournal::TWriteGuard journal = TRollbackJournal::BeforeCreate(file_name_);
      // The guard lasts until the file has been emptied and ends at the closing brace, before
      // AttachDisk calls the journal again.
      handle = os::CreateAlwaysFile(file_name_,
                                    DiskOptions(os::FileAccess::ReadWrite, os::FileShare::None));
    }
    if (handle == os::kInvalidFileHandle) RaiseOSError();
    AttachDisk(handle);
  }
  is_open_ = true;
}

void TFileHandler::Delete() {
  CheckClosed();
  bool deleted = false;
  if (in_memory_) {
    TFileSession* session = GetCurrentSession();
    MemoryFileGuard guard;
    deleted = session->MemoryFiles().DeleteMemFile(file_name_);
  } else {
    deleted = os::DeleteFileAt(file_name_);
  }
  if (!deleted) Raise(kErrCannotDelete);
}

void TFileHandler::Rename(std::string_view new_name) {
  CheckClosed();
  std::string full_name = BuildFileName(new_name);
  bool renamed = false;
  if (in_memory_) {
    TFileSession* session = GetCurrentSession();
    MemoryFileGuard guard;
    renamed = session->MemoryFiles().RenameMemFile(file_name_, full_name);
  } else {
    renamed = os::MoveFileTo(file_name_, full_name);
  }
  if (!renamed) Raise(kErrUnknownOsError);
  // Only a successful rename changes the name; after a failure the handler still names the old
  // file.
  file_name_ = std::move(full_name);
}

void TFileHandler::CopyTo(std::string_view destination) {
  if (!is_open_) return;
  if (in_memory_) {
    CopyMemoryTo(std::string(destination));
  } else {
    CopyDiskTo(std::string(destination));
  }
}

void TFileHandler::CopyDiskTo(const std::string& destination) {
  EngineBlock buffer = EngineAlloc(kFileCopyChunk);
  // Created without sharing, so a copy onto the open source itself is refused before anything is
  // emptied.
  const ScopedFileHandle target(os::CreateAlwaysFile(
      destination, DiskOptions(os::FileAccess::ReadWrite, os::FileShare::None)));
  if (target.Get() == os::kInvalidFileHandle) RaiseOSError();
  // ReadDisk reads from the handler's position, so the copy starts by rewinding and leaves the
  // position at the end of the file.
  Seek(0, 0);
  uint64_t offset = 0;
  uint32_t copied = 0;
  do {
    copied = ReadDisk(buffer.data(), kFileCopyChunk);
    if (!WriteAll(target.Get(), offset, buffer.data(), copied)) Raise(kErrWrite);
    // A chunk that is not full marks the end. A file of exactly two chunks takes a third round,
    // which reads and writes 0 bytes and stops the loop.
    offset += copied;
  } while (copied == kFileCopyChunk);
}

void TFileHandler::CopyMemoryTo(const std::string& destination) {
  TFileSession* session = GetCurrentSession();
  MemoryFileGuard guard;
  const std::shared_ptr<TMemoryFile> source = AttachedMemoryFile(kErrRead);
  // The current session makes the copy, while the source is the file attached at opening, even if
  // that was under another session.
  const int32_t result = session->MemoryFiles().CopyMemFile(*source, memory_handle_, destination);
  if (result < 0) Raise(static_cast<uint16_t>(-result));
}

uint32_t TFileHandler::Read(void* buffer, uint32_t count, bool allow_short) {
  uint32_t read = 0;
  if (in_memory_) {
    MemoryFileGuard guard;
    read = AttachedMemoryFile(kErrRead)->Read(memory_handle_, buffer, count);
  } else {
    read = ReadDisk(buffer, count);
  }
  // The bytes are already in the buffer and the position has moved when this raises. At position 4
  // of a 10-byte file, a request for 7 raises with the position at 10, so a caller that tries
  // again must seek back.
  if (!allow_short && read < count) Raise(kErrRead);
  return read;
}

uint32_t TFileHandler::ReadDisk(void* buffer, uint32_t count) {
  const auto offset = static_cast<uint64_t>(position_);
  // The order of the tests matters: the countdown runs only for reads the view does not cover
  // while it is usable and not yet mapped. From 32, the first 31 such reads go to the system and
  // the 32nd offers the file to the view. Once mapped, a read outside the view asks for the size
  // again.
  if (!view_.Covers(offset, count) && view_.Usable() &&
      (view_.Mapped() || --reads_before_view_ <= 0)) {
    // Another handle may have made the file longer since the view last
    // learned its size; or the file is read often enough to be mapped.
    const int64_t size = os::GetFileSize(os_handle_);
    if (size < 0) Raise(kErrRead);
    view_.FileHolds(os_handle_, static_cast<uint64_t>(size));
  }
  // Asked again because FileHolds may have widened the view. A read that crosses the end of the
  // file is still not covered and goes to the system, which returns the shorter count.
  const int64_t result = view_.Covers(offset, count)
                             ? view_.Read(offset, buffer, count)
                             : os::ReadFileAt(os_handle_, offset, buffer, count);
  if (result < 0) Raise(kErrRead);
  position_ += result;
  return static_cast<uint32_t>(result);
}

void TFileHandler::Write(const void* buffer, uint32_t count) {
  if (in_memory_) {
    MemoryFileGuard guard;
    const uint32_t written = AttachedMemoryFile(kErrWrite)->Write(memory_handle_, buffer, count);
    if (written < count) Raise(kErrWrite);
  } else {
    WriteDisk(buffer, count);
  }
}

void TFileHandler::WriteDisk(const void* buffer, uint32_t count) {
  // A count of 0 cuts the file here, which loses everything behind the offset, so the journal is
  // given kToEnd instead of a length. The position stays where it is.
  const auto offset = static_cast<uint64_t>(position_);
  // The original bytes of a file that a change covers reach its journal
  // before the write reaches the file.
  const TRollbackJournal::TWriteGuard journal = TRollbackJournal::BeforeWrite(
      file_name_, os_handle_, offset, count == 0 ? TRollbackJournal::kToEnd : count);
  if (count == 0) {
    if (!os::SetFileSize(os_handle_, offset)) Raise(kErrWrite);
    // The view must not serve bytes beyond the new end: touching a mapped page past the end of a
    // file raises a bus error on POSIX systems.
    view_.FileCutTo(offset);
    return;
  }
  if (!WriteAll(os_handle_, offset, buffer, count)) Raise(kErrWrite);
  position_ += count;
  // The write itself shows that the file reaches offset + count, which saves asking for the size.
  // An unmapped view is left alone, as only reads count towards mapping.
  if (view_.Mapped()) view_.FileHolds(os_handle_, offset + count);
}

void TFileHandler::Flush() {
  if (in_memory_ || !is_open_) return;
  // A failed flush means the data may not have reached the disk.
  if (!os::FlushFile(os_handle_)) Raise(kErrWrite);
}

int64_t TFileHandler::Seek(int64_t offset, int origin) {
  if (in_memory_) {
    MemoryFileGuard guard;
    const std::shared_ptr<TMemoryFile> file = memory_file_.lock();
    return file ? file->Seek(memory_handle_, offset, origin) : 0;
  }
  // The position of a disk file is the handler's own: every transfer says
  // where it goes, so a seek costs no system call unless it needs the size.
  int64_t base = 0;
  if (origin == 1) {
    base = position_;
  } else if (origin == 2) {
    base = os::GetFileSize(os_handle_);
    if (base < 0) RaiseOSError();
  } else if (origin != 0) {
    // No call has failed here, so the error is set by hand for RaiseOSError to pick up. MapOSError
    // has no case for it, and the caller sees kErrUnknownOsError.
    os::SetLastOsError(os::kErrorInvalidParameter);
    RaiseOSError();
  }
  int64_t position = 0;
  // Before the start of the file, or beyond what a position can hold: the
  // system refuses both.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) {
    os::SetLastOsError(os::kErrorInvalidParameter);
    RaiseOSError();
  }
  // Assigned after the checks, so a refused seek leaves the position alone. A position past the
  // end is accepted.
  position_ = position;
  return position_;
}

int64_t TFileHandler::GetSize() { return Seek(0, 2); }

bool TFileHandler::Exists() {
  if (in_memory_) {
    TFileSession* session = GetCurrentSession();
    MemoryFileGuard guard;
    return session->MemoryFiles().MemFileExists(file_name_);
  }
  return os::FileExists(file_name_);
}

bool TFileHandler::LockRegion(uint32_t offset, uint32_t length, bool lock) {
  // Exclusive use already keeps others out, so this needs no file, not even an open one.
  if (exclusive_) return true;
  if (in_memory_) {
    MemoryFileGuard guard;
    const std::shared_ptr<TMemoryFile> file = memory_file_.lock();
    if (!file) return true;
    return lock ? file->LockRange(offset, length) : file->UnlockRange(offset, length);
  }
  // A read-only handle takes a shared lock, since POSIX range locks demand a writable descriptor
  // for an exclusive one. Two read-only handlers can therefore hold the same range together.
  return lock ? os::LockFileRange(os_handle_, offset, length,
                                  read_only_ ? os::LockMode::Shared : os::LockMode::Exclusive)
              : os::UnlockFileRange(os_handle_, offset, length);
}

bool TFileHandler::RegionLockedElsewhere(uint32_t offset, uint32_t length) const {
  if (exclusive_ || in_memory_ || !is_open_) return false;
  return os::RangeLockedByOther(os_handle_, offset, length);
}

uint16_t TFileHandler::MapOSError(int os_error) {
  switch (os_error) {
    case os::kErrorFileNotFound:
    case os::kErrorPathNotFound:
      return kErrInvalidPath;
    case os::kErrorTooManyOpenFiles:
      return kErrTooManyOpenFiles;
    case os::kErrorAccessDenied:
    case os::kErrorSharingViolation:
    case os::kErrorNetworkAccessDenied:
      return kErrAccessDenied;
    case os::kErrorInvalidHandle:
      return kErrInvalidFileHandle;
    case os::kErrorNotEnoughMemory:
      return kErrOutOfMemory;
    case os::kErrorInvalidDrive:
      return kErrDeviceAccessDenied;
    case os::kErrorNotSameDevice:
      return kErrFileMoved;
    default:
      return kErrUnknownOsError;
  }
}

void TFileHandler::SetFileName(std::string_view name) {
  // Compares with the built name: for a handler that appends ".DAT", passing "d" while it holds
  // "d.DAT" counts as a change and needs a closed file.
  if (name == file_name_) return;
  CheckClosed();
  file_name_ = BuildFileName(name);
}

void TFileHandler::SetInMemory(bool in_memory) { ChangeSetting(in_memory_, in_memory); }
void TFileHandler::SetExclusive(bool exclusive) { ChangeSetting(exclusive_, exclusive); }
void TFileHandler::SetReadOnly(bool read_only) { ChangeSetting(read_only_, read_only); }

void TFileHandler::SetForceFlush(bool force_flush) {
  // The value goes into the options the file is opened with, so a change while open could not take
  // effect.
  if (!is_open_) force_flush_ = force_flush;
}

void TFileHandler::ChangeSetting(bool& setting, bool value) {
  // Equal values return before the check, so setting the present value again is accepted even on
  // an open file.
  if (setting == value) return;
  CheckClosed();
  setting = value;
}

void TFileHandler::CheckClosed() const {
  if (is_open_) Raise(kErrFileInUse);
}

os::FileOpenOptions TFileHandler::DiskOptions(os::FileAccess access, os::FileShare share) const {
  os::FileOpenOptions options;
  options.access = access;
  options.share = share;
  options.write_through = force_flush_;
  options.random_access = true;
  return options;
}

std::shared_ptr<TMemoryFile> TFileHandler::AttachedMemoryFile(uint16_t code) const {
  // The shared pointer keeps the file alive for the caller's whole operation. The callers hold the
  // memory-file lock and pass the code that fits what they were doing.
  std::shared_ptr<TMemoryFile> file = memory_file_.lock();
  if (!file) Raise(code);
  return file;
}

void TFileHandler::Raise(uint16_t code) const { RaiseEngineError(code, file_name_, "", "", ""); }

// Call this directly after the system call that failed: another call in between could replace the
// last error.
void TFileHandler::RaiseOSError() const { Raise(MapOSError(os::LastOsError())); }

}  // namespace torvik
