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

// Whether a and b lie at most kNearBytes apart: one comparison, as the
// difference wraps.
bool Near(uint64_t a, uint64_t b) {
  return a - b + ReadWalks::kNearBytes <= 2 * ReadWalks::kNearBytes;
}

}  // namespace

bool ReadWalks::Walk::Continues(uint64_t offset, uint64_t end) const {
  return (may_go_on && Near(offset, last_end)) || (may_go_back && Near(end, last_begin));
}

ReadWalks::Windows ReadWalks::Walk::Take(uint64_t offset, uint64_t end) {
  last_begin = offset;
  last_end = end;
  const uint64_t first = offset >> kWindowShift;
  const uint64_t last = LastWindow(offset, end);
  if (last > high && first >= low && may_go_on) {
    may_go_back = false;
    steps += last - high;
    high = last;
  } else if (first < low && last <= high && may_go_back) {
    may_go_on = false;
    steps += low - first;
    low = first;
  }
  if (steps < kStepsBeforeRelease || low == high) return {};
  // Everything but the window the walk stands in lies behind it.
  if (may_go_on) {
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
  if (!walks_[latest_].Continues(offset, end)) {
    // One pass finds the walk the read continues and the slot a new walk
    // would take.
    size_t found = kWalks;
    size_t oldest = 0;
    for (size_t i = 0; i < kWalks; ++i) {
      found = walks_[i].Continues(offset, end) ? i : found;
      oldest = walks_[i].last_read < walks_[oldest].last_read ? i : oldest;
    }
    if (found == kWalks) {
      walks_[oldest] =
          Walk{offset >> kWindowShift, LastWindow(offset, end), offset, end, 0, reads_, true, true};
      latest_ = oldest;
      return {};
    }
    latest_ = found;
  }
  Walk& walk = walks_[latest_];
  walk.last_read = reads_;
  return walk.Take(offset, end);
}

void ReadWalks::Clear() { *this = ReadWalks(); }

}  // namespace platform::os
