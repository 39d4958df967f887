#include "engine/data/data_file.h"

#include <algorithm>
#include <optional>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/data/table_journal.h"
#include "engine/data/undo_guard.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// A read lock of the index file for the opening of a table, taken through a
// handle of its own (the cursor's index file is not open yet). Every writer
// writes the files inside its write bracket, which holds the index file's
// write lock, so while this lock is held no write is under way. (A
// transaction that holds the data file's write token while its writes wait
// in its caches does not keep the opening out.)
class TOpeningReadLock {
 public:
  TOpeningReadLock(const std::string& data_file_name, bool in_memory) {
    index_.SetFileName(BuildTableFileName(data_file_name, kIndexFileExtension));
    index_.SetInMemory(in_memory);
    index_.SetReadOnly(true);
    index_.Open();
    if (!lock_.Lock()) RaiseEngineError(kErrLockFailure, data_file_name, "", "", "");
  }

 private:
  TFileHandler index_;
  TIndexReadLock lock_{index_};
};

}  // namespace

TDataFile::TDataFile() = default;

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
  files_.SetForceFlush(force);
}

void TDataFile::SetPasswordHandler(std::function<bool()> handler) {
  password_handler_ = std::move(handler);
}

// Opening and closing.

std::string TDataFile::BuildFileName(std::string_view name) const {
  return files_.Data().BuildFileName(name);
}

void TDataFile::ResetState() {
  locks_.Forget();
  transaction_active_ = false;
  transaction_modified_ = false;
  current_ = nullptr;
  store_.Clear();
}

void TDataFile::Open() {
  if (IsOpen()) return;
  ResetState();
  files_.OpenDataFile();
  TUndoGuard close([this] { CloseFiles(); });
  OpenChecked();
  close.Dismiss();
}

void TDataFile::OpenChecked() {
  // The password is asked for before anything is locked: the question may
  // wait for a person.
  files_.CheckLocaleAndPassword(password_handler_);
  {
    // A writer of another cursor extends the files before it rewrites their
    // headers. Holding the index file's read lock while the three files are
    // read keeps such a write from being seen half done (a file length that
    // does not match its header yet).
    std::optional<TOpeningReadLock> opening;
    while (!TakesNoLocks()) {
      opening.emplace(FileName(), InMemory());
      // A change that died while it wrote its caches back left its files
      // half written and its journal free (the writer held both only while
      // it lived). Looked for before the lock, it may still have been
      // alive; under the lock no writer is writing back, so a journal found
      // now is a dead change's, undone before anything is read.
      if (InMemory() || !FindInterruptedChange(FileName())) break;
      opening.reset();
      RollBackInterruptedChange(FileName());
    }
    files_.ReadLayout();
    store_.Reset();
    files_.OpenIndexAndBlobFiles();
  }
  // Natural order walks the view bitmap, which needs building first. The
  // cursor stands before the first record.
  if (IndexFile().InNaturalOrder()) Bracketed([&] { RecomputeRangeBounds(); });
}

void TDataFile::Close() {
  if (!IsOpen()) return;
  // Every lock is released and the files are closed whether or not the
  // write-back succeeds; its failure is reported then.
  class TClosing {
   public:
    explicit TClosing(TDataFile& cursor) : cursor_(cursor) {}
    TClosing(const TClosing&) = delete;
    TClosing& operator=(const TClosing&) = delete;
    ~TClosing() { cursor_.CloseFiles(); }

   private:
    TDataFile& cursor_;
  } closing(*this);
  if (locks_.TableWriteLockHeld()) {
    try {
      EndTransaction();
    } catch (...) {
      // The transaction's changes are dropped whatever fails on the way.
    }
  } else {
    UnpinEverything();
    if (Exclusive() && !ReadOnly()) FlushAll(true, false, false);
  }
}

void TDataFile::CloseFiles() {
  locks_.UnlockAllRecords();
  GiveUpReadBracket();
  locks_.ReleaseWriteBracket();
  locks_.Forget();
  transaction_active_ = false;
  current_ = nullptr;
  files_.Close();
  store_.Clear();
  password_handler_ = nullptr;
}

void TDataFile::SetNewTableLayout(const TDataFileHeader& header,
                                  const TFieldDescriptors& descriptors) {
  files_.SetNewTableLayout(header, descriptors);
}

void TDataFile::CreateNew() {
  files_.CreateNew();
  TUndoGuard close([this] { CloseFiles(); });
  store_.Reset();
  close.Dismiss();
}

