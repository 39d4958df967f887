// The engine's only door to files: one file, on disk or in memory.
//
// The data, index and blob files derive from TFileHandler; each adds its
// extension in BuildFileName and its own open, close, create and delete steps
// around the inherited ones. Every failure raises an engine error naming the
// handler's FileName.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/file.h"

namespace torvik {

class TMemoryFile;

class TFileHandler {
 public:
  TFileHandler() = default;
  // Closes the file when it is open.
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // The full file name for a name; the base class keeps it unchanged.
  virtual std::string BuildFileName(std::string_view name) const;

  // Opens the existing file; does nothing when open already.
  virtual void Open();
  // Closes; always allowed.
  virtual void Close();
  // Creates or empties the file and leaves it open; needs exclusive use.
  virtual void CreateNew();
  // Deletes the closed file.
  virtual void Delete();
  // Renames the closed file to BuildFileName(new_name), which becomes FileName.
  virtual void Rename(std::string_view new_name);
  // Copies the whole open file to a new file of exactly that name (no
  // extension is added); does nothing when the file is not open.
  virtual void CopyTo(std::string_view destination);
  // Reads up to count bytes at the position and advances it. Fewer bytes than
  // asked raise 9217 unless allow_short is set.
  virtual uint32_t Read(void* buffer, uint32_t count, bool allow_short);
  // Writes count bytes at the position; a count of 0 truncates the file there.
  virtual void Write(const void* buffer, uint32_t count);
  // Flushes the operating system's buffers of a disk file.
  virtual void Flush();

  // Origin 0 from the start, 1 from the position, 2 from the end (used with
  // offset 0 only). Returns the new position.
  int64_t Seek(int64_t offset, int origin);
  // The file size; leaves the position at the end.
  int64_t GetSize();
  // Whether a file of FileName exists.
  bool Exists();
  // Locks (lock true) or unlocks the byte range without waiting. Always true
  // for an exclusive handler.
  bool LockRegion(uint32_t offset, uint32_t length, bool lock);
  // Whether another handle of a disk file holds a lock within the range
  // (nothing is locked to learn it). False for an exclusive handler and for
  // an in-memory file, whose users are the cursors of one process, which
  // take turns.
  bool RegionLockedElsewhere(uint32_t offset, uint32_t length) const;

  // The engine code for an operating-system error code.
  static uint16_t MapOSError(int os_error);

  // Settings. All but ForceFlush change only while closed (10031 otherwise,
  // unless the value is unchanged); ForceFlush is ignored while open.
  void SetFileName(std::string_view name);
  void SetInMemory(bool in_memory);
  void SetExclusive(bool exclusive);
  void SetReadOnly(bool read_only);
  void SetForceFlush(bool force_flush);

  const std::string& FileName() const { return file_name_; }
  bool InMemory() const { return in_memory_; }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  // Whether the disk file carried the read-only attribute when it was opened.
  bool AttrReadOnly() const { return attr_read_only_; }
  bool IsOpen() const { return is_open_; }
  bool ForceFlush() const { return force_flush_; }

 private:
  [[noreturn]] void Raise(uint16_t code) const;
  [[noreturn]] void RaiseOSError() const;
  // 10031 when the file is open.
  void CheckClosed() const;
  void ChangeSetting(bool& setting, bool value);
  platform::os::FileOpenOptions DiskOptions(platform::os::FileAccess access,
                                            platform::os::FileShare share) const;
  // Raises 9217 or 9218 when no in-memory file is attached.
  std::shared_ptr<TMemoryFile> AttachedMemoryFile(uint16_t code) const;
  // Takes an open disk file's handle, positioned at the start.
  void AttachDisk(platform::os::FileHandle handle);
  uint32_t ReadDisk(void* buffer, uint32_t count);
  void WriteDisk(const void* buffer, uint32_t count);
  void CopyDiskTo(const std::string& destination);
  void CopyMemoryTo(const std::string& destination);

  bool in_memory_ = false;
  // The in-memory file while open; it belongs to its session's list.
  std::weak_ptr<TMemoryFile> memory_file_;
  std::string file_name_;
  // The disk file's handle while open.
  platform::os::FileHandle os_handle_ = platform::os::kInvalidFileHandle;
  // The disk file's position: transfers are positioned, the system keeps
  // none for the handle.
  int64_t position_ = 0;
  // Serves reads of the disk file without a system call. A file is mapped
  // only once it has been read from this often: mapping it and unmapping it
  // costs more than a few reads, and a cursor that is opened for one search
  // and closed again makes only a few.
  static constexpr int kReadsBeforeView = 32;
  platform::os::FileView view_;
  int reads_before_view_ = kReadsBeforeView;
  // The in-memory file's handle id while open.
  int32_t memory_handle_ = 0;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool attr_read_only_ = false;
  bool is_open_ = false;
  bool force_flush_ = false;
};

}  // namespace torvik
