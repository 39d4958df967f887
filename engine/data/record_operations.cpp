// The cursor's operations on record contents: field access, new records and
// their checks, inserting, modifying and deleting records with every index
// and BLOB value they carry, and transactions.
#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/locale_settings.h"
#include "engine/base/rollback_journal.h"
#include "engine/data/data_file.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/field_value_texts.h"
#include "engine/data/record_pin.h"
#include "engine/data/undo_guard.h"
#include "engine/index/keys.h"

namespace torvik {

namespace {

// The "Sys Deleted" key of a record with the status and record ID.
std::array<uint8_t, kSysDeletedKeySize> SysDeletedKey(TRecordStatus status, int32_t record_id) {
  std::array<uint8_t, kRecordPrefixSize> prefix{};
  SetRecordStatus(prefix, status);
  SetRecordId(prefix, record_id);
  std::array<uint8_t, kSysDeletedKeySize> key{};
  BuildDeletedKey(prefix, key);
  return key;
}

// Copies the record's fields (everything after the record prefix).
void CopyFields(std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (from.size() < to.size()) RaiseEngineError(kErrRecordBuffersCorrupt, "", "", "", "");
  std::copy(from.begin() + kRecordPrefixSize, from.begin() + to.size(),
            to.begin() + kRecordPrefixSize);
}

}  // namespace

// Fields.

bool TDataFile::GetField(TFieldList which, uint16_t field_number, uint8_t* destination,
                         std::span<const uint8_t> record) const {
  return GetFieldValue(GetFieldDesc(which, field_number), record, destination, files_.Blob());
}

void TDataFile::PutField(TFieldList which, uint16_t field_number, bool internal,
                         const uint8_t* source, std::span<uint8_t> record) const {
  const TFieldDescriptor& field = GetFieldDesc(which, field_number);
  // Calculated fields are the engine's to fill. Nothing compiles their
  // expressions, so they keep zero values and nothing is recomputed here.
  if (field.IsCalculated() && !internal) return;
  PutFieldValue(field, record, source, files_.Blob());
}

void TDataFile::InitRecord(std::span<uint8_t> record) const {
  std::fill(record.begin(), record.end(), uint8_t{0});
  if (!files_.Layout().HasDefaults()) return;
  const TDataFileHeader& header = Header();
  const TableFormatSettingsGuard settings(header.language_id, header.sort_id);
  const TFieldDescriptors& fields = FieldList();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].default_text.empty()) continue;
    const EngineBlock value = DefaultValueBytes(fields[i], fields[i].default_text);
    PutField(TFieldList::FieldList, static_cast<uint16_t>(i + 1), false, value.data(), record);
  }
}

void TDataFile::CheckRecord(std::span<const uint8_t> record) const {
  if (!files_.Layout().HasChecks()) return;
  const TDataFileHeader& header = Header();
  const TableFormatSettingsGuard settings(header.language_id, header.sort_id);
  const TLimitLocale locale{header.language_id, header.sort_id};
  // The field list's descriptors locate every field, calculated ones too.
  for (const TFieldDescriptor& field : FieldList()) {
    EngineBlock value = EngineAlloc(field.data_size);
    const bool is_null = GetFieldValue(field, record, value.data(), files_.Blob());
    if (field.required && is_null) Raise(kErrValueRequired, field.name);
    // The limits apply to a null field too, whose value bytes are zero.
    if (!field.minimum_text.empty() &&
        CompareWithLimit(field, value.data(), field.minimum_text, locale) < 0) {
      Raise(kErrBelowMinimum, field.name);
    }
    if (!field.maximum_text.empty() &&
        CompareWithLimit(field, value.data(), field.maximum_text, locale) > 0) {
      Raise(kErrAboveMaximum, field.name);
    }
  }
}

// The common steps of record writes.

template <typename OwnSteps>
void TDataFile::RunRecordWrite(OwnSteps&& own_steps) {
  if (ReadOnly()) Raise(kErrAccessDenied);
  if (transaction_active_ && !locks_.TableWriteLockHeld()) PrepareFirstWrite();
  TWriteBracketUse bracket(*this);
  own_steps();
  bracket.End();
}

template <typename Steps>
void TDataFile::KeepingActiveIndex(bool tell_index, TIndexNotice notice, uint32_t record_number,
                                   Steps&& steps) {
  const uint8_t active_index = IndexFile().CurrentIndex();
  // Selecting the other indexes empties the index cursor's place; whether it
  // stood at an end is kept from before.
  const bool bof = Navigation().Bof();
  const bool eof = Navigation().Eof();
  const auto restore = [&] {
    IndexFile().SelectIndex(active_index);
    if (tell_index) TellIndexFile(notice, record_number);
    RefindCurrent(bof, eof);
  };
  TUndoGuard restore_after_failure(restore);
  steps();
  restore_after_failure.Dismiss();
  restore();
}

