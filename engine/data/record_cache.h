// The cursor's cache of record buffers.
//
// Entries are kept most recently used first. An entry holds one record slot
// (record number above 0) or nothing (0); the same slot is never held twice.
// Pinned entries are in use and are never emptied for reuse, modified entries
// must be written first, and marked entries take part in a disk read under
// way. A damaged entry holds a slot that is no record. The cache holds no
// file: the cursor reads and writes the records.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/data/record_number_map.h"

namespace torvik {

// Most users one cached record may have at a time.
constexpr uint16_t kMaxRecordPins = 64;
// Record buffers the cache holds: about 128 KB, at most 65535 entries.
constexpr uint32_t kRecordCacheBytes = 131070;
constexpr uint32_t kMaxRecordCacheEntries = 65535;
// Entries added at a time while a transaction keeps its changes in memory.
constexpr uint32_t kRecordCacheGrowth = 1024;

// The capacity for records buffers of the size.
constexpr uint32_t RecordCacheCapacity(uint32_t buffer_size) {
  const uint32_t fitting = kRecordCacheBytes / buffer_size;
  return fitting < kMaxRecordCacheEntries ? fitting : kMaxRecordCacheEntries;
}

class TRecordCache;

// One cache entry.
class TRecord {
 public:
  // An entry of the owner (null: of no cache), which then keeps track of its
  // pins and of its return to unmodified.
  explicit TRecord(uint32_t buffer_size, TRecordCache* owner = nullptr)
      : buffer_(EngineAlloc(buffer_size)), owner_(owner) {}

  uint32_t RecordNumber() const { return record_number_; }
  std::span<uint8_t> Buffer() { return buffer_; }
  std::span<const uint8_t> Buffer() const { return buffer_; }

  bool Modified() const { return modified_; }
  void SetModified(bool modified);
  uint16_t PinCount() const { return pin_count_; }
  void Pin();
  // Never below 0.
  void Unpin() {
    if (pin_count_ > 0) --pin_count_;
  }
  // The slot's status byte says live, but the slot names another as its own
  // (a page of zeros names 0): it is damaged, not a record. Found when the
  // entry is filled, before the record number is stored in the buffer;
  // every walk over records passes it by. A modified entry is a record
  // again: it is written with its own number.
  bool Damaged() const { return damaged_; }
  void SetDamaged(bool damaged) { damaged_ = damaged; }
  bool Marked() const { return run_mark_; }
  void SetMarked(bool marked) { run_mark_ = marked; }
  // The calculated fields of the buffer have been computed since it was
  // loaded.
  bool Calculated() const { return calculated_; }
  void SetCalculated(bool calculated) { calculated_ = calculated; }
  // Neither modified, pinned nor marked: its buffer may be given to another
  // record.
  bool Reusable() const { return !modified_ && pin_count_ == 0 && !run_mark_; }

 private:
  friend class TRecordCache;

  // Holds no record: number 0, no pins, buffer zeroed, not modified.
  void Empty();

  EngineBlock buffer_;
  TRecordCache* owner_;
  // Where the entry stands in its cache's list (list positions stay valid
  // while entries move).
  std::list<TRecord>::iterator position_;
  uint32_t record_number_ = 0;
  uint16_t pin_count_ = 0;
  bool modified_ = false;
  bool calculated_ = false;
  bool damaged_ = false;
  bool run_mark_ = false;
  // In the owner's list of entries pinned since its last UnpinAll.
  bool pin_listed_ = false;
};

class TRecordCache {
 public:
  TRecordCache() : modified_run_(entries_.end()) {}
  TRecordCache(const TRecordCache&) = delete;
  TRecordCache& operator=(const TRecordCache&) = delete;

  // Frees every entry; the buffers of new entries get the size, and the
  // capacity becomes the one for that size.
  void Reset(uint32_t buffer_size);
  void Clear();

  uint32_t Capacity() const { return capacity_; }
  size_t Size() const { return entries_.size(); }
  bool Contains(uint32_t record_number) const { return by_number_.Find(record_number) != nullptr; }

  // The entry holding the record, moved to the front; null when not cached.
  TRecord* Find(uint32_t record_number);
  // The entry holding the record, without moving it; null when not cached.
  TRecord* Peek(uint32_t record_number);
  const TRecord* Peek(uint32_t record_number) const { return by_number_.Find(record_number); }

  // An empty entry at the front: a new one while below capacity, else the
  // least recently used reusable entry, emptied. When none is reusable and
  // may_grow is set (a transaction keeps its changes in memory), the capacity
  // grows by 1024 and a new entry is made; otherwise null.
  TRecord* ObtainEmpty(bool may_grow);
  // Gives an entry the record it now holds (0 = none).
  void AssignRecordNumber(TRecord& entry, uint32_t record_number);
  // Makes the entry the most recently used.
  void MoveToFront(TRecord& entry);

  // The modified entries that are neither pinned nor marked, by record number.
  std::vector<TRecord*> CollectFlushable();

  // Empties every entry, keeping it: modified records are lost.
  void DropContents();
  void UnpinAll();
  // Capacity back to the one for the buffer size; least recently used
  // entries beyond it are freed unless pinned or modified, which are kept so
  // that nothing in use or unwritten is lost.
  void Trim();

 private:
  friend class TRecord;
  using EntryList = std::list<TRecord>;

  // A new entry at the front.
  TRecord& AddEntry();
  // The entry was pinned while not listed as pinned.
  void ListPinned(TRecord& entry);
  // A modified entry is no longer: the run of modified entries is not known.
  void ForgetModifiedRun() { modified_run_ = entries_.end(); }

  uint32_t buffer_size_ = 0;
  uint32_t capacity_ = 0;
  EntryList entries_;
  TRecordNumberMap by_number_;
  // Every entry pinned since the last UnpinAll, once (some may have been
  // unpinned since): UnpinAll need not visit the others. Reserved to the
  // number of entries, so listing never allocates.
  std::vector<TRecord*> pinned_;
  // The first of a run of modified entries that ends at the back of the list
  // (the end when none is known). ObtainEmpty starts its search in front of
  // it: a transaction that keeps thousands of changes does not pass them on
  // every record it reads.
  EntryList::iterator modified_run_;
};

}  // namespace torvik
