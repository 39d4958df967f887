#include "engine/data/record_cache.h"

#include <algorithm>

namespace torvik {

size_t TRecordIndex::Home(uint32_t record_number) const {
  // Multiplicative hashing spreads runs of consecutive record numbers.
  uint32_t hash = record_number * 2654435769u;
  hash ^= hash >> 15;
  return hash & (slots_.size() - 1);
}

TRecord* TRecordIndex::Find(uint32_t record_number) const {
  if (slots_.empty() || record_number == 0) return nullptr;
  for (size_t i = Home(record_number);; i = (i + 1) & (slots_.size() - 1)) {
    const TSlot& slot = slots_[i];
    if (slot.record_number == record_number) return slot.entry;
    if (slot.record_number == 0) return nullptr;
  }
}

void TRecordIndex::Insert(uint32_t record_number, TRecord* entry) {
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  size_t i = Home(record_number);
  while (slots_[i].record_number != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {record_number, entry};
  ++used_;
}

void TRecordIndex::Erase(uint32_t record_number) {
  if (slots_.empty() || record_number == 0) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = Home(record_number);
  while (slots_[hole].record_number != record_number) {
    if (slots_[hole].record_number == 0) return;
    hole = (hole + 1) & mask;
  }
  // Later members of the probe run move into the hole when the hole lies
  // between their home and where they stand, so no lookup stops early.
  for (size_t next = (hole + 1) & mask; slots_[next].record_number != 0; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].record_number);
    const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = TSlot{};
  --used_;
}

void TRecordIndex::Clear() {
  std::fill(slots_.begin(), slots_.end(), TSlot{});
  used_ = 0;
}

void TRecordIndex::Grow() {
  std::vector<TSlot> old = std::move(slots_);
  try {
    slots_.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  used_ = 0;
  for (const TSlot& slot : old) {
    if (slot.record_number != 0) Insert(slot.record_number, slot.entry);
  }
}

void TRecord::Empty() {
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  record_number_ = 0;
  pin_count_ = 0;
  modified_ = false;
  calculated_ = false;
  run_mark_ = false;
}

void TRecordCache::Reset(uint32_t buffer_size) {
  Clear();
  buffer_size_ = buffer_size;
  capacity_ = buffer_size == 0 ? 0 : RecordCacheCapacity(buffer_size);
}

void TRecordCache::Clear() {
  by_number_.Clear();
  entries_.clear();
}

TRecord* TRecordCache::Find(uint32_t record_number) {
  TRecord* entry = by_number_.Find(record_number);
  if (entry != nullptr) MoveToFront(*entry);
  return entry;
}

TRecord* TRecordCache::Peek(uint32_t record_number) { return by_number_.Find(record_number); }

void TRecordCache::MoveToFront(TRecord& entry) {
  entries_.splice(entries_.begin(), entries_, entry.position_);
}

TRecord& TRecordCache::AddEntry() {
  try {
    entries_.emplace_front(buffer_size_);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  entries_.front().position_ = entries_.begin();
  return entries_.front();
}

TRecord* TRecordCache::ObtainEmpty(bool may_grow) {
  if (entries_.size() < capacity_) return &AddEntry();
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (!entry->Reusable()) continue;
    TRecord& reused = *entry;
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
  if (entry.record_number_ != 0) by_number_.Erase(entry.record_number_);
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
}

void TRecordCache::UnpinAll() {
  for (TRecord& entry : entries_) entry.pin_count_ = 0;
}

void TRecordCache::Trim() {
  capacity_ = buffer_size_ == 0 ? 0 : RecordCacheCapacity(buffer_size_);
  for (auto entry = entries_.end(); entries_.size() > capacity_ && entry != entries_.begin();) {
    --entry;
    if (entry->pin_count_ > 0 || entry->modified_) continue;
    if (entry->record_number_ != 0) by_number_.Erase(entry->record_number_);
    entry = entries_.erase(entry);
  }
}

}  // namespace torvik