void TDataFile::TellIndexFile(TIndexNotice notice, uint32_t record_number) {
  Navigating([&] { Navigation().ComputeRangeBounds(); });
  TRecordBitmaps& bitmaps = IndexFile().Bitmaps();
  if (!bitmaps.BitmapMode()) return;
  if (notice == TIndexNotice::Deleted) {
    bitmaps.RecordDeleted(record_number);
  } else if (current_ != nullptr) {
    bitmaps.RecordChanged(current_->RecordNumber(), current_->Buffer(),
                          Header().next_record_number - 1);
    bitmaps.CombineRecord(current_->RecordNumber());
  }
}

template <typename WriteBack>
void TDataFile::UnpinnedForWriteBack(WriteBack&& write_back) {
  // Unpinning every page takes the index cursor's page from it; it is put
  // back where it stood afterwards.
  const TPosition position = RememberPosition();
  const auto put_back = [&] {
    PinCurrentAgain();
    RestorePosition(position);
  };
  UnpinEverything();
  TUndoGuard put_back_after_failure(put_back);
  write_back();
  put_back_after_failure.Dismiss();
  put_back();
}

void TDataFile::FinishRecordWrite(bool key_changed) {
  transaction_modified_ = true;
  UnpinnedForWriteBack([&] {
    // Writing back forces the data and BLOB headers so that their change
    // counters tell other users about the write.
    if (SharedMode()) FlushAll(false, true, key_changed);
  });
}

void TDataFile::PrepareFirstWrite() {
  if (ReadOnly()) return;
  UnpinnedForWriteBack([&] {
    if (Exclusive()) {
      FlushAll(false, true, true);
      FlushToDisk();
    }
  });
  LockTableWrite();
}

std::vector<uint8_t> TDataFile::IndexesToMaintain() const {
  std::vector<uint8_t> indexes;
  if (HasPrimaryIndex()) indexes.push_back(kPrimaryIndex);
  for (uint8_t i = kFirstSecondaryIndex; i <= IndexFile().SecondaryIndexCount(); ++i) {
    indexes.push_back(i);
  }
  return indexes;
}

std::vector<uint8_t> TDataFile::SelectAndBuildKey(uint8_t index_number,
                                                  std::span<const uint8_t> record) {
  IndexFile().SelectIndex(index_number);
  const TKeyLayout& keys = IndexFile().CurrentKeys();
  std::vector<uint8_t> key(keys.KeySize());
  keys.BuildKey(record, key);
  return key;
}

int32_t TDataFile::NextRecordId() const {
  const int32_t last = Header().last_record_id;
  return last == INT32_MAX ? 1 : last + 1;
}

TRecord& TDataFile::RequireCurrent() const {
  if (current_ == nullptr) Raise(kErrRecordLocked);
  return *current_;
}

TRecord& TDataFile::TakeSlot(uint32_t record_number, int32_t record_id) {
  TDataFileHeader& header = files_.Header();
  const auto new_key = SysDeletedKey(TRecordStatus::Live, record_id);
  bool changed = false;
  if (record_number == header.first_free_record) {
    TRecordPin deleted(
        FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed));
    // The free chain may lead only through deleted slots.
    if (!deleted ||
        RecordStatusByte(deleted->Buffer()) != static_cast<uint8_t>(TRecordStatus::Deleted)) {
      Raise(kErrRecordBuffersCorrupt);
    }
    header.first_free_record = RecordLink(deleted->Buffer());
    header.modified = true;
    if (HasPrimaryIndex()) {
      std::array<uint8_t, kSysDeletedKeySize> old_key{};
      BuildDeletedKey(deleted->Buffer(), old_key);
      IndexFile().SelectIndex(kSysDeletedIndex);
      IndexFile().ReplaceKey(old_key.data(), new_key.data(), record_number);
    }
    return *deleted.Release();
  }
  TRecordPin fresh(FetchRecord(record_number, TReadAhead::None, TReadDirection::Forward, changed));
  if (!fresh) Raise(kErrRecordBuffersCorrupt);
  if (HasPrimaryIndex()) {
    IndexFile().SelectIndex(kSysDeletedIndex);
    IndexFile().InsertKey(new_key.data(), record_number);
  }
  return *fresh.Release();
}

