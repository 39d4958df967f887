// The record slots of an open table as the cursor reads and writes them: the
// record cache, the runs of consecutive slots read from the data file into
// it, new slots at the end, the write-back of modified records, and the runs
// a scan reads past the cache.
//
// The store reads and writes the data file and knows nothing of locks beyond
// whether the cursor holds the table write lock; the cursor takes the read
// bracket before it asks for a disk read, and decides how many records a run
// brings in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/data/cursor_locks.h"
#include "engine/data/record_cache.h"
#include "engine/data/table_files.h"
#include "engine/index/index_navigation.h"

namespace torvik {

// Most bytes one disk read of consecutive records brings in.
constexpr uint32_t kRecordReadBytes = 32767;

// The direction in which records are read ahead: the direction the cursor
// moves through the active index.
using TReadDirection = TStepDirection;

class TRecordStore {
 public:
  TRecordStore(TTableFiles& files, const TCursorLocks& locks) : files_(files), locks_(locks) {}
  TRecordStore(const TRecordStore&) = delete;
  TRecordStore& operator=(const TRecordStore&) = delete;

  // Sizes the cache and the read-ahead for the open table's records.
  void Reset();
  // Frees every entry.
  void Clear();

  const TRecordCache& Cache() const { return cache_; }
  void TrimCache() { cache_.Trim(); }
  // The most records one disk read brings in.
  uint32_t ReadAheadLimit() const { return read_ahead_limit_; }

  // The cached record, pinned; null when not cached. 8962 for a record
  // pinned 64 times already.
  TRecord* PinCached(uint32_t record_number) {
    TRecord* cached = cache_.Find(record_number);
    return cached != nullptr ? Pin(*cached) : nullptr;
  }
  // The new slot at the end, pinned: the next record number (9479 beyond
  // record 99,999,999 or 2,000,000,000 bytes of records).
  TRecord* AppendSlot(uint32_t record_number);
  // Reads count records in one read, forward from the record or backward to
  // it, and gives the record's entry pinned; 8962 when the read did not
  // deliver it. A record already cached keeps its entry, which is refilled
  // only when neither modified nor pinned.
  TRecord* ReadAndPin(uint32_t record_number, uint32_t count, TReadDirection direction);
  // The records from this one to the end of the file, at most the
  // read-ahead limit.
  uint32_t PlainRunLength(uint32_t record_number) const;

  // Writes the modified, unpinned records, one write per run of consecutive
  // slots.
  void FlushRecords();
  // Empties every entry without writing (modified records are lost).
  void DropContents();
  void UnpinAll() { cache_.UnpinAll(); }

  // The runs a scan reads past the cache (FetchRecordForScan): records
  // scan_run_first_ .. scan_run_first_ + scan_run_count_ - 1, valid while
  // the read bracket (or exclusive use) lasts and the cursor writes no
  // record.
  // The image of a record the cache holds; null when it holds none or a
  // damaged slot.
  const uint8_t* CachedImage(uint32_t record_number);
  bool InScanRun(uint32_t record_number) const {
    return record_number >= scan_run_first_ && record_number - scan_run_first_ < scan_run_count_;
  }
  // The image of a record of the run read last.
  const uint8_t* ScanRunImage(uint32_t record_number) const;
  // The run from the file that starts at the record (plain read-ahead),
  // decoded as cache entries are filled.
  void ReadScanRun(uint32_t record_number);
  // Forgets the run: the file may change under it, or the cache took over.
  void ForgetScanRun() { scan_run_count_ = 0; }

 private:
  [[noreturn]] void Raise(uint16_t code) const;
  uint16_t StoredRecordSize() const { return files_.Header().record_size; }
  bool Encrypted() const { return files_.Header().IsEncrypted(); }
  // Slots appended since the last flush exist only in the cache, which is
  // possible only while nobody else can write the file: a short read is
  // accepted then.
  bool ShortReadAllowed() const { return files_.Data().Exclusive() || locks_.TableWriteLockHeld(); }
  TRecord* Pin(TRecord& entry) {
    if (entry.PinCount() >= kMaxRecordPins) Raise(kErrRecordBuffersCorrupt);
    entry.Pin();
    return &entry;
  }
  void ReadRun(uint32_t record_number, uint32_t count, TReadDirection direction);
  void FillEntry(TRecord& entry, uint32_t record_number, const uint8_t* image);
  TRecord& TakeFreeEntry();

  TTableFiles& files_;
  const TCursorLocks& locks_;
  TRecordCache cache_;
  uint32_t read_ahead_limit_ = 1;
  // Where ReadRun reads a run of records from the disk.
  EngineBlock run_buffer_;
  // The cached entries of the run ReadRun is placing, by slot (null where
  // the slot is not cached); kept between reads like the buffer.
  std::vector<TRecord*> run_entries_;
  // The scan's run, one stored record size apart.
  EngineBlock scan_run_;
  uint32_t scan_run_first_ = 0;
  uint32_t scan_run_count_ = 0;
};

}  // namespace torvik
