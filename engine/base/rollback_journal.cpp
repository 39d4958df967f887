#include "engine/base/rollback_journal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <span>

#include "engine/base/engine_error.h"
#include "engine/base/file_handler.h"
#include "engine/base/little_endian.h"
#include "platform/os/os_error.h"

namespace torvik {

namespace os = platform::os;

// The journal file. All integers are little-endian.
//
// Header, kHeaderSize (64) bytes at offset 0:
//   offset  size  field
//        0     8  magic "TVKJRNL1"
//        8     2  format version, 1
//       10     2  file count N, 1..3: the files of the change, in the order
//                 the journal was made for
//       12     4  salt: a random number of this journal, part of every
//                 record's checksum, so that bytes of another journal can
//                 never pass for a record of this one
//       16    24  three 8-byte lengths: the original length of file 0, 1, 2;
//                 kAbsent (all bits set) when the file did not exist; 0 for
//                 the slots beyond N
//       40     4  chunk size C: no record holds more bytes (at most 1 MiB)
//       44    16  zero
//       60     4  CRC-32 of bytes 0..59
// A file shorter than the header, or a header whose magic, version, count,
// chunk size or checksum is wrong, was never whole on the disk: nothing was
// written to the files, and the journal means nothing.
//
// Records follow the header, one after another up to the end of the file:
//   offset  size  field
//        0     1  file number, below N
//        1     8  offset in that file
//        9     4  length L, 1..C; offset + L lies within the file's original
//                 length
//       13     L  the original bytes of the file at that offset
//   13 + L     4  CRC-32 of the salt (4 bytes) and bytes 0..13+L-1
// The first record that is cut short, breaks one of these rules or fails its
// checksum ends the journal: it was being written when the change stopped,
// so the write it protects was never made, and nothing after it was flushed.
// Every record holds bytes the file had before the change, so putting back a
// record whose write never happened changes nothing.
namespace {

constexpr std::array<uint8_t, 8> kMagic = {'T', 'V', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kRecordHeadSize = 13;
constexpr uint32_t kChecksumSize = 4;
constexpr uint32_t kLargestChunk = 1u << 20;
constexpr uint64_t kAbsent = UINT64_MAX;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// CRC-32 (the reflected 0xEDB88320 polynomial), fed piece by piece.
class TCrc32 {
 public:
  TCrc32& Add(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) crc_ = kCrcTable[(crc_ ^ byte) & 0xFF] ^ (crc_ >> 8);
    return *this;
  }
  uint32_t Value() const { return crc_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

uint32_t RecordChecksum(uint32_t salt, std::span<const uint8_t> head_and_bytes) {
  std::array<uint8_t, 4> salt_bytes{};
  StoreLittleEndian(salt_bytes.data(), salt);
  return TCrc32().Add(salt_bytes).Add(head_and_bytes).Value();
}

struct TJournalHeader {
  uint16_t file_count = 0;
  uint32_t salt = 0;
  std::array<uint64_t, TRollbackJournal::kMaxFiles> lengths{};
  uint32_t chunk_size = 0;
};

std::array<uint8_t, kHeaderSize> EncodeHeader(const TJournalHeader& header) {
  std::array<uint8_t, kHeaderSize> bytes{};
  std::copy(kMagic.begin(), kMagic.end(), bytes.begin());
  StoreLittleEndian(bytes.data() + 8, kVersion);
  StoreLittleEndian(bytes.data() + 10, header.file_count);
  StoreLittleEndian(bytes.data() + 12, header.salt);
  for (size_t i = 0; i < header.lengths.size(); ++i) {
    StoreLittleEndian(bytes.data() + 16 + 8 * i, header.lengths[i]);
  }
  StoreLittleEndian(bytes.data() + 40, header.chunk_size);
  StoreLittleEndian(bytes.data() + 60, TCrc32().Add(std::span(bytes).first(60)).Value());
  return bytes;
}

// The header, or nothing when it was not whole on the disk.
std::optional<TJournalHeader> DecodeHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
      ReadU16(bytes, 8) != kVersion ||
      ReadU32(bytes, 60) != TCrc32().Add(bytes.first(60)).Value()) {
    return std::nullopt;
  }
  TJournalHeader header;
  header.file_count = ReadU16(bytes, 10);
  header.salt = ReadU32(bytes, 12);
  for (size_t i = 0; i < header.lengths.size(); ++i) header.lengths[i] = ReadU64(bytes, 16 + 8 * i);
  header.chunk_size = ReadU32(bytes, 40);
  if (header.file_count == 0 || header.file_count > TRollbackJournal::kMaxFiles ||
      header.chunk_size == 0 || header.chunk_size > kLargestChunk) {
    return std::nullopt;
  }
  return header;
}

[[noreturn]] void RaiseFor(const std::string& journal_name, uint16_t code) {
  RaiseEngineError(code, journal_name, "", "", "");
}

[[noreturn]] void RaiseOsErrorFor(const std::string& journal_name) {
  RaiseFor(journal_name, TFileHandler::MapOSError(os::LastOsError()));
}

bool WriteAllAt(os::FileHandle handle, uint64_t offset, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const int64_t result =
        os::WriteFileAt(handle, offset + written, bytes.data() + written,
                        static_cast<uint32_t>(std::min<size_t>(bytes.size() - written, 1u << 30)));
    if (result <= 0) return false;
    written += static_cast<size_t>(result);
  }
  return true;
}

// Reads exactly the bytes at the offset; false when fewer are there.
bool ReadAllAt(os::FileHandle handle, uint64_t offset, std::span<uint8_t> bytes) {
  size_t read = 0;
  while (read < bytes.size()) {
    const int64_t result = os::ReadFileAt(handle, offset + read, bytes.data() + read,
                                          static_cast<uint32_t>(bytes.size() - read));
    if (result <= 0) return false;
    read += static_cast<size_t>(result);
  }
  return true;
}

os::FileOpenOptions Unshared() {
  os::FileOpenOptions options;
  options.access = os::FileAccess::ReadWrite;
  options.share = os::FileShare::None;
  options.random_access = false;
  return options;
}

// How a rollback and a commit open what they write: shared, since readers of
// the table may hold its files open. The caller keeps them out meanwhile with
// the table's write locks.
os::FileOpenOptions Shared() {
  os::FileOpenOptions options = Unshared();
  options.share = os::FileShare::ReadWrite;
  return options;
}

// A handle that is closed with its owner.
class TOwnedHandle {
 public:
  TOwnedHandle() = default;
  explicit TOwnedHandle(os::FileHandle handle) : handle_(handle) {}
  ~TOwnedHandle() { Close(); }
  TOwnedHandle(const TOwnedHandle&) = delete;
  TOwnedHandle& operator=(const TOwnedHandle&) = delete;
  TOwnedHandle(TOwnedHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = os::kInvalidFileHandle;
  }
  TOwnedHandle& operator=(TOwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = os::kInvalidFileHandle;
    }
    return *this;
  }
  os::FileHandle Get() const { return handle_; }
  void Close() {
    if (handle_ != os::kInvalidFileHandle) os::CloseFile(handle_);
    handle_ = os::kInvalidFileHandle;
  }

