/*
 * Hands out record buffers from a list ordered by last use, with a map from record number to
 * entry. ObtainEmpty supplies a buffer and AssignRecordNumber then makes it findable. List nodes
 * never move in memory, so the map, the pin list and the run iterator can refer to entries
 * directly. Pinning and clearing the modified flag report back to the owning cache, which keeps
 * those shortcuts true.
 */
#include "engine/data/record_cache.h"

#include <algorithm>

namespace torvik {

void TRecord::SetModified(bool modified) {
  // The entry may lie inside the run, which ObtainEmpty skips; forgetting the run makes the next
  // search start at the back again.
  if (modified_ && !modified && owner_ != nullptr) owner_->ForgetModifiedRun();
  modified_ = modified;
  if (modified) damaged_ = false;
}

void TRecord::Pin() {
  ++pin_count_;
  if (!pin_listed_ && owner_ != nullptr) owner_->ListPinned(*this);
}

// Leaves pin_listed_ alone: the pin list may still point here, and clearing it would let Pin list
// the entry twice.
void TRecord::Empty() {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  record_number_ = 0;
  pin_count_ = 0;
  modified_ = false;
  calculated_ = false;
  damaged_ = false;
  run_mark_ = false;
}

void TRecordCache::Reset(uint32_t buffer_size) {
  Clear();
  buffer_size_ = buffer_size;
  capacity_ = buffer_size == 0 ? 0 : RecordCacheCapacity(buffer_size);
}

void TRecordCache::Clear() {
  by_number_.Clear();
  pinned_.clear();
  entries_.clear();
  ForgetModifiedRun();
}

TRecord* TRecordCache::Find(uint32_t record_number) {
  TRecord* entry = Peek(record_number);
  if (entry != nullptr) MoveToFront(*entry);
  return entry;
}

TRecord* TRecordCache::Peek(uint32_t record_number) { return by_number_.Find(record_number); }

void TRecordCache::MoveToFront(TRecord& entry) {
  // The rest of the run stays modified and at the back.
  if (entry.position_ == modified_run_) ++modified_run_;
  entries_.splice(entries_.begin(), entries_, entry.position_);
}

TRecord& TRecordCache::AddEntry() {
  try {
    // Reserved before the entry exists, so ListPinned always has room: at 2 entries and capacity
    // 2, room for 6 is made.
    if (pinned_.capacity() <= entries_.size()) pinned_.reserve(2 * (entries_.size() + 1));
    entries_.emplace_front(buffer_size_, this);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  entries_.front().position_ = entries_.begin();
  return entries_.front();
}

void TRecordCache::ListPinned(TRecord& entry) {
  pinned_.push_back(&entry);
  entry.pin_listed_ = true;
}

TRecord* TRecordCache::ObtainEmpty(bool may_grow) {
  if (entries_.size() < capacity_) return &AddEntry();
  // Whether every entry passed so far is modified: the run then grows.
  bool in_run = true;
  for (auto entry = modified_run_; entry != entries_.begin();) {
    --entry;
    if (!entry->Reusable()) {
      // From the back, modified E and D extend the run to D; a pinned, unmodified C ends it, so a
      // modified B further on is passed but not added.
      if (in_run && entry->modified_) {
        modified_run_ = entry;
      } else {
        in_run = false;
      }
      continue;
    }
    TRecord& reused = *entry;
    // Must precede Empty, which zeroes the number the map needs to erase.
    AssignRecordNumber(reused, 0);
    reused.Empty();
    MoveToFront(reused);
    return &reused;
  }
  if (!may_grow) return nullptr;
  capacity_ += kRecordCacheGrowth;
  return ObtainEmpty(false);
}

void TRecordCache::AssignRecordNumber(TRecord& entry, uint32_t record_number) {
  if (entry.record_number_ == record_number) return;
  by_number_.Erase(entry.record_number_);
  entry.record_number_ = record_number;
  if (record_number != 0) by_number_.Insert(record_number, &entry);
}

std::vector<TRecord*> TRecordCache::CollectFlushable() {
  std::vector<TRecord*> flushable;
  for (TRecord& entry : entries_) {
    if (entry.record_number_ != 0 && entry.modified_ && entry.pin_count_ == 0 && !entry.run_mark_) {
      flushable.push_back(&entry);
    }
  }
  std::sort(flushable.begin(), flushable.end(), [](const TRecord* a, const TRecord* b) {
    return a->record_number_ < b->record_number_;
  });
  return flushable;
}

void TRecordCache::DropContents() {
  by_number_.Clear();
  for (TRecord& entry : entries_) entry.Empty();
  ForgetModifiedRun();
}

void TRecordCache::UnpinAll() {
  for (TRecord* entry : pinned_) {
    entry->pin_count_ = 0;
    entry->pin_listed_ = false;
  }
  pinned_.clear();
}

void TRecordCache::Trim() {
  capacity_ = buffer_size_ == 0 ? 0 : RecordCacheCapacity(buffer_size_);
  for (auto entry = entries_.end(); entries_.size() > capacity_ && entry != entries_.begin();) {
    --entry;
    if (entry->pin_count_ > 0 || entry->modified_) continue;
    // An unpinned entry can still be listed, and UnpinAll would write through the dangling
    // pointer.
    if (entry->pin_listed_) std::erase(pinned_, &*entry);
    by_number_.Erase(entry->record_number_);
    // Yields the entry behind, so the next decrement reaches the one in front. The run iterator
    // stays valid, as modified entries are never erased here.
    entry = entries_.erase(entry);
  }
}

}  // namespace torvik
