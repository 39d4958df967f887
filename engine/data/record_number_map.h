// Record numbers to the cache entries that hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvik {

class TRecord;

// An open-addressing table (linear probing; an erasure moves the entries
// behind the hole back) with at least twice as many slots as numbers. A scan
// gives a cache entry a new record number for every record it passes, so a
// lookup, an insertion and an erasure must each cost a few instructions, no
// division and no allocation; record numbers are dense, and a multiplicative
// hash spreads them over the slots.
class TRecordNumberMap {
 public:
  // Null when the number is not in the map.
  TRecord* Find(uint32_t record_number) const {
    if (size_ == 0 || record_number == 0) return nullptr;
    return slots_[Probe(record_number)].entry;
  }
  // The number (above 0) must not be in the map yet.
  void Insert(uint32_t record_number, TRecord* entry);
  // Nothing happens when the number is not in the map.
  void Erase(uint32_t record_number);
  void Clear();
  size_t Size() const { return size_; }

 private:
  struct TSlot {
    // 0: the slot is free.
    uint32_t record_number = 0;
    TRecord* entry = nullptr;
  };

  size_t Home(uint32_t record_number) const {
    // Fibonacci hashing: the top bits of the product, so that consecutive
    // numbers land far apart.
    return static_cast<size_t>((record_number * 2654435769u) >> shift_);
  }
  // The slot holding the number, or the free slot where its probe ends.
  size_t Probe(uint32_t record_number) const {
    size_t slot = Home(record_number);
    while (slots_[slot].record_number != 0 && slots_[slot].record_number != record_number) {
      slot = (slot + 1) & mask_;
    }
    return slot;
  }
  void Grow();

  std::vector<TSlot> slots_;
  // Slot count − 1 (the count is a power of two), and 32 − its bit count.
  size_t mask_ = 0;
  unsigned shift_ = 32;
  size_t size_ = 0;
};

}  // namespace torvik