// Record writes.

void TDataFile::AppendRecord(std::span<uint8_t> record) {
  RunRecordWrite([&] {
    const TDataFileHeader& header = Header();
    // Only a table with a primary index reuses deleted slots.
    const uint32_t record_number = HasPrimaryIndex() && header.first_free_record != 0
                                       ? header.first_free_record
                                       : header.next_record_number;
    TRecordLockUse lock(*this, record_number);
    CheckRecord(record);
    KeepingActiveIndex(true, TIndexNotice::Changed, record_number, [&] {
      // Keys that carry the record ID are built with the new one.
      const int32_t record_id = NextRecordId();
      SetRecordId(record, record_id);
      const std::vector<uint8_t> indexes = IndexesToMaintain();
      std::vector<std::vector<uint8_t>> keys;
      for (const uint8_t index : indexes) {
        keys.push_back(SelectAndBuildKey(index, record));
        IndexFile().CheckUnique(keys.back().data());
      }
      for (size_t i = 0; i < indexes.size(); ++i) {
        IndexFile().SelectIndex(indexes[i]);
        IndexFile().InsertKey(keys[i].data(), record_number);
      }
      TRecord& slot = TakeSlot(record_number, record_id);
      const std::span<uint8_t> buffer = slot.Buffer();
      std::fill(buffer.begin(), buffer.end(), uint8_t{0});
      files_.Header().last_record_id = record_id;
      files_.Header().modified = true;
      SetRecordId(buffer, record_id);
      SetRecordLink(buffer, record_number);
      CopyFields(record, buffer);
      slot.SetModified(true);
      IndexFile().IncRecordCount();
      if (BlobFields() != nullptr)
        BlobFields()->SaveRecordValues(FieldList(), record_number, buffer);
      SetCurrent(&slot);
    });
    FinishRecordWrite(true);
    lock.End();
  });
}

void TDataFile::ModifyRecord(std::span<uint8_t> record, bool unlock, bool tell_index) {
  RunRecordWrite([&] {
    CheckRecord(record);
    TRecord& current = RequireCurrent();
    const uint32_t record_number = current.RecordNumber();
    SetRecordId(record, RecordId(current.Buffer()));
    bool key_changed = false;
    KeepingActiveIndex(tell_index, TIndexNotice::Changed, record_number, [&] {
      struct TKeyChange {
        uint8_t index;
        std::vector<uint8_t> old_key;
        std::vector<uint8_t> new_key;
      };
      std::vector<TKeyChange> changes;
      for (const uint8_t index : IndexesToMaintain()) {
        std::vector<uint8_t> new_key = SelectAndBuildKey(index, record);
        std::vector<uint8_t> old_key = SelectAndBuildKey(index, current.Buffer());
        if (new_key == old_key) continue;
        IndexFile().CheckUnique(new_key.data());
        changes.push_back({index, std::move(old_key), std::move(new_key)});
      }
      for (const TKeyChange& change : changes) {
        IndexFile().SelectIndex(change.index);
        IndexFile().ReplaceKey(change.old_key.data(), change.new_key.data(), record_number);
        key_changed = true;
      }
      CopyFields(record, current.Buffer());
      current.SetModified(true);
      if (BlobFields() != nullptr) {
        BlobFields()->SaveRecordValues(FieldList(), record_number, current.Buffer());
      }
    });
    FinishRecordWrite(key_changed);
    if (unlock) UnlockRecord(record_number);
  });
}

void TDataFile::DeleteRecord(bool tell_index) {
  RunRecordWrite([&] {
    TRecord& current = RequireCurrent();
    const uint32_t record_number = current.RecordNumber();
    TRecordLockUse lock(*this, record_number);
    KeepingActiveIndex(tell_index, TIndexNotice::Deleted, record_number, [&] {
      for (const uint8_t index : IndexesToMaintain()) {
        IndexFile().DeleteKey(SelectAndBuildKey(index, current.Buffer()).data());
      }
      const int32_t record_id = RecordId(current.Buffer());
      if (HasPrimaryIndex()) {
        IndexFile().SelectIndex(kSysDeletedIndex);
        IndexFile().ReplaceKey(SysDeletedKey(TRecordStatus::Live, record_id).data(),
                               SysDeletedKey(TRecordStatus::Deleted, record_id).data(),
                               record_number);
      }
      IndexFile().DecRecordCount();
      FreeSlot(current);
    });
    FinishRecordWrite(true);
    lock.End();
  });
}

