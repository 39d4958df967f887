#include "engine/data/record_number_map.h"

#include <algorithm>
#include <new>

#include "engine/base/engine_alloc.h"

namespace torvik {

namespace {

constexpr size_t kInitialSlots = 64;
constexpr unsigned kInitialShift = 26;  // 32 − log2(kInitialSlots)
static_assert(size_t{1} << (32 - kInitialShift) == kInitialSlots);

}  // namespace

void TRecordNumberMap::Insert(uint32_t record_number, TRecord* entry) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  TSlot& slot = slots_[Probe(record_number)];
  if (slot.record_number == 0) ++size_;
  slot = TSlot{record_number, entry};
}

void TRecordNumberMap::Erase(uint32_t record_number) {
  if (size_ == 0 || record_number == 0) return;
  size_t hole = Probe(record_number);
  if (slots_[hole].record_number == 0) return;
  // An entry of the probe run behind the hole whose home does not lie
  // between the hole and itself would no longer be found past the hole: it
  // moves into the hole, and its old slot becomes the hole.
  for (size_t next = (hole + 1) & mask_; slots_[next].record_number != 0;
       next = (next + 1) & mask_) {
    const size_t home = Home(slots_[next].record_number);
    if (((next - home) & mask_) >= ((next - hole) & mask_)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = TSlot{};
  --size_;
}

void TRecordNumberMap::Clear() {
  std::fill(slots_.begin(), slots_.end(), TSlot{});
  size_ = 0;
}

void TRecordNumberMap::Grow() {
  std::vector<TSlot> old;
  old.swap(slots_);
  try {
    slots_.assign(old.empty() ? kInitialSlots : old.size() * 2, TSlot{});
  } catch (const std::bad_alloc&) {
    slots_.swap(old);
    RaiseOutOfMemory();
  }
  shift_ = old.empty() ? kInitialShift : shift_ - 1;
  mask_ = slots_.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.record_number != 0) slots_[Probe(slot.record_number)] = slot;
  }
}

}  // namespace torvik
