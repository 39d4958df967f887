#include "platform/os/read_walks.h"

#include <limits>

namespace platform::os {

namespace {

// The offset just past the bytes read, saturated at the end of the offsets.
uint64_t EndOf(uint64_t offset, uint32_t count) {
  uint64_t end = 0;
  if (__builtin_add_overflow(offset, count, &end)) end = std::numeric_limits<uint64_t>::max();
  return end;
}

// The window of the last byte from offset to end, or of the offset for no
// bytes.
uint64_t LastWindow(uint64_t offset, uint64_t end) {
  return (end > offset ? end - 1 : offset) >> ReadWalks::kWindowShift;
}

bool Near(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= ReadWalks::kNearBytes; }

}  // namespace

bool ReadWalks::Walk::Continues(uint64_t offset, uint64_t end) const {
  if (last_read == 0) return false;
  const bool onwards = Near(offset, last_end);
  const bool back = Near(end, last_begin);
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

ReadWalks::Windows ReadWalks::Walk::Take(uint64_t offset, uint64_t end) {
  last_begin = offset;
  last_end = end;
  const uint64_t first = offset >> kWindowShift;
  const uint64_t last = LastWindow(offset, end);
  if (last > high && first >= low && direction != Direction::Backwards) {
    direction = Direction::Forwards;
    steps += last - high;
    high = last;
  } else if (first < low && last <= high && direction != Direction::Forwards) {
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
  const uint64_t end = EndOf(offset, count);
  ++reads_;
  Walk* walk = walks_[latest_].Continues(offset, end) ? &walks_[latest_] : Find(offset, end);
  if (walk == nullptr) walk = &Start(offset, end);
  walk->last_read = reads_;
  return walk->Take(offset, end);
}

ReadWalks::Walk* ReadWalks::Find(uint64_t offset, uint64_t end) {
  for (size_t i = 0; i < kWalks; ++i) {
    if (walks_[i].Continues(offset, end)) {
      latest_ = i;
      return &walks_[i];
    }
  }
  return nullptr;
}

ReadWalks::Walk& ReadWalks::Start(uint64_t offset, uint64_t end) {
  size_t oldest = 0;
  for (size_t i = 1; i < kWalks; ++i) {
    if (walks_[i].last_read < walks_[oldest].last_read) oldest = i;
  }
  walks_[oldest] =
      Walk{offset >> kWindowShift, LastWindow(offset, end), offset, end, Direction::Unknown, 0, 0};
  latest_ = oldest;
  return walks_[oldest];
}

void ReadWalks::Clear() { *this = ReadWalks(); }

}  // namespace platform::os