 private:
  os::FileHandle handle_ = os::kInvalidFileHandle;
};

// One file a rollback puts back: through a handle still open on it, or one
// opened for the rollback.
class TRestoreTarget {
 public:
  TRestoreTarget(std::string name, os::FileHandle open_handle)
      : name_(std::move(name)), open_handle_(open_handle) {}

  const std::string& Name() const { return name_; }
  bool HasOpenHandle() const { return open_handle_ != os::kInvalidFileHandle; }
  // The handle to write through; raises the engine error naming the journal
  // when the file cannot be opened for writing.
  os::FileHandle Handle(const std::string& journal_name) {
    if (HasOpenHandle()) return open_handle_;
    if (owned_.Get() == os::kInvalidFileHandle) {
      owned_ = TOwnedHandle(os::OpenExistingFile(name_, Shared()));
      if (owned_.Get() == os::kInvalidFileHandle) RaiseOsErrorFor(journal_name);
    }
    return owned_.Get();
  }
  bool Used() const { return HasOpenHandle() || owned_.Get() != os::kInvalidFileHandle; }
  void CloseOwned() { owned_.Close(); }

 private:
  std::string name_;
  os::FileHandle open_handle_;
  TOwnedHandle owned_;
};

// Puts back what the journal read through its handle holds. Returns false
// when a file the change created could not be removed (it is open): the
// journal must then stay for the next rollback, which will remove it.
bool ApplyJournal(os::FileHandle journal, const std::string& journal_name,
                  std::vector<TRestoreTarget>& files) {
  std::array<uint8_t, kHeaderSize> header_bytes{};
  const int64_t got = os::ReadFileAt(journal, 0, header_bytes.data(), kHeaderSize);
  if (got < 0) RaiseOsErrorFor(journal_name);
  const std::optional<TJournalHeader> header =
      DecodeHeader(std::span(header_bytes).first(static_cast<size_t>(got)));
  if (!header) return true;
  if (header->file_count != files.size()) RaiseFor(journal_name, kErrHeaderCorrupt);

  std::vector<uint8_t> record(kRecordHeadSize + header->chunk_size + kChecksumSize);
  uint64_t at = kHeaderSize;
  while (true) {
    const std::span<uint8_t> head = std::span(record).first(kRecordHeadSize);
    if (!ReadAllAt(journal, at, head)) break;
    const uint8_t file = head[0];
    const uint64_t offset = ReadU64(head, 1);
    const uint32_t length = ReadU32(head, 9);
    if (file >= header->file_count || length == 0 || length > header->chunk_size) break;
    const uint64_t original_length = header->lengths[file];
    if (original_length == kAbsent || offset > original_length ||
        length > original_length - offset) {
      break;
    }
    const std::span<uint8_t> whole =
        std::span(record).first(kRecordHeadSize + length + kChecksumSize);
    if (!ReadAllAt(journal, at + kRecordHeadSize, whole.subspan(kRecordHeadSize))) break;
    if (ReadU32(whole, kRecordHeadSize + length) !=
        RecordChecksum(header->salt, whole.first(kRecordHeadSize + length))) {
      break;
    }
    if (!WriteAllAt(files[file].Handle(journal_name), offset,
                    whole.subspan(kRecordHeadSize, length))) {
      RaiseOsErrorFor(journal_name);
    }
    at += whole.size();
  }

  bool complete = true;
  for (size_t i = 0; i < files.size(); ++i) {
    TRestoreTarget& target = files[i];
    if (header->lengths[i] == kAbsent) {
      // A file the change created: removed, or emptied while a handle of
      // this process still has it open.
      if (target.HasOpenHandle()) {
        os::SetFileSize(target.Handle(journal_name), 0);
        complete = false;
      } else if (os::FileExists(target.Name()) && !os::DeleteFileAt(target.Name())) {
        RaiseOsErrorFor(journal_name);
      }
      continue;
    }
    const os::FileHandle handle = target.Handle(journal_name);
    if (!os::SetFileSize(handle, header->lengths[i]) || !os::FlushFile(handle)) {
      RaiseOsErrorFor(journal_name);
    }
    target.CloseOwned();
  }
  return complete;
}