void TDataFile::WriteFieldDescriptors() { files_.WriteFieldDescriptors(); }

uint64_t TDataFile::StoredFileSize() { return static_cast<uint64_t>(files_.Data().GetSize()); }

uint32_t TDataFile::ReadStoredBytes(uint64_t offset, std::span<uint8_t> bytes, bool allow_short) {
  TFileHandler& data = files_.Data();
  data.Seek(static_cast<int64_t>(offset), 0);
  return data.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), allow_short);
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
  return files_.HasLayout() ? files_.Header().Locale() : 0;
}

std::span<const TFieldDescriptor> TDataFile::TableFields() const {
  if (!files_.HasLayout()) return {};
  return files_.Layout().StoredDescriptors();
}

// Header.

void TDataFile::ReadHeader() { files_.ReadHeader(); }

void TDataFile::WriteHeader(bool force) { files_.WriteHeader(force); }

bool TDataFile::HeaderChanged() { return files_.HeaderChanged(); }

// Change detection.

TDataFile::TPosition TDataFile::RememberPosition() const {
  const TIndexNavigation& navigation = Navigation();
  TPosition position;
  position.bof = navigation.Bof();
  position.eof = navigation.Eof();
  if (IndexFile().InNaturalOrder()) {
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
    } else if (IndexFile().InNaturalOrder()) {
      navigation.GoToRecordNumber(position.record_number);
    } else {
      std::vector<uint8_t> key = position.key;
      key.resize(IndexFile().CurrentKeys().KeySize(), 0);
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
    TRecordBitmaps& bitmaps = IndexFile().Bitmaps();
    if (bitmaps.BitmapMode()) {
      bitmaps.RebuildBitmaps(Header().next_record_number - 1);
      bitmaps.CombineBitmaps();
    }
  });
}

void TDataFile::DropRecordCache() {
  store_.DropContents();
  current_ = nullptr;
}

void TDataFile::FetchCurrentAgain(uint32_t record_number) {
  if (record_number == 0 || record_number >= Header().next_record_number) return;
  bool changed = false;
  current_ = FetchInBracket(record_number, TReadAhead::None, TReadDirection::Forward, changed);
}

