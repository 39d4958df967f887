#include "platform/os/read_walks.h"

#include <algorithm>
#include <limits>

namespace platform::os {

namespace {

// The offset of the last byte read, or the offset itself for no bytes.
uint64_t LastByte(uint64_t offset, uint32_t count) {
  uint64_t last = offset;
  if (count > 0 && __builtin_add_overflow(offset, count - 1, &last)) {
    last = std::numeric_limits<uint64_t>::max();
  }
  return last;
}

}  // namespace

bool ReadWalks::Walk::Continues(uint64_t first, uint64_t last) const {
  if (last_read == 0) return false;
  const bool onwards = low <= first && first <= high + 1;
  const bool back = first <= high && last + 1 >= low && last <= high;
  switch (direction) {
    case Direction::Forwards:
      return onwards;
    case Direction::Backwards:
      return back;
    case Direction::Unknown:
      return onwards || back;
  }
  return false;
}

ReadWalks::Windows ReadWalks::Walk::Take(uint64_t first, uint64_t last) {
  if (last > high && direction != Direction::Backwards && first >= low) {
    direction = Direction::Forwards;
    steps += last - high;
    high = last;
  } else if (first < low && direction != Direction::Forwards) {
    direction = Direction::Backwards;
    steps += low - first;
    low = first;
  }
  if (steps < kStepsBeforeRelease || low == high) return {};
  // Everything but the window the walk stands in lies behind it.
  if (direction == Direction::Forwards) {
    const Windows behind{low, high};
    low = high;
    return behind;
  }
  const Windows behind{low + 1, high + 1};
  high = low;
  return behind;
}

ReadWalks::Windows ReadWalks::Read(uint64_t offset, uint32_t count) {
  const uint64_t first = offset >> kWindowShift;
  const uint64_t last = LastByte(offset, count) >> kWindowShift;
  ++reads_;
  Walk* walk = walks_[latest_].Continues(first, last) ? &walks_[latest_] : Find(first, last);
  if (walk == nullptr) {
    Start(first, last);
    return {};
  }
  walk->last_read = reads_;
  return walk->Take(first, last);
}

ReadWalks::Walk* ReadWalks::Find(uint64_t first, uint64_t last) {
  for (size_t i = 0; i < kWalks; ++i) {
    if (walks_[i].Continues(first, last)) {
      latest_ = i;
      return &walks_[i];
    }
  }
  return nullptr;
}

void ReadWalks::Start(uint64_t first, uint64_t last) {
  size_t oldest = 0;
  for (size_t i = 1; i < kWalks; ++i) {
    if (walks_[i].last_read < walks_[oldest].last_read) oldest = i;
  }
  walks_[oldest] = Walk{first, last, Direction::Unknown, 0, reads_};
  latest_ = oldest;
}

void ReadWalks::Clear() { *this = ReadWalks(); }

}  // namespace platform::os
