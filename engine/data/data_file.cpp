#include "engine/data/data_file.h"

#include <algorithm>
#include <array>
#include <exception>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_journal.h"
#include "platform/os/locale.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// The change counter is a signed 32-bit number on disk that wraps.
int32_t NextChangeCounter(int32_t counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// Makes a slot as read from the file the cursor's image of it: unscrambled,
// and a live record carrying its record number. True when the slot is
// damaged: live, but naming another slot as its own, which no record does.
bool DecodeSlot(std::span<uint8_t> image, uint32_t record_number, bool encrypted) {
  if (encrypted) ScrambleRecordImage(image);
  if (RecordStatusByte(image) != static_cast<uint8_t>(TRecordStatus::Live)) return false;
  const bool damaged = RecordLink(image) != record_number;
  SetRecordLink(image, record_number);
  return damaged;
}

}  // namespace

TDataFile::TDataFile() : index_file_(this) {}

TDataFile::~TDataFile() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report a failed write-back; the files are closed.
  }
}

void TDataFile::Raise(uint16_t code, std::string_view field_name) const {
  RaiseEngineError(code, FileName(), field_name, "", "");
}

// Settings.

void TDataFile::SetStrictChangeDetection(bool strict) {
  if (!IsOpen()) strict_change_detection_ = strict;
}

void TDataFile::SetForceBufferFlush(bool force) {
  if (IsOpen() || force == force_buffer_flush_) return;
  force_buffer_flush_ = force;
  SetForceFlush(force);
  index_file_.SetForceFlush(force);
}

void TDataFile::SetPasswordHandler(std::function<bool()> handler) {
  password_handler_ = std::move(handler);
}

// Opening and closing.

std::string TDataFile::BuildFileName(std::string_view name) const {
  return BuildTableFileName(name, kDataFileExtension);
}

void TDataFile::ResetState() {
  read_bracket_held_ = false;
  write_bracket_held_ = false;
  table_write_lock_held_ = false;
  transaction_active_ = false;
  transaction_modified_ = false;
  locked_records_.clear();
  current_ = nullptr;
  cache_.Clear();
  ForgetScanRun();
  layout_.reset();
}

void TDataFile::Open() {
  if (IsOpen()) return;
  ResetState();
  // A change that did not end is undone before anything reads the table.
  if (!InMemory()) RollBackInterruptedChange(FileName());
  TFileHandler::Open();
  try {
    OpenChecked();
  } catch (...) {
    CloseFiles();
    throw;
  }
}

void TDataFile::OpenChecked() {
  // The password is asked for before anything is locked: the question may
  // wait for a person.
  const TDataFileHeader unlocked = ReadStoredHeader();
  if (unlocked.HasLocale() && !platform::os::IsValidLocale(unlocked.Locale())) {
    Raise(kErrLanguageDriverMissing);
  }
  if (unlocked.IsEncrypted()) RequirePassword(unlocked);

  // A writer of another cursor extends the files before it rewrites their
  // headers. Holding the data file's write token while the three files are
  // read keeps such a write from being seen half done (a file length that
  // does not match its header yet).
  if (!TakesNoLocks() && !write_token_.Lock()) Raise(kErrLockFailure);
  const TDataFileHeader header = ReadStoredHeader();
  EngineBlock descriptor_block = EngineAlloc(header.DescriptorBlockSize());
  if (!descriptor_block.empty()) {
    Read(descriptor_block.data(), static_cast<uint32_t>(descriptor_block.size()), false);
  }
  const auto file_length = static_cast<uint64_t>(GetSize());
  layout_.emplace(TTableLayout::FromFile(header, descriptor_block, file_length, FileName()));

  cache_.Reset(RecordSize());
  read_ahead_limit_ = std::max<uint32_t>(1, kRecordReadBytes / StoredRecordSize());
  OpenIndexAndBlobFiles();
  write_token_.Unlock();
  // Natural order walks the view bitmap, which needs building first. The
  // cursor stands before the first record.
  if (index_file_.InNaturalOrder()) Bracketed([&] { RecomputeRangeBounds(); });
}

TDataFileHeader TDataFile::ReadStoredHeader() {
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  Seek(0, 0);
  Read(bytes.data(), kDataFileHeaderSize, false);
  return DecodeDataFileHeader(bytes, FileName());
}

