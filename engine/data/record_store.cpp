#include "engine/data/record_store.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"

namespace torvik {

namespace {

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

void TRecordStore::Raise(uint16_t code) const {
  RaiseEngineError(code, files_.Data().FileName(), "", "", "");
}

void TRecordStore::Reset() {
  cache_.Reset(files_.Layout().RecordBufferSize());
  read_ahead_limit_ = std::max<uint32_t>(1, kRecordReadBytes / StoredRecordSize());
  ForgetScanRun();
}

void TRecordStore::Clear() {
  cache_.Clear();
  ForgetScanRun();
}

TRecord* TRecordStore::AppendSlot(uint32_t record_number) {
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
  TDataFileHeader& header = files_.Header();
  header.next_record_number = record_number + 1;
  header.modified = true;
  return &entry;
}

uint32_t TRecordStore::PlainRunLength(uint32_t record_number) const {
  return std::min(read_ahead_limit_, files_.Header().next_record_number - record_number);
}

TRecord* TRecordStore::ReadAndPin(uint32_t record_number, uint32_t count,
                                  TReadDirection direction) {
  ReadRun(record_number, count, direction);
  TRecord* entry = cache_.Find(record_number);
  if (entry == nullptr) Raise(kErrRecordBuffersCorrupt);
  return Pin(*entry);
}

void TRecordStore::ReadRun(uint32_t record_number, uint32_t count, TReadDirection direction) {
  const bool forward = direction == TReadDirection::Forward;
  const uint32_t first = forward ? record_number : record_number - count + 1;
  const uint32_t record_size = StoredRecordSize();
  // The entries that already hold records of the run, by slot. Marked
  // entries are never reused, so they stay where they are while the run is
  // placed; only they carry marks, and the marks are taken off again however
  // the read ends (walking the whole cache for it would cost more than the
  // read itself).
  run_entries_.assign(count, nullptr);
  class TMarks {
   public:
    explicit TMarks(std::vector<TRecord*>& entries) : entries_(entries) {}
    TMarks(const TMarks&) = delete;
    TMarks& operator=(const TMarks&) = delete;
    ~TMarks() {
      for (TRecord* entry : entries_) {
        if (entry != nullptr) entry->SetMarked(false);
      }
    }

   private:
    std::vector<TRecord*>& entries_;
  } marks(run_entries_);
  for (uint32_t slot = first; slot < first + count; ++slot) {
    if (TRecord* entry = cache_.Peek(slot)) {
      entry->SetMarked(true);
      run_entries_[slot - first] = entry;
    }
  }
  // The buffer is kept between reads: a read from the disk is made for
  // every record that is not cached. Bytes beyond what a read delivers are
  // never looked at.
  EngineRealloc(run_buffer_, size_t{count} * record_size);
  EngineBlock& run = run_buffer_;
  TFileHandler& data = files_.Data();
  data.Seek(static_cast<int64_t>(files_.Header().RecordSlotOffset(first)), 0);
  const uint32_t bytes =
      data.Read(run.data(), static_cast<uint32_t>(run.size()), ShortReadAllowed());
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
}

void TRecordStore::FillEntry(TRecord& entry, uint32_t record_number, const uint8_t* image) {
  const std::span<uint8_t> buffer = entry.Buffer();
  const std::span<uint8_t> stored = buffer.first(StoredRecordSize());
  std::copy_n(image, stored.size(), stored.begin());
  // The rest of the buffer (the calculated fields) starts blank.
  std::fill(buffer.begin() + stored.size(), buffer.end(), uint8_t{0});
  cache_.AssignRecordNumber(entry, record_number);
  entry.SetDamaged(DecodeSlot(stored, record_number, Encrypted()));
  entry.SetModified(false);
  entry.SetCalculated(false);
}

TRecord& TRecordStore::TakeFreeEntry() {
  const bool in_transaction = locks_.TableWriteLockHeld();
  TRecord* entry = cache_.ObtainEmpty(false);
  if (entry == nullptr && !in_transaction) {
    FlushRecords();
    entry = cache_.ObtainEmpty(false);
  }
  // A transaction keeps its changes in memory: the cache grows instead.
  if (entry == nullptr && in_transaction) entry = cache_.ObtainEmpty(true);
  if (entry == nullptr) Raise(kErrRecordBuffersCorrupt);
  return *entry;
}

void TRecordStore::FlushRecords() {
  const std::vector<TRecord*> entries = cache_.CollectFlushable();
  if (!entries.empty()) ForgetScanRun();
  const uint32_t record_size = StoredRecordSize();
  TFileHandler& data = files_.Data();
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
      if (Encrypted()) ScrambleRecordImage(image);
    }
    data.Seek(
        static_cast<int64_t>(files_.Header().RecordSlotOffset(entries[first]->RecordNumber())), 0);
    data.Write(run.data(), static_cast<uint32_t>(run.size()));
    for (size_t i = first; i < end; ++i) entries[i]->SetModified(false);
    first = end;
  }
}

void TRecordStore::DropContents() {
  cache_.DropContents();
  ForgetScanRun();
}

const uint8_t* TRecordStore::CachedImage(uint32_t record_number) {
  // A damaged slot is read from the file, where the scan sees it as no
  // record.
  TRecord* cached = cache_.Peek(record_number);
  return cached != nullptr && !cached->Damaged() ? cached->Buffer().data() : nullptr;
}

const uint8_t* TRecordStore::ScanRunImage(uint32_t record_number) const {
  return scan_run_.data() + size_t{record_number - scan_run_first_} * StoredRecordSize();
}

void TRecordStore::ReadScanRun(uint32_t record_number) {
  ForgetScanRun();
  const uint32_t record_size = StoredRecordSize();
  const uint32_t count = PlainRunLength(record_number);
  // Images are handed out at the record buffer size, which is the stored
  // record size in every file the cursor opens; the tail keeps the last one
  // within the buffer whatever it is.
  const size_t bytes = size_t{count} * record_size;
  EngineRealloc(scan_run_, bytes + (files_.Layout().RecordBufferSize() - record_size));
  TFileHandler& data = files_.Data();
  data.Seek(static_cast<int64_t>(files_.Header().RecordSlotOffset(record_number)), 0);
  // Slots appended since the last flush are in the cache, which the caller
  // asked first; a short read is possible only while nobody else writes.
  const uint32_t delivered =
      data.Read(scan_run_.data(), static_cast<uint32_t>(bytes), ShortReadAllowed()) / record_size;
  if (delivered == 0) Raise(kErrRecordBuffersCorrupt);
  // A scan takes the status byte for whether a slot holds a record; the run
  // is never written, so a damaged slot can say there that it holds none.
  for (uint32_t i = 0; i < delivered; ++i) {
    const std::span<uint8_t> image(scan_run_.data() + size_t{i} * record_size, record_size);
    if (DecodeSlot(image, record_number + i, Encrypted())) {
      SetRecordStatus(image, TRecordStatus::Deleted);
    }
  }
  std::fill(scan_run_.begin() + static_cast<ptrdiff_t>(size_t{delivered} * record_size),
            scan_run_.end(), uint8_t{0});
  scan_run_first_ = record_number;
  scan_run_count_ = delivered;
}

}  // namespace torvik
