#include "engine/data/bulk_delete.h"

#include <span>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/record_pin.h"
#include "engine/index/index_builder.h"

namespace torvik {

TBulkDeleter::TBulkDeleter(TDataFile& table, size_t kept_image_bytes)
    : table_(table),
      active_index_(table.IndexFile().CurrentIndex()),
      kept_image_bytes_(kept_image_bytes) {
  if (table.ReadOnly()) table.Raise(kErrAccessDenied);
  // Nobody else may write meanwhile: the table is the cursor's alone, or a
  // transaction holds its write lock (and then keeps every change in the
  // caches until it is committed).
  if (table.TransactionActive() ? !table.TableWriteLockHeld() : !table.Exclusive()) {
    table.Raise(table.TransactionActive() ? kErrFileInUse : kErrExclusiveRequired);
  }
  // The current record would stay pinned while the deleted records, all of
  // them modified, pile up in the record cache around it; Finish finds the
  // place again.
  table.SetCurrent(nullptr);
}

void TBulkDeleter::RequireDeleting() const {
  if (finished_) table_.Raise(kErrFileInUse);
}

void TBulkDeleter::Delete(uint32_t record_number) {
  RequireDeleting();
  if (record_number == 0 || record_number >= table_.Header().next_record_number) {
    table_.Raise(kErrRecordNotFound);
  }
  bool changed = false;
  // Nobody else writes: the cursor meets no change by others.
  const TRecordPin record(
      table_.FetchRecord(record_number, TReadAhead::Plain, TReadDirection::Forward, changed));
  if (!record) table_.Raise(kErrRecordBuffersCorrupt);
  const std::span<const uint8_t> image = record->Buffer().first(table_.StoredRecordSize());
  if (RecordStatusByte(image) != static_cast<uint8_t>(TRecordStatus::Live) || record->Damaged()) {
    table_.Raise(kErrRecordNotFound);
  }
  numbers_.push_back(record_number);
  images_.insert(images_.end(), image.begin(), image.end());
  table_.IndexFile().DecRecordCount();
  table_.FreeSlot(*record);
  table_.transaction_modified_ = true;
  ++deleted_count_;
  if (images_.size() >= kept_image_bytes_) RemoveKeys();
}

void TBulkDeleter::RemoveKeys() {
  if (numbers_.empty()) return;
  TIndexFile& file = table_.IndexFile();
  const size_t size = table_.StoredRecordSize();
  const TRecordSource images = [&](const TRecordVisitor& visit) {
    for (size_t i = 0; i < numbers_.size(); ++i) {
      visit(numbers_[i], std::span<const uint8_t>(images_.data() + i * size, size));
    }
  };
  std::vector<uint8_t> indexes = table_.IndexesToMaintain();
  const bool sys_deleted = table_.HasPrimaryIndex();
  if (sys_deleted) indexes.push_back(kSysDeletedIndex);
  std::vector<const TKeyLayout*> layouts;
  for (const uint8_t index : indexes) layouts.push_back(file.KeysOf(index));
  const std::vector<TIndexKeys> keys =
      TIndexKeys::CollectAll(layouts, images, file.FileName(), numbers_.size());
  for (const TIndexKeys& index_keys : keys) {
    file.SelectIndex(index_keys.IndexNumber());
    for (size_t position = 0; position < index_keys.Count(); ++position) {
      file.DeleteKey(index_keys.Key(position));
    }
  }
  if (sys_deleted) {
    // Each record's entry comes back as the entry of a deleted slot.
    for (size_t i = 0; i < numbers_.size(); ++i) {
      SetRecordStatus(std::span<uint8_t>(images_.data() + i * size, size), TRecordStatus::Deleted);
    }
    const TIndexKeys deleted =
        TIndexKeys::Collect(*file.KeysOf(kSysDeletedIndex), images, file.FileName());
    file.SelectIndex(kSysDeletedIndex);
    for (size_t position = 0; position < deleted.Count(); ++position) {
      file.InsertKey(deleted.Key(position), deleted.RecordNumber(position));
    }
  }
  numbers_.clear();
  images_.clear();
}

void TBulkDeleter::Finish() {
  RequireDeleting();
  finished_ = true;
  RemoveKeys();
  table_.IndexFile().SelectIndex(active_index_);
  // Only what changed: a delete of no record leaves the files as they were.
  // A transaction's commit writes it back.
  if (!table_.TransactionActive()) table_.FlushAll(true, false, false);
  table_.RecomputeRangeBounds();
  table_.First();
}

}  // namespace torvik