// Every journal that covers files now, so that the file handler finds the
// one of a file it writes. Files are shared by the whole process, so the
// list is too.
std::mutex registry_mutex;
std::vector<TRollbackJournal*>& Registry() {
  static std::vector<TRollbackJournal*> journals;
  return journals;
}
std::atomic<size_t> registered{0};

}  // namespace

TRollbackJournal::TRollbackJournal(std::string journal_name, std::vector<std::string> file_names)
    : journal_name_(std::move(journal_name)) {
  if (file_names.empty() || file_names.size() > kMaxFiles) Raise(kErrHeaderCorrupt);
  if (os::FileExists(journal_name_)) Raise(kErrFileInUse);
  TJournalHeader header;
  header.file_count = static_cast<uint16_t>(file_names.size());
  header.salt = std::random_device()();
  header.chunk_size = kChunkSize;
  salt_ = header.salt;
  for (size_t i = 0; i < file_names.size(); ++i) {
    TCoveredFile& file = files_.emplace_back();
    file.name = std::move(file_names[i]);
    const int64_t length = os::GetFileSizeAt(file.name);
    file.existed = length >= 0;
    file.length = file.existed ? static_cast<uint64_t>(length) : 0;
    file.saved.assign((file.length + kChunkSize - 1) / kChunkSize, false);
    header.lengths[i] = file.existed ? file.length : kAbsent;
  }
  journal_ = os::CreateAlwaysFile(journal_name_, Unshared());
  if (journal_ == os::kInvalidFileHandle) RaiseOsErrorFor(journal_name_);
  const std::array<uint8_t, kHeaderSize> bytes = EncodeHeader(header);
  if (!WriteAllAt(journal_, 0, bytes) || !os::FlushFile(journal_) ||
      !os::FlushDirectoryOf(journal_name_)) {
    const int error = os::LastOsError();
    RemoveJournalFile();
    os::SetLastOsError(error);
    RaiseOsErrorFor(journal_name_);
  }
  journal_end_ = kHeaderSize;
  const std::lock_guard lock(registry_mutex);
  Registry().push_back(this);
  ++registered;
}