bool TDataFile::CheckForChanges() {
  TIndexFile& index_file = IndexFile();
  bool index_changed = index_file.IsOpen() && index_file.CheckForChanges();
  const bool records_changed = index_changed || HeaderChanged();
  // A change that writes its transaction back moves the data file's change
  // counter first, so a change that died while writing is seen here, before
  // anything but the headers is read.
  const bool rolled_back = records_changed && RollBackDeadChange();
  if (rolled_back) {
    // The headers just read were those of the half-written files.
    if (index_file.IsOpen()) index_file.ReadHeader();
    index_changed = true;
  }
  if (records_changed) {
    // The place to go back to, taken while the pages it stands on are still
    // there (the header checks leave them alone).
    const TPosition position = RememberPosition();
    const uint32_t current_record = current_ != nullptr ? current_->RecordNumber() : 0;
    if (index_changed) {
      index_file.DiscardPages();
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
  if (files_.BlobFileOpen() && rolled_back) {
    files_.Blob()->ReadBlobHeader();
    files_.Blob()->DropBlocks();
    blobs_changed = true;
  } else if (files_.BlobFileOpen() && files_.Blob()->BlobHeaderChanged()) {
    files_.Blob()->DropBlocks();
    blobs_changed = true;
  }
  return records_changed || blobs_changed;
}

bool TDataFile::RollBackDeadChange() {
  if (InMemory()) return false;
  std::optional<TLeftoverJournal> journal = FindInterruptedChange(FileName());
  if (!journal) return false;
  if (locks_.WriteBracketHeld() && !locks_.TableWriteLockHeld()) {
    RollBackTable(*journal, FileName());
    return true;
  }
  // The files are put back under the write bracket's locks, which keep every
  // other user out meanwhile; this cursor's own read locks would keep them
  // from it.
  const bool reading = locks_.ReadBracketHeld();
  if (reading && !GiveUpReadBracket()) Raise(kErrLockFailure);
  {
    locks_.TakeLockedWriteBracket();
    class TGiveBack {
     public:
      explicit TGiveBack(TCursorLocks& locks) : locks_(locks) {}
      TGiveBack(const TGiveBack&) = delete;
      TGiveBack& operator=(const TGiveBack&) = delete;
      ~TGiveBack() { locks_.ReleaseWriteBracket(); }

     private:
      TCursorLocks& locks_;
    } give_back(locks_);
    RollBackTable(*journal, FileName());
  }
  if (reading) locks_.TakeReadBracket();
  return true;
}

// Brackets and locks.

bool TDataFile::BeginRead() {
  if (!locks_.ReadBracketWanted()) return false;
  locks_.TakeReadBracket();
  // A change check that fails must not leave the locks taken.
  TUndoGuard release([this] { GiveUpReadBracket(); });
  const bool changed = CheckForChanges();
  release.Dismiss();
  return changed;
}

void TDataFile::EndRead() {
  if (locks_.BracketUsers() == 0) ReleaseReadBracket();
}

bool TDataFile::GiveUpReadBracket() {
  if (!locks_.ReadBracketHeld()) return true;
  // The scan's run is valid only while the bracket keeps writers out.
  store_.ForgetScanRun();
  return locks_.ReleaseReadBracket();
}

void TDataFile::ReleaseReadBracket() {
  if (!GiveUpReadBracket()) Raise(kErrLockFailure);
}

TDataFile::TBracketUse::TBracketUse(TDataFile& cursor, bool take_now) : count_(cursor) {
  if (take_now) cursor.BeginRead();
}

TDataFile::TBracketUse::~TBracketUse() {
  if (!ended_ && count_.cursor.locks_.BracketUsers() == 1) count_.cursor.GiveUpReadBracket();
}

void TDataFile::TBracketUse::End() {
  ended_ = true;
  if (count_.cursor.locks_.BracketUsers() == 1) count_.cursor.ReleaseReadBracket();
}

void TDataFile::BeginWrite() {
  if (locks_.WriteBracketHeld() || TakesNoLocks()) return;
  // A cursor never waits for the write token holding a read byte: two
  // readers that both go on to write would wait for each other. A read
  // batch takes the bracket again at its next operation.
  ReleaseReadBracket();
  locks_.TakeWriteBracket();
  if (locks_.TableWriteLockHeld()) return;
  // A change check that fails must not leave the locks taken.
  TUndoGuard release([this] { locks_.ReleaseWriteBracket(); });
  CheckForChanges();
  release.Dismiss();
}

void TDataFile::EndWrite() {
  if (!locks_.ReleaseWriteBracket()) Raise(kErrLockFailure);
}

TDataFile::TWriteBracketUse::TWriteBracketUse(TDataFile& cursor) : cursor_(cursor) {
  cursor_.BeginWrite();
}

TDataFile::TWriteBracketUse::~TWriteBracketUse() {
  if (!ended_) cursor_.locks_.ReleaseWriteBracket();
}

void TDataFile::TWriteBracketUse::End() {
  ended_ = true;
  cursor_.EndWrite();
}

bool TDataFile::RecordLocked(uint32_t record_number) const {
  return locks_.RecordLocked(record_number);
}

void TDataFile::LockRecord(uint32_t record_number) {
  if (record_number == 0) {
    if (current_ == nullptr) Raise(kErrRecordLocked);
    record_number = current_->RecordNumber();
  }
  Bracketed([&] {
    if (!strict_change_detection_) BeginRead();
    locks_.LockRecord(record_number);
  });
}

void TDataFile::UnlockRecord(uint32_t record_number) {
  if (locks_.TableWriteLockHeld()) return;
  if (record_number == 0) {
    if (current_ == nullptr) Raise(kErrCannotUnlock);
    record_number = current_->RecordNumber();
  }
  if (!locks_.UnlockRecord(record_number)) Raise(kErrCannotUnlock);
}

void TDataFile::UnlockAllRecords() {
  if (!locks_.UnlockAllRecords()) Raise(kErrCannotUnlock);
}

TDataFile::TRecordLockUse::TRecordLockUse(TDataFile& cursor, uint32_t record_number)
    : cursor_(cursor), record_number_(record_number) {
  cursor_.LockRecord(record_number_);
}

TDataFile::TRecordLockUse::~TRecordLockUse() {
  if (!ended_ && !cursor_.locks_.TableWriteLockHeld()) cursor_.locks_.UnlockRecord(record_number_);
}

void TDataFile::TRecordLockUse::End() {
  ended_ = true;
  cursor_.UnlockRecord(record_number_);
}

void TDataFile::LockTableWrite(const TLockRetries& retries) {
  if (!TakesNoLocks()) {
    // As for the write bracket: no waiting for the token with a read byte
    // held.
    ReleaseReadBracket();
  }
  locks_.TakeTableWriteLock(retries);
  if (!TakesNoLocks()) CheckForChanges();
}

void TDataFile::LockEveryRecord(const TLockRetries& retries) {
  if (locks_.TableWriteLockHeld()) locks_.LockEveryRecord(retries);
}

void TDataFile::UnlockTableWrite() {
  const bool released = locks_.ReleaseTableWriteLock();
  if (TakesNoLocks()) return;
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
  if (record_number == Header().next_record_number) return store_.AppendSlot(record_number);
  if (TRecord* cached = store_.PinCached(record_number)) return cached;
  if (!strict_change_detection_ && BeginRead()) {
    changed = true;
    return nullptr;
  }
  // A slot beyond the file is a damaged reference (a change check above may
  // have moved the end).
  if (record_number > Header().next_record_number) Raise(kErrRecordBuffersCorrupt);
  if (record_number == Header().next_record_number) return store_.AppendSlot(record_number);
  return store_.ReadAndPin(record_number, RunLength(record_number, read_ahead, direction),
                           direction);
}

void TDataFile::UnpinRecord(TRecord* record) {
  if (record != nullptr) record->Unpin();
}

uint32_t TDataFile::RunLength(uint32_t record_number, TReadAhead read_ahead,
                              TReadDirection direction) {
  switch (read_ahead) {
    case TReadAhead::None:
      return 1;
    case TReadAhead::Plain:
      return store_.PlainRunLength(record_number);
    case TReadAhead::IndexOrder: {
      const uint32_t limit = store_.ReadAheadLimit();
      const uint32_t in_order = Navigation().ReadAheadCount(limit, direction);
      const uint32_t slots = direction == TReadDirection::Forward
                                 ? Header().next_record_number - record_number
                                 : record_number;
      return std::clamp<uint32_t>(std::min(in_order, slots), 1, limit);
    }
  }
  return 1;
}

void TDataFile::FlushRecords() { store_.FlushRecords(); }

void TDataFile::FlushAll(bool trim, bool force_header, bool force_index_header) {
  if (ReadOnly()) return;
  // The BLOB blocks go first: a record on disk then never references a
  // chain that is not. A writer that stops before its record is written
  // leaves unreferenced blocks, which a repair frees, instead of a record
  // whose value is lost.
  if (files_.BlobFileOpen()) {
    TBlobFile& blob_file = *files_.Blob();
    blob_file.FlushBlocks();
    blob_file.WriteBlobHeader(force_header);
    if (trim) blob_file.TrimBlocks();
  }
  store_.FlushRecords();
  WriteHeader(force_header);
  if (trim) store_.TrimCache();
  TIndexFile& index_file = IndexFile();
  if (index_file.IsOpen()) {
    index_file.FlushPages();
    index_file.WriteHeader(force_index_header);
    if (trim) index_file.TrimCache();
  }
}

void TDataFile::DiscardCaches(bool trim) {
  DropRecordCache();
  if (trim) store_.TrimCache();
  ReadHeader();
  TIndexFile& index_file = IndexFile();
  if (index_file.IsOpen()) {
    index_file.DiscardPages();
    if (trim) index_file.TrimCache();
    index_file.ReadHeader();
  }
  if (files_.BlobFileOpen()) {
    TBlobFile& blob_file = *files_.Blob();
    blob_file.DropBlocks();
    if (trim) blob_file.TrimBlocks();
    blob_file.ReadBlobHeader();
  }
}

void TDataFile::FlushToDisk() {
  if (ReadOnly() || force_buffer_flush_) return;
  files_.Flush();
}

void TDataFile::UnpinEverything() {
  store_.UnpinAll();
  IndexFile().UnpinAll();
  if (files_.Blob() != nullptr) files_.Blob()->UnpinBlocks();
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
  if (!ReadOnly()) {
    if (const uint8_t* cached = store_.CachedImage(record_number)) return cached;
  }
  if (!store_.InScanRun(record_number)) {
    if (!strict_change_detection_ && BeginRead()) return nullptr;
    store_.ReadScanRun(record_number);
  }
  return store_.ScanRunImage(record_number);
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
    if (IndexFile().InNaturalOrder()) {
      // The record itself, not the index cursor's place: a record write
      // selects other indexes, which leaves that place empty.
      if (current_ != nullptr) {
        navigation.GoToRecordNumber(current_->RecordNumber());
      } else {
        navigation.GoFirst();
      }
      return;
    }
    std::vector<uint8_t> key(IndexFile().CurrentKeys().KeySize(), 0);
    if (current_ != nullptr) IndexFile().CurrentKeys().BuildKey(current_->Buffer(), key);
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