void TDataFile::RequirePassword(const TDataFileHeader& header) {
  const std::string password = header.Password();
  while (!GetCurrentSession()->HasPassword(password)) {
    if (!password_handler_ || !password_handler_()) Raise(kErrPasswordRequired);
  }
}

void TDataFile::OpenIndexAndBlobFiles() {
  index_file_.SetFileName(FileName());
  index_file_.SetExclusive(Exclusive());
  index_file_.SetReadOnly(ReadOnly());
  index_file_.SetInMemory(InMemory());
  index_file_.Open();
  if (Header().blob_field_count == 0) return;
  MakeBlobFile();
  blob_file_->Open();
}

void TDataFile::MakeBlobFile() {
  blob_file_ = EngineNew<TBlobFile>(this);
  blob_fields_ = EngineNew<TBlobFields>(*blob_file_);
  blob_file_->SetBlockSize(Header().BlobBlockSize());
  blob_file_->SetFileName(FileName());
  blob_file_->SetExclusive(Exclusive());
  blob_file_->SetReadOnly(ReadOnly());
  blob_file_->SetInMemory(InMemory());
  blob_file_->SetForceFlush(force_buffer_flush_);
}

void TDataFile::Close() {
  if (!IsOpen()) return;
  std::exception_ptr failure;
  try {
    if (table_write_lock_held_) {
      try {
        EndTransaction();
      } catch (...) {
        // The transaction's changes are dropped whatever fails on the way.
      }
    } else {
      UnpinEverything();
      if (Exclusive() && !ReadOnly()) FlushAll(true, false, false);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    UnlockAllRecords();
  } catch (...) {
  }
  try {
    ReleaseReadBracket();
  } catch (...) {
  }
  try {
    EndWrite();
  } catch (...) {
  }
  CloseFiles();
  if (failure) std::rethrow_exception(failure);
}

void TDataFile::CloseFiles() {
  locked_records_.clear();
  write_token_.Unlock();
  read_bracket_held_ = false;
  write_bracket_held_ = false;
  table_write_lock_held_ = false;
  transaction_active_ = false;
  current_ = nullptr;
  // Closing the BLOB file closes its open values.
  blob_fields_.reset();
  blob_file_.reset();
  index_file_.Close();
  cache_.Clear();
  layout_.reset();
  TFileHandler::Close();
  password_handler_ = nullptr;
}

void TDataFile::SetNewTableLayout(const TDataFileHeader& header,
                                  const TFieldDescriptors& descriptors) {
  if (IsOpen()) Raise(kErrFileInUse);
  EngineBlock block = EncodeFieldDescriptors(descriptors);
  if (header.IsEncrypted()) ScrambleDescriptorBlock(block);
  const std::optional<uint64_t> length = header.ExpectedFileLength();
  if (!length || header.next_record_number != 1) Raise(kErrHeaderCorrupt);
  layout_.emplace(TTableLayout::FromFile(header, block, *length, FileName()));
  layout_->Header().modified = true;
}

void TDataFile::CreateNew() {
  if (!layout_) Raise(kErrHeaderCorrupt);
  TFileHandler::CreateNew();
  try {
    cache_.Reset(RecordSize());
    read_ahead_limit_ = std::max<uint32_t>(1, kRecordReadBytes / StoredRecordSize());
    index_file_.SetFileName(FileName());
    index_file_.SetExclusive(Exclusive());
    index_file_.SetReadOnly(false);
    index_file_.SetInMemory(InMemory());
    index_file_.CreateNew();
    if (Header().blob_field_count > 0) {
      MakeBlobFile();
      blob_file_->CreateNew();
    }
  } catch (...) {
    CloseFiles();
    throw;
  }
}

void TDataFile::WriteFieldDescriptors() {
  EngineBlock block = EncodeFieldDescriptors(StoredDescriptors());
  if (IsEncrypted()) ScrambleDescriptorBlock(block);
  Seek(kDataFileHeaderSize, 0);
  Write(block.data(), static_cast<uint32_t>(block.size()));
}

// Layout.

const TFieldDescriptors& TDataFile::List(TFieldList which) const {
  return which == TFieldList::Stored ? StoredDescriptors() : FieldList();
}

const TFieldDescriptor& TDataFile::GetFieldDesc(TFieldList which, uint16_t field_number) const {
  const TFieldDescriptors& list = List(which);
  if (field_number == 0 || field_number > list.size()) {
    Raise(kErrInvalidField, std::to_string(field_number));
  }
  return list[field_number - 1];
}

const TFieldDescriptor& TDataFile::GetFieldDescByName(TFieldList which,
                                                      std::string_view name) const {
  for (const TFieldDescriptor& field : List(which)) {
    if (platform::AnsiCompareText(field.name, name) == 0) return field;
  }
  Raise(kErrInvalidField, name);
}

platform::os::LocaleId TDataFile::LocaleId() const {
  return layout_ ? layout_->Header().Locale() : 0;
}

std::span<const TFieldDescriptor> TDataFile::TableFields() const {
  if (!layout_) return {};
  return layout_->StoredDescriptors();
}

// Header.

TDataFileHeader TDataFile::DecodeHeaderAgain(
    std::span<const uint8_t, kDataFileHeaderSize> bytes) const {
  TDataFileHeader header = DecodeDataFileHeader(bytes, FileName());
  const TDataFileHeader& known = Header();
  // Another user can change the counters and the free chain, never the
  // layout; a header that claims otherwise is damaged.
  if (header.record_size != known.record_size || header.field_count != known.field_count ||
      header.blob_field_count != known.blob_field_count || header.encrypted != known.encrypted ||
      header.next_record_number == 0 || header.next_record_number > kMaxRecordNumber + 1 ||
      header.first_free_record >= header.next_record_number) {
    Raise(kErrHeaderCorrupt);
  }
  return header;
}

void TDataFile::ReadHeader() {
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  Seek(0, 0);
  Read(bytes.data(), kDataFileHeaderSize, false);
  layout_->Header() = DecodeHeaderAgain(bytes);
}

void TDataFile::WriteHeader(bool force) {
  TDataFileHeader& header = layout_->Header();
  if (!force && !header.modified) return;
  header.change_counter = NextChangeCounter(header.change_counter);
  header.SetLastWriteTime(platform::Now());
  std::array<uint8_t, kDataFileHeaderSize> bytes{};
  header.Encode(bytes);
  Seek(0, 0);
  Write(bytes.data(), kDataFileHeaderSize);
  header.modified = false;
}

bool TDataFile::HeaderChanged() {
  std::array<uint8_t, 4> counter{};
  Seek(0, 0);
  Read(counter.data(), static_cast<uint32_t>(counter.size()), false);
  if (LoadLittleEndian<int32_t>(counter.data()) == Header().change_counter) return false;
  ReadHeader();
  return true;
}

// Change detection.

TDataFile::TPosition TDataFile::RememberPosition() const {
  const TIndexNavigation& navigation = Navigation();
  TPosition position;
  position.bof = navigation.Bof();
  position.eof = navigation.Eof();
  if (index_file_.InNaturalOrder()) {
    position.record_number = navigation.CurrentRecordNumber();
  } else {
    position.key = navigation.CurrentKey();
  }
  return position;
}

void TDataFile::RestorePosition(const TPosition& position) {
  TIndexNavigation& navigation = Navigation();
  Navigating([&] {
    // A cursor at an end stays at that end: records others added before the
    // first or after the last one are the next ones it reads.
    if (position.bof && position.eof) {
      navigation.ClearPosition();
    } else if (position.bof) {
      navigation.GoFirst();
      navigation.Skip(-1);
    } else if (position.eof) {
      navigation.GoLast();
      navigation.Skip(+1);
    } else if (index_file_.InNaturalOrder()) {
      navigation.GoToRecordNumber(position.record_number);
    } else {
      std::vector<uint8_t> key = position.key;
      key.resize(index_file_.CurrentKeys().KeySize(), 0);
      navigation.FindKey(key, true, false);
    }
  });
}

void TDataFile::GoBackTo(const TPosition& position) {
  RestorePosition(position);
  SyncCurrent(TReadDirection::Forward);
}

void TDataFile::RecomputeRangeBounds() {
  Navigating([&] {
    Navigation().ComputeRangeBounds();
    TRecordBitmaps& bitmaps = index_file_.Bitmaps();
    if (bitmaps.BitmapMode()) {
      bitmaps.RebuildBitmaps(Header().next_record_number - 1);
      bitmaps.CombineBitmaps();
    }
  });
}

void TDataFile::DropRecordCache() {
  cache_.DropContents();
  ForgetScanRun();
  current_ = nullptr;
}

void TDataFile::FetchCurrentAgain(uint32_t record_number) {
  if (record_number == 0 || record_number >= Header().next_record_number) return;
  bool changed = false;
  current_ = FetchInBracket(record_number, TReadAhead::None, TReadDirection::Forward, changed);
}

bool TDataFile::CheckForChanges() {
  const bool index_changed = index_file_.IsOpen() && index_file_.CheckForChanges();
  const bool records_changed = index_changed || HeaderChanged();
  if (records_changed) {
    // The place to go back to, taken while the pages it stands on are still
    // there (the header checks leave them alone).
    const TPosition position = RememberPosition();
    const uint32_t current_record = current_ != nullptr ? current_->RecordNumber() : 0;
    if (index_changed) {
      index_file_.DiscardPages();
      ReadHeader();
    }
    DropRecordCache();
    RecomputeRangeBounds();
    if (navigating_ > 0) {
      // The move under way starts again from the root and finds its place
      // itself; its pages must not be touched meanwhile. The current record
      // is read again for what follows the move.
      FetchCurrentAgain(current_record);
    } else {
      GoBackTo(position);
    }
  }
  bool blobs_changed = false;
  if (BlobFileOpen() && blob_file_->BlobHeaderChanged()) {
    blob_file_->DropBlocks();
    blobs_changed = true;
  }
  return records_changed || blobs_changed;
}

// Locks.

bool TDataFile::BeginRead() {
  if (read_bracket_held_ || write_bracket_held_ || table_write_lock_held_ || TakesNoLocks()) {
    return false;
  }
  if (!index_file_.AcquireReadLock()) Raise(kErrLockFailure);
  const bool blob_open = BlobFileOpen();
  if (blob_open && !blob_file_->BeginBlobRead()) {
    index_file_.ReleaseReadLock();
    Raise(kErrLockFailure);
  }
  read_bracket_held_ = true;
  // A change check that fails must not leave the locks taken.
  try {
    return CheckForChanges();
  } catch (...) {
    ReleaseReadBracketAfterFailure();
    throw;
  }
}

void TDataFile::EndRead() {
  if (bracket_users_ == 0) ReleaseReadBracket();
}

void TDataFile::ReleaseReadBracket() {
  if (!read_bracket_held_) return;
  read_bracket_held_ = false;
  ForgetScanRun();
  bool released = true;
  if (BlobFileOpen()) {
    released = blob_file_->EndBlobRead();
  }
  released = index_file_.ReleaseReadLock() && released;
  if (!released) Raise(kErrLockFailure);
}

void TDataFile::ReleaseReadBracketAfterFailure() {
  try {
    ReleaseReadBracket();
  } catch (...) {
    // The failure under way is the one to report.
  }
}

TDataFile::TBracketUse::TBracketUse(TDataFile& cursor, bool take_now) : count_(cursor) {
  if (take_now) cursor.BeginRead();
}

TDataFile::TBracketUse::~TBracketUse() {
  if (!ended_ && count_.cursor.bracket_users_ == 1) count_.cursor.ReleaseReadBracketAfterFailure();
}

void TDataFile::TBracketUse::End() {
  ended_ = true;
  if (count_.cursor.bracket_users_ == 1) count_.cursor.ReleaseReadBracket();
}

void TDataFile::BeginWrite() {
  if (write_bracket_held_ || TakesNoLocks()) return;
  // A cursor never waits for the write token holding a read byte: two
  // readers that both go on to write would wait for each other. A read
  // batch takes the bracket again at its next operation.
  ReleaseReadBracket();
  if (!table_write_lock_held_ && !write_token_.Lock()) Raise(kErrLockFailure);
  const auto give_back = [this] {
    if (!table_write_lock_held_) write_token_.Unlock();
  };
  if (!index_file_.AcquireWriteLock()) {
    give_back();
    Raise(kErrLockFailure);
  }
  if (BlobFileOpen() && !blob_file_->BeginBlobWrite()) {
    index_file_.ReleaseWriteLock();
    give_back();
    Raise(kErrLockFailure);
  }
  write_bracket_held_ = true;
  if (table_write_lock_held_) return;
  // A change check that fails must not leave the locks taken.
  try {
    CheckForChanges();
  } catch (...) {
    EndWriteAfterFailure();
    throw;
  }
}

void TDataFile::EndWrite() {
  if (!write_bracket_held_) return;
  write_bracket_held_ = false;
  bool released = true;
  if (BlobFileOpen()) {
    released = blob_file_->EndBlobWrite();
  }
  released = index_file_.ReleaseWriteLock() && released;
  if (!table_write_lock_held_) released = write_token_.Unlock() && released;
  if (!released) Raise(kErrLockFailure);
}

void TDataFile::EndWriteAfterFailure() {
  try {
    EndWrite();
  } catch (...) {
    // The failure under way is the one to report.
  }
}

bool TDataFile::RecordLocked(uint32_t record_number) const {
  return std::any_of(locked_records_.begin(), locked_records_.end(),
                     [record_number](const std::unique_ptr<TRecordLock>& lock) {
                       return lock->RecordNumber() == record_number;
                     });
}

void TDataFile::LockRecord(uint32_t record_number) {
  if (record_number == 0) {
    if (current_ == nullptr) Raise(kErrRecordLocked);
    record_number = current_->RecordNumber();
  }
  Bracketed([&] {
    if (!strict_change_detection_) BeginRead();
    if (TakesNoLocks() || RecordLocked(record_number)) return;
    auto lock = EngineNew<TRecordLock>(*this, record_number);
    lock->Lock(lock_retry_count_, lock_wait_time_);
    locked_records_.push_back(std::move(lock));
  });
}

void TDataFile::UnlockRecord(uint32_t record_number) {
  if (table_write_lock_held_) return;
  if (record_number == 0) {
    if (current_ == nullptr) Raise(kErrCannotUnlock);
    record_number = current_->RecordNumber();
  }
  const auto held = std::find_if(locked_records_.begin(), locked_records_.end(),
                                 [record_number](const std::unique_ptr<TRecordLock>& lock) {
                                   return lock->RecordNumber() == record_number;
                                 });
  if (held == locked_records_.end()) return;
  const bool unlocked = (*held)->Unlock();
  locked_records_.erase(held);
  if (!unlocked) Raise(kErrCannotUnlock);
}

void TDataFile::UnlockAllRecords() {
  bool unlocked = true;
  while (!locked_records_.empty()) {
    unlocked = locked_records_.back()->Unlock() && unlocked;
    locked_records_.pop_back();
  }
  if (!unlocked) Raise(kErrCannotUnlock);
}

void TDataFile::LockTableWrite() {
  if (TakesNoLocks()) {
    table_write_lock_held_ = true;
    return;
  }
  // As for the write bracket: no waiting for the token with a read byte held.
  ReleaseReadBracket();
  if (!write_token_.Lock()) Raise(kErrLockFailure);
  table_write_lock_held_ = true;
  CheckForChanges();
}

void TDataFile::UnlockTableWrite() {
  if (TakesNoLocks()) {
    table_write_lock_held_ = false;
    return;
  }
  const bool released = write_token_.Unlock();
  table_write_lock_held_ = false;
  UnlockAllRecords();
  if (!released) Raise(kErrLockFailure);
}

void TDataFile::Refresh() {
  BeginRead();
  EndRead();
}

// Record cache.

TRecord* TDataFile::FetchRecord(uint32_t record_number, TReadAhead read_ahead,
                                TReadDirection direction, bool& changed) {
  return Bracketed([&] { return FetchInBracket(record_number, read_ahead, direction, changed); });
}

TRecord* TDataFile::FetchInBracket(uint32_t record_number, TReadAhead read_ahead,
                                   TReadDirection direction, bool& changed) {
  changed = false;
  if (record_number == 0) return nullptr;
  if (record_number == Header().next_record_number) return AppendSlot(record_number);
  if (TRecord* cached = cache_.Find(record_number)) return PinCached(*cached);
  if (!strict_change_detection_ && BeginRead()) {
    changed = true;
    return nullptr;
  }
  // A slot beyond the file is a damaged reference (a change check above may
  // have moved the end).
  if (record_number > Header().next_record_number) Raise(kErrRecordBuffersCorrupt);
  if (record_number == Header().next_record_number) return AppendSlot(record_number);
  ReadRun(record_number, RunLength(record_number, read_ahead, direction), direction);
  TRecord* entry = cache_.Find(record_number);
  if (entry == nullptr) Raise(kErrRecordBuffersCorrupt);
  return PinCached(*entry);
}

TRecord* TDataFile::AppendSlot(uint32_t record_number) {
  if (record_number > kMaxRecordNumber ||
      uint64_t{record_number} * StoredRecordSize() > kMaxRecordAreaBytes) {
    Raise(kErrFileFull);
  }
  TRecord& entry = TakeFreeEntry();
  cache_.AssignRecordNumber(entry, record_number);
  entry.Pin();
  // A new slot must reach the file even when nothing is written into it,
  // so that the file length always follows the next record number.
  entry.SetModified(true);
  TDataFileHeader& header = layout_->Header();
  header.next_record_number = record_number + 1;
  header.modified = true;
  return &entry;
}

TRecord* TDataFile::PinCached(TRecord& entry) {
  if (entry.PinCount() >= kMaxRecordPins) Raise(kErrRecordBuffersCorrupt);
  entry.Pin();
  return &entry;
}

void TDataFile::UnpinRecord(TRecord* record) {
  if (record != nullptr) record->Unpin();
}

uint32_t TDataFile::RunLength(uint32_t record_number, TReadAhead read_ahead,
                              TReadDirection direction) {
  const uint32_t slots_after = Header().next_record_number - record_number;
  switch (read_ahead) {
    case TReadAhead::None:
      return 1;
    case TReadAhead::Plain:
      return std::min(read_ahead_limit_, slots_after);
    case TReadAhead::IndexOrder: {
      const uint32_t in_order = Navigation().ReadAheadCount(read_ahead_limit_, direction);
      const uint32_t slots = direction == TReadDirection::Forward ? slots_after : record_number;
      return std::clamp<uint32_t>(std::min(in_order, slots), 1, read_ahead_limit_);
    }
  }
  return 1;
}

void TDataFile::ReadRun(uint32_t record_number, uint32_t count, TReadDirection direction) {
  const bool forward = direction == TReadDirection::Forward;
  const uint32_t first = forward ? record_number : record_number - count + 1;
  const uint32_t record_size = StoredRecordSize();
  // The entries that already hold records of the run, by slot. Marked
  // entries are never reused, so they stay where they are while the run is
  // placed; only they carry marks, and the marks are taken off again however
  // the read ends (walking the whole cache for it would cost more than the
  // read itself).
  run_entries_.assign(count, nullptr);
  for (uint32_t slot = first; slot < first + count; ++slot) {
    if (TRecord* entry = cache_.Peek(slot)) {
      entry->SetMarked(true);
      run_entries_[slot - first] = entry;
    }
  }
  const auto unmark = [&] {
    for (TRecord* entry : run_entries_) {
      if (entry != nullptr) entry->SetMarked(false);
    }
  };
  try {
    // The buffer is kept between reads: a read from the disk is made for
    // every record that is not cached. Bytes beyond what a read delivers are
    // never looked at.
    EngineRealloc(run_buffer_, size_t{count} * record_size);
    EngineBlock& run = run_buffer_;
    Seek(static_cast<int64_t>(Header().RecordSlotOffset(first)), 0);
    // Slots appended since the last flush exist only in the cache, which is
    // possible only while nobody else can write the file.
    const uint32_t bytes =
        Read(run.data(), static_cast<uint32_t>(run.size()), Exclusive() || table_write_lock_held_);
    const uint32_t delivered = bytes / record_size;
    const auto place = [&](uint32_t slot) {
      const uint8_t* image = run.data() + size_t{slot - first} * record_size;
      if (TRecord* entry = run_entries_[slot - first]) {
        cache_.MoveToFront(*entry);
        if (!entry->Modified() && entry->PinCount() == 0) FillEntry(*entry, slot, image);
      } else {
        FillEntry(TakeFreeEntry(), slot, image);
      }
    };
    // The wanted record is handled last, so that it ends most recently used.
    if (delivered > 0) {
      const uint32_t last = first + delivered - 1;
      if (forward) {
        for (uint32_t slot = last; slot >= record_number && slot <= last; --slot) place(slot);
      } else {
        for (uint32_t slot = first; slot <= std::min(record_number, last); ++slot) place(slot);
      }
    }
  } catch (...) {
    unmark();
    throw;
  }
  unmark();
}

void TDataFile::FillEntry(TRecord& entry, uint32_t record_number, const uint8_t* image) {
  const std::span<uint8_t> buffer = entry.Buffer();
  const std::span<uint8_t> stored = buffer.first(StoredRecordSize());
  std::copy_n(image, stored.size(), stored.begin());
  // The rest of the buffer (the calculated fields) starts blank.
  std::fill(buffer.begin() + stored.size(), buffer.end(), uint8_t{0});
  cache_.AssignRecordNumber(entry, record_number);
  entry.SetDamaged(DecodeSlot(stored, record_number, IsEncrypted()));
  entry.SetModified(false);
  entry.SetCalculated(false);
}

TRecord& TDataFile::TakeFreeEntry() {
  TRecord* entry = cache_.ObtainEmpty(false);
  if (entry == nullptr && !table_write_lock_held_) {
    FlushRecords();
    entry = cache_.ObtainEmpty(false);
  }
  // A transaction keeps its changes in memory: the cache grows instead.
  if (entry == nullptr && table_write_lock_held_) entry = cache_.ObtainEmpty(true);
  if (entry == nullptr) Raise(kErrRecordBuffersCorrupt);
  return *entry;
}

void TDataFile::FlushRecords() {
  const std::vector<TRecord*> entries = cache_.CollectFlushable();
  if (!entries.empty()) ForgetScanRun();
  const uint32_t record_size = StoredRecordSize();
  EngineBlock run;
  for (size_t first = 0; first < entries.size();) {
    size_t end = first + 1;
    while (end < entries.size() &&
           entries[end]->RecordNumber() == entries[end - 1]->RecordNumber() + 1) {
      ++end;
    }
    EngineRealloc(run, (end - first) * record_size);
    for (size_t i = first; i < end; ++i) {
      const std::span<uint8_t> image(run.data() + (i - first) * record_size, record_size);
      std::copy_n(entries[i]->Buffer().begin(), record_size, image.begin());
      if (IsEncrypted()) ScrambleRecordImage(image);
    }
    Seek(static_cast<int64_t>(Header().RecordSlotOffset(entries[first]->RecordNumber())), 0);
    Write(run.data(), static_cast<uint32_t>(run.size()));
    for (size_t i = first; i < end; ++i) entries[i]->SetModified(false);
    first = end;
  }
}

void TDataFile::FlushAll(bool trim, bool force_header, bool force_index_header) {
  if (ReadOnly()) return;
  // The BLOB blocks go first: a record on disk then never references a
  // chain that is not. A writer that stops before its record is written
  // leaves unreferenced blocks, which a repair frees, instead of a record
  // whose value is lost.
  if (BlobFileOpen()) {
    blob_file_->FlushBlocks();
    blob_file_->WriteBlobHeader(force_header);
    if (trim) blob_file_->TrimBlocks();
  }
  FlushRecords();
  WriteHeader(force_header);
  if (trim) cache_.Trim();
  if (index_file_.IsOpen()) {
    index_file_.FlushPages();
    index_file_.WriteHeader(force_index_header);
    if (trim) index_file_.TrimCache();
  }
}

void TDataFile::DiscardCaches(bool trim) {
  DropRecordCache();
  if (trim) cache_.Trim();
  ReadHeader();
  if (index_file_.IsOpen()) {
    index_file_.DiscardPages();
    if (trim) index_file_.TrimCache();
    index_file_.ReadHeader();
  }
  if (BlobFileOpen()) {
    blob_file_->DropBlocks();
    if (trim) blob_file_->TrimBlocks();
    blob_file_->ReadBlobHeader();
  }
}

void TDataFile::FlushToDisk() {
  if (ReadOnly() || force_buffer_flush_) return;
  Flush();
  if (index_file_.IsOpen()) index_file_.Flush();
  if (BlobFileOpen()) blob_file_->Flush();
}

void TDataFile::UnpinEverything() {
  cache_.UnpinAll();
  index_file_.UnpinAll();
  if (blob_file_ != nullptr) blob_file_->UnpinBlocks();
}

void TDataFile::PinCurrentAgain() {
  if (current_ != nullptr) current_->Pin();
}

void TDataFile::SetCurrent(TRecord* record) {
  UnpinRecord(current_);
  current_ = record;
}

const uint8_t* TDataFile::FetchRecordForScan(uint32_t record_number) {
  if (record_number == 0 || record_number >= Header().next_record_number) {
    Raise(kErrRecordBuffersCorrupt);
  }
  // A modified record exists only in the cache; any other record the cache
  // holds is what the file holds. A read-only cursor modifies none, so its
  // scans need not look.
  // A damaged slot is read from the file, where the scan sees it as no record.
  if (!ReadOnly()) {
    const TRecord* cached = cache_.Peek(record_number);
    if (cached != nullptr && !cached->Damaged()) return cached->Buffer().data();
  }
  if (record_number < scan_run_first_ || record_number - scan_run_first_ >= scan_run_count_) {
    if (!strict_change_detection_ && BeginRead()) return nullptr;
    ReadScanRun(record_number);
  }
  return scan_run_.data() + size_t{record_number - scan_run_first_} * StoredRecordSize();
}

void TDataFile::ReadScanRun(uint32_t record_number) {
  ForgetScanRun();
  const uint32_t record_size = StoredRecordSize();
  const uint32_t count = RunLength(record_number, TReadAhead::Plain, TReadDirection::Forward);
  // Images are handed out at the record buffer size, which is the stored
  // record size in every file the cursor opens; the tail keeps the last one
  // within the buffer whatever it is.
  const size_t bytes = size_t{count} * record_size;
  EngineRealloc(scan_run_, bytes + (RecordSize() - record_size));
  Seek(static_cast<int64_t>(Header().RecordSlotOffset(record_number)), 0);
  // Slots appended since the last flush are in the cache, which the caller
  // asked first; a short read is possible only while nobody else writes.
  const uint32_t delivered =
      Read(scan_run_.data(), static_cast<uint32_t>(bytes), Exclusive() || table_write_lock_held_) /
      record_size;
  if (delivered == 0) Raise(kErrRecordBuffersCorrupt);
  // A scan takes the status byte for whether a slot holds a record; the run
  // is never written, so a damaged slot can say there that it holds none.
  for (uint32_t i = 0; i < delivered; ++i) {
    const std::span<uint8_t> image(scan_run_.data() + size_t{i} * record_size, record_size);
    if (DecodeSlot(image, record_number + i, IsEncrypted())) {
      SetRecordStatus(image, TRecordStatus::Deleted);
    }
  }
  std::fill(scan_run_.begin() + static_cast<ptrdiff_t>(size_t{delivered} * record_size),
            scan_run_.end(), uint8_t{0});
  scan_run_first_ = record_number;
  scan_run_count_ = delivered;
}

// Current record.

void TDataFile::SyncCurrent(TReadDirection direction) {
  const TIndexNavigation& navigation = Navigation();
  if (navigation.CurrentRecordNumber() == 0) return;
  bool changed = false;
  do {
    SetCurrent(nullptr);
    const uint32_t record_number = navigation.CurrentRecordNumber();
    // A change check may have left the index cursor without an entry.
    if (record_number == 0) return;
    if (record_number >= Header().next_record_number) Raise(kErrRecordBuffersCorrupt);
    TRecord* record = FetchInBracket(record_number, TReadAhead::IndexOrder, direction, changed);
    if (!changed) current_ = record;
  } while (changed);
}

void TDataFile::RefindCurrent() { RefindCurrent(Navigation().Bof(), Navigation().Eof()); }

void TDataFile::RefindCurrent(bool bof, bool eof) {
  TIndexNavigation& navigation = Navigation();
  Navigating([&] {
    if (index_file_.InNaturalOrder()) {
      // The record itself, not the index cursor's place: a record write
      // selects other indexes, which leaves that place empty.
      if (current_ != nullptr) {
        navigation.GoToRecordNumber(current_->RecordNumber());
      } else {
        navigation.GoFirst();
      }
      return;
    }
    std::vector<uint8_t> key(index_file_.CurrentKeys().KeySize(), 0);
    if (current_ != nullptr) index_file_.CurrentKeys().BuildKey(current_->Buffer(), key);
    FindKeepingCrack(key, bof, eof);
  });
  SyncCurrent(TReadDirection::Forward);
}

void TDataFile::FindKeepingCrack(std::span<const uint8_t> key, bool bof, bool eof) {
  TIndexNavigation& navigation = Navigation();
  navigation.FindKey(key, true, false);
  if (bof) {
    navigation.Skip(-1);
    if (!navigation.Bof()) navigation.Skip(+1);
  } else if (eof) {
    navigation.Skip(+1);
    if (!navigation.Eof()) navigation.Skip(-1);
  }
}

}  // namespace torvik