TRollbackJournal::~TRollbackJournal() {
  Unregister();
  const std::lock_guard lock(mutex_);
  if (ended_) return;
  try {
    RollBackLocked();
  } catch (const ETorvikEngineError&) {
    // The journal stays on the disk: the next open of the table rolls back.
  }
  if (journal_ != os::kInvalidFileHandle) os::CloseFile(journal_);
}

void TRollbackJournal::Unregister() {
  const std::lock_guard lock(registry_mutex);
  std::vector<TRollbackJournal*>& journals = Registry();
  const auto it = std::find(journals.begin(), journals.end(), this);
  if (it == journals.end()) return;
  journals.erase(it);
  --registered;
}

void TRollbackJournal::Commit() {
  Unregister();
  const std::lock_guard lock(mutex_);
  if (ended_) return;
  for (const TCoveredFile& file : files_) {
    if (!os::FileExists(file.name)) continue;
    TOwnedHandle handle(file.handle == os::kInvalidFileHandle
                            ? os::OpenExistingFile(file.name, Shared())
                            : os::kInvalidFileHandle);
    const os::FileHandle through =
        file.handle != os::kInvalidFileHandle ? file.handle : handle.Get();
    if (through == os::kInvalidFileHandle || !os::FlushFile(through))
      RaiseOsErrorFor(journal_name_);
  }
  // The files hold the change: an empty journal means nothing from here on.
  if (!os::SetFileSize(journal_, 0) || !os::FlushFile(journal_)) RaiseOsErrorFor(journal_name_);
  ended_ = true;
  RemoveJournalFile();
}

void TRollbackJournal::RollBack() {
  Unregister();
  const std::lock_guard lock(mutex_);
  if (ended_) return;
  RollBackLocked();
}

TRollbackJournal::THeldRollback TRollbackJournal::RollBackAndHold() noexcept {
  // The journal stays registered, so that every later write of its files
  // waits for the lock that is never given back.
  mutex_.lock();
  if (ended_) return THeldRollback::AlreadyEnded;
  try {
    RollBackLocked();
  } catch (const ETorvikEngineError&) {
    return THeldRollback::Failed;
  } catch (const std::bad_alloc&) {
    return THeldRollback::Failed;
  }
  return THeldRollback::RolledBack;
}

void TRollbackJournal::RollBackLocked() {
  std::vector<TRestoreTarget> targets;
  for (const TCoveredFile& file : files_) targets.emplace_back(file.name, file.handle);
  const bool complete = ApplyJournal(journal_, journal_name_, targets);
  ended_ = true;
  if (!complete) {
    // A file the change created is still open here; the journal stays so
    // that the next rollback removes it.
    os::CloseFile(journal_);
    journal_ = os::kInvalidFileHandle;
    return;
  }
  if (!os::SetFileSize(journal_, 0) || !os::FlushFile(journal_)) RaiseOsErrorFor(journal_name_);
  RemoveJournalFile();
}