void TDataFile::FreeSlot(TRecord& record) {
  const uint32_t record_number = record.RecordNumber();
  // The chains of the record's BLOB fields are freed and the fields left 0.
  if (BlobFields() != nullptr) {
    BlobFields()->FreeRecordValues(StoredDescriptors(), record_number, record.Buffer());
  }
  TDataFileHeader& header = files_.Header();
  SetRecordStatus(record.Buffer(), TRecordStatus::Deleted);
  SetRecordLink(record.Buffer(), HasPrimaryIndex() ? header.first_free_record : 0);
  header.first_free_record = record_number;
  header.modified = true;
  record.SetModified(true);
}

// Transactions.

void TDataFile::StartTransaction() {
  if (ReadOnly() || transaction_active_) return;
  transaction_active_ = true;
  transaction_modified_ = false;
  locks_.ForgetTableWriteLock();
}

void TDataFile::EndTransaction() {
  if (ReadOnly() || !transaction_active_) return;
  transaction_active_ = false;
  const auto leave = [&] {
    transaction_modified_ = false;
    UnlockTableWrite();
  };
  TUndoGuard leave_after_failure(leave);
  if (transaction_modified_) {
    const TPosition position = RememberPosition();
    // Every record, page and block written in the transaction is dropped.
    DiscardCaches(true);
    RecomputeRangeBounds();
    GoBackTo(position);
  }
  leave_after_failure.Dismiss();
  leave();
}

void TDataFile::CommitTransaction(TRollbackJournal& journal) {
  if (ReadOnly() || !transaction_active_) return;
  if (!transaction_modified_) {
    EndTransaction();
    journal.Commit();
    return;
  }
  // The write bracket of the write-back: with the table write lock held, the
  // index and BLOB write locks, which wait for the readers to leave and keep
  // new ones out until the journal is committed.
  ReleaseReadBracket();
  locks_.TakeLockedWriteBracket();
  {
    // A failure on the way puts the files back while the bracket still
    // keeps the other users out, then gives the bracket up and drops the
    // transaction's writes as an ending transaction does.
    TUndoGuard undo([&] {
      try {
        journal.RollBack();
      } catch (const ETorvikEngineError&) {
        // The journal stays: the next user of the table rolls it back.
      }
      locks_.ReleaseWriteBracket();
      EndTransaction();
    });
    UnpinnedForWriteBack([&] {
      // The data file's header goes first: its moved change counter makes a
      // user who meets the files half written (their writer died) look for
      // the journal and roll it back before reading anything else.
      WriteHeader(true);
      FlushAll(true, true, true);
    });
    journal.Commit();
    undo.Dismiss();
  }
  EndWrite();
  transaction_active_ = false;
  transaction_modified_ = false;
  UnlockTableWrite();
}

// BLOB fields.

const TFieldDescriptor* TDataFile::BlobField(TFieldList which, uint16_t field_number) const {
  const TFieldDescriptor& field = GetFieldDesc(which, field_number);
  if (field.type_code != eftBlob || files_.BlobFields() == nullptr) return nullptr;
  return &field;
}

int TDataFile::OpenBlob(TFieldList which, uint16_t field_number, int mode,
                        std::span<uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return Bracketed([&] { return BlobFields()->OpenBlob(*field, mode, record); });
}

int TDataFile::FreeBlob(TFieldList which, uint16_t field_number, std::span<uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return BlobFields()->FreeBlob(*field, record);
}

int TDataFile::ReadBlob(TFieldList which, uint16_t field_number, uint32_t& read_count,
                        uint32_t count, uint8_t* destination, uint32_t position,
                        std::span<const uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return BlobFields()->ReadBlob(*field, read_count, count, destination, position, record);
}

int TDataFile::WriteBlob(TFieldList which, uint16_t field_number, uint32_t count,
                         const uint8_t* source, uint32_t position, std::span<uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return BlobFields()->WriteBlob(*field, count, source, position, record);
}

int TDataFile::TruncateBlob(TFieldList which, uint16_t field_number, uint32_t length,
                            std::span<uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return BlobFields()->TruncateBlob(*field, length, record);
}

int TDataFile::GetBlobSize(TFieldList which, uint16_t field_number, uint32_t& length,
                           std::span<const uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  if (field == nullptr) return kErrInvalidBlobField;
  return BlobFields()->GetBlobSize(*field, length, record);
}

bool TDataFile::IsBlobOpen(TFieldList which, uint16_t field_number,
                           std::span<const uint8_t> record) {
  const TFieldDescriptor* field = BlobField(which, field_number);
  return field != nullptr && BlobFields()->IsBlobOpen(*field, record);
}

}  // namespace torvik
