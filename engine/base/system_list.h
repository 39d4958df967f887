// The engine's list: a growable array of items with the engine's growth rule,
// its limit of 262140 items and the platform's list errors.
//
// Items are values of the type given: for a list of raw pointers the list does
// not own what they point to; a list of std::unique_ptr owns its objects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

// Largest count and capacity of a list.
constexpr int32_t kMaxSystemListSize = 262140;

// Sorts items[left..right] by compare (negative, zero or positive).
template <typename Item, typename Compare>
void QuickSort(std::vector<Item>& items, int32_t left, int32_t right, Compare compare) {
  while (left < right) {
    const int32_t middle =
        static_cast<int32_t>((static_cast<uint32_t>(left) + static_cast<uint32_t>(right)) >> 1);
    const Item pivot = items[middle];
    int32_t i = left;
    int32_t j = right;
    do {
      while (compare(items[i], pivot) < 0) ++i;
      while (compare(items[j], pivot) > 0) --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(items, left, j, compare);
    left = i;
  }
}

template <typename Item>
class TSystemList {
 public:
  TSystemList() = default;
  virtual ~TSystemList() = default;
  TSystemList(const TSystemList&) = delete;
  TSystemList& operator=(const TSystemList&) = delete;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }

  // Appends the item and returns its index.
  int32_t Add(Item item) {
    if (count_ == Capacity()) Grow();
    slots_[count_] = std::move(item);
    return count_++;
  }

  // 0 <= index <= Count; the items from index on move up by one.
  void Insert(int32_t index, Item item) {
    if (index < 0 || index > count_) Error(kIndexOutOfBounds, index);
    if (count_ == Capacity()) Grow();
    std::move_backward(slots_.begin() + index, slots_.begin() + count_,
                       slots_.begin() + count_ + 1);
    slots_[index] = std::move(item);
    ++count_;
  }

  // 0 <= index < Count; the items after it move down by one.
  void Delete(int32_t index) {
    CheckIndex(index);
    std::move(slots_.begin() + index + 1, slots_.begin() + count_, slots_.begin() + index);
    --count_;
    slots_[count_] = Item{};
  }

  Item& Get(int32_t index) {
    CheckIndex(index);
    return slots_[index];
  }
  const Item& Get(int32_t index) const {
    CheckIndex(index);
    return slots_[index];
  }
  Item& First() { return Get(0); }

  // Takes the item out at from and inserts it at to.
  void Move(int32_t from, int32_t to) {
    if (from == to) return;
    CheckIndex(to);
    Item item = std::move(Get(from));
    Delete(from);
    Insert(to, std::move(item));
  }

  // Count <= capacity <= kMaxSystemListSize; 0 frees the array.
  void SetCapacity(int32_t capacity) {
    if (capacity < count_ || capacity > kMaxSystemListSize) Error(kCapacityOutOfBounds, capacity);
    if (capacity == Capacity()) return;
    try {
      slots_.resize(capacity);
      if (capacity == 0) slots_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    }
  }

  // 0 <= count <= kMaxSystemListSize; new slots hold empty items.
  void SetCount(int32_t count) {
    if (count < 0 || count > kMaxSystemListSize) Error(kCountOutOfBounds, count);
    if (count > Capacity()) SetCapacity(count);
    for (int32_t i = count; i < count_; ++i) slots_[i] = Item{};
    count_ = count;
  }

  void Clear() {
    SetCount(0);
    SetCapacity(0);
  }

  template <typename Compare>
  void Sort(Compare compare) {
    if (count_ > 0) QuickSort(slots_, 0, count_ - 1, compare);
  }

 protected:
  static constexpr const char* kIndexOutOfBounds = "List index out of bounds (%d)";
  static constexpr const char* kCountOutOfBounds = "List count out of bounds (%d)";
  static constexpr const char* kCapacityOutOfBounds = "List capacity out of bounds (%d)";

  // Grows by a quarter above 64 slots, by 16 above 8 and by 4 below. The last
  // step stops at the size limit so that a list can be filled up to it.
  virtual void Grow() {
    const int32_t capacity = Capacity();
    int32_t delta = 4;
    if (capacity > 64) {
      delta = capacity / 4;
    } else if (capacity > 8) {
      delta = 16;
    }
    int32_t grown = capacity + delta;
    if (capacity < kMaxSystemListSize) grown = std::min(grown, kMaxSystemListSize);
    SetCapacity(grown);
  }

  [[noreturn]] virtual void Error(const char* message, int32_t value) const {
    throw platform::EListError(platform::Format(message, value));
  }

 private:
  void CheckIndex(int32_t index) const {
    if (index < 0 || index >= count_) Error(kIndexOutOfBounds, index);
  }

  // Capacity() slots; those from count_ on hold empty items.
  std::vector<Item> slots_;
  int32_t count_ = 0;
};

}  // namespace torvik