void TRollbackJournal::RemoveJournalFile() {
  os::CloseFile(journal_);
  journal_ = os::kInvalidFileHandle;
  // An empty journal left behind (another opener looked at it just now)
  // means nothing and is removed by the next rollback.
  if (os::DeleteFileAt(journal_name_)) os::FlushDirectoryOf(journal_name_);
}

TRollbackJournal* TRollbackJournal::Covering(const std::string& file_name, size_t& file) {
  if (registered.load(std::memory_order_relaxed) == 0) return nullptr;
  for (TRollbackJournal* journal : Registry()) {
    for (size_t i = 0; i < journal->files_.size(); ++i) {
      if (journal->files_[i].name == file_name) {
        file = i;
        return journal;
      }
    }
  }
  return nullptr;
}

TRollbackJournal::TWriteGuard TRollbackJournal::BeforeWrite(const std::string& file_name,
                                                            os::FileHandle handle, uint64_t offset,
                                                            uint64_t count) {
  if (registered.load(std::memory_order_relaxed) == 0) return {};
  std::unique_lock registry_lock(registry_mutex);
  size_t file = 0;
  TRollbackJournal* journal = Covering(file_name, file);
  if (journal == nullptr) return {};
  TWriteGuard guard(journal->mutex_);
  // The journal cannot end while its lock is held: the list need not wait
  // for the saving.
  registry_lock.unlock();
  journal->files_[file].handle = handle;
  journal->SaveChunks(file, handle, offset, count);
  return guard;
}

TRollbackJournal::TWriteGuard TRollbackJournal::BeforeCreate(const std::string& file_name) {
  if (registered.load(std::memory_order_relaxed) == 0) return {};
  const std::lock_guard registry_lock(registry_mutex);
  size_t file = 0;
  TRollbackJournal* journal = Covering(file_name, file);
  if (journal == nullptr) return {};
  TWriteGuard guard(journal->mutex_);
  // The file is made anew through a handle that is yet to be opened; the
  // one that reads it for the saving is closed here, so a rollback must not
  // write through either.
  journal->files_[file].handle = os::kInvalidFileHandle;
  if (journal->files_[file].existed && os::FileExists(file_name)) {
    os::FileOpenOptions options = Unshared();
    options.access = os::FileAccess::Read;
    const TOwnedHandle handle(os::OpenExistingFile(file_name, options));
    if (handle.Get() == os::kInvalidFileHandle) RaiseOsErrorFor(file_name);
    journal->SaveChunks(file, handle.Get(), 0, kToEnd);
  }
  return guard;
}

void TRollbackJournal::HandleOpened(const std::string& file_name, os::FileHandle handle) {
  NoteHandle(file_name, std::nullopt, handle);
}

void TRollbackJournal::HandleClosed(const std::string& file_name, os::FileHandle handle) {
  NoteHandle(file_name, handle, os::kInvalidFileHandle);
}

void TRollbackJournal::NoteHandle(const std::string& file_name,
                                  std::optional<os::FileHandle> replaced, os::FileHandle handle) {
  if (registered.load(std::memory_order_relaxed) == 0) return;
  const std::lock_guard registry_lock(registry_mutex);
  size_t file = 0;
  TRollbackJournal* journal = Covering(file_name, file);
  if (journal == nullptr) return;
  const std::lock_guard lock(journal->mutex_);
  os::FileHandle& known = journal->files_[file].handle;
  if (!replaced || known == *replaced) known = handle;
}

void TRollbackJournal::SaveChunks(size_t file, os::FileHandle handle, uint64_t offset,
                                  uint64_t count) {
  TCoveredFile& covered = files_[file];
  written_ = true;
  if (!covered.existed || offset >= covered.length) return;
  const uint64_t end = count >= covered.length - offset ? covered.length : offset + count;
  std::vector<uint8_t> records;
  std::vector<uint64_t> chunks;
  for (uint64_t chunk = offset / kChunkSize; chunk * kChunkSize < end; ++chunk) {
    if (covered.saved[chunk]) continue;
    const uint64_t start = chunk * kChunkSize;
    const auto length =
        static_cast<uint32_t>(std::min<uint64_t>(kChunkSize, covered.length - start));
    const size_t at = records.size();
    records.resize(at + kRecordHeadSize + length + kChecksumSize);
    uint8_t* record = records.data() + at;
    record[0] = static_cast<uint8_t>(file);
    StoreLittleEndian(record + 1, start);
    StoreLittleEndian(record + 9, length);
    // Every chunk not saved yet lies wholly within the file: a cut saves
    // every chunk it reaches before it is made.
    if (!ReadAllAt(handle, start, std::span(record + kRecordHeadSize, length))) {
      RaiseFor(covered.name, kErrRead);
    }
    StoreLittleEndian(record + kRecordHeadSize + length,
                      RecordChecksum(salt_, std::span(record, kRecordHeadSize + length)));
    chunks.push_back(chunk);
  }
  if (chunks.empty()) return;
  if (!WriteAllAt(journal_, journal_end_, records) || !os::FlushFile(journal_)) {
    RaiseFor(journal_name_, kErrWrite);
  }
  journal_end_ += records.size();
  for (const uint64_t chunk : chunks) covered.saved[chunk] = true;
}

void TRollbackJournal::Raise(uint16_t code) const { RaiseFor(journal_name_, code); }

TLeftoverJournal::TLeftoverJournal(std::string journal_name, os::FileHandle handle)
    : journal_name_(std::move(journal_name)), handle_(handle) {}

TLeftoverJournal::TLeftoverJournal(TLeftoverJournal&& other) noexcept
    : journal_name_(std::move(other.journal_name_)), handle_(other.handle_) {
  other.handle_ = os::kInvalidFileHandle;
}

TLeftoverJournal::~TLeftoverJournal() {
  if (handle_ != os::kInvalidFileHandle) os::CloseFile(handle_);
}

std::optional<TLeftoverJournal> TLeftoverJournal::Find(const std::string& journal_name) {
  if (!os::FileExists(journal_name)) return std::nullopt;
  {
    // A change of this process is under way: its own opens of the files
    // find its journal.
    const std::lock_guard lock(registry_mutex);
    for (const TRollbackJournal* journal : Registry()) {
      if (journal->Name() == journal_name) return std::nullopt;
    }
  }
  // Shared, so that two users who find the same journal can both hold it;
  // the table's write locks then let one roll it back at a time.
  const os::FileHandle handle = os::OpenExistingFile(journal_name, Shared());
  if (handle == os::kInvalidFileHandle) {
    // Held without sharing by its change, which is alive; or removed by the
    // change that just ended, or by another user's rollback.
    const int error = os::LastOsError();
    if (error == os::kErrorSharingViolation || error == os::kErrorFileNotFound) {
      return std::nullopt;
    }
    RaiseOsErrorFor(journal_name);
  }
  return TLeftoverJournal(journal_name, handle);
}

void TLeftoverJournal::RollBack(const std::vector<std::string>& file_names) {
  std::vector<TRestoreTarget> targets;
  for (const std::string& name : file_names) targets.emplace_back(name, os::kInvalidFileHandle);
  // Another user who held the same journal may have rolled it back already:
  // it is empty then, and puts nothing back.
  ApplyJournal(handle_, journal_name_, targets);
  if (!os::SetFileSize(handle_, 0) || !os::FlushFile(handle_)) RaiseOsErrorFor(journal_name_);
  os::CloseFile(handle_);
  handle_ = os::kInvalidFileHandle;
  if (os::DeleteFileAt(journal_name_)) os::FlushDirectoryOf(journal_name_);
}

bool RollBackJournalFile(const std::string& journal_name,
                         const std::vector<std::string>& file_names) {
  std::optional<TLeftoverJournal> journal = TLeftoverJournal::Find(journal_name);
  if (!journal) return false;
  journal->RollBack(file_names);
  return true;
}

}  // namespace torvik
