#include "platform/os/read_walks.h"

#include <algorithm>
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
  // The walk keeps the window it stands in and the one before: its next
  // read may begin a little behind where the last one ended (runs of
  // records that overlap), and a window given back would be mapped again.
  if (steps < kStepsBeforeRelease || high - low < 2) return {};
  if (may_go_on) {
    const Windows behind{low, high - 1};
    low = high - 1;
    return behind;
  }
  const Windows behind{low + 2, high + 1};
  high = low + 1;
  return behind;
}

void ReadWalks::Span(uint64_t bytes) {
  const uint64_t blocks = (bytes >> kBlockShift) + ((bytes & (kBlockBytes - 1)) != 0 ? 1 : 0);
  span_blocks_ = blocks;
  read_blocks_.resize((blocks + 63) / 64, 0);
}

bool ReadWalks::BlockRead(uint64_t block) const {
  return (read_blocks_[block / 64] >> (block % 64) & 1) != 0;
}

void ReadWalks::MarkBlocks(uint64_t first, uint64_t last, bool read) {
  for (uint64_t block = first; block <= last && block < span_blocks_; ++block) {
    const uint64_t bit = uint64_t{1} << (block % 64);
    read_blocks_[block / 64] =
        read ? read_blocks_[block / 64] | bit : read_blocks_[block / 64] & ~bit;
  }
}

void ReadWalks::ForgetReads(Windows windows) {
  if (windows.Empty()) return;
  MarkBlocks(windows.first << (kWindowShift - kBlockShift),
             (windows.end << (kWindowShift - kBlockShift)) - 1, false);
}

ReadWalks::Windows ReadWalks::Read(uint64_t offset, uint32_t count) {
  const uint64_t end = EndOf(offset, count);
  if (end <= offset) return {};
  const uint64_t first_block = offset >> kBlockShift;
  const uint64_t last_block = (end - 1) >> kBlockShift;
  if (last_block >= span_blocks_) return {};
  // Bytes read before lie in blocks already mapped: nothing to follow. Most
  // reads of searches, and of a walk within its block, end here.
  if (BlockRead(first_block) && BlockRead(last_block)) return {};
  MarkBlocks(first_block, last_block, true);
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
      const uint64_t first = offset >> kWindowShift;
      const uint64_t last = LastWindow(offset, end);
      // A walk whose slot is taken has ended: what it kept goes too, unless
      // this read lies there.
      const Walk& ended = walks_[oldest];
      Windows kept{};
      if (ended.steps >= kStepsBeforeRelease && (last < ended.low || first > ended.high)) {
        kept = {ended.low, ended.high + 1};
      }
      walks_[oldest] = Walk{first, last, offset, end, 0, reads_, true, true};
      latest_ = oldest;
      ForgetReads(kept);
      return kept;
    }
    latest_ = found;
  }
  Walk& walk = walks_[latest_];
  walk.last_read = reads_;
  const Windows behind = walk.Take(offset, end);
  ForgetReads(behind);
  return behind;
}

void ReadWalks::Clear() {
  walks_ = {};
  reads_ = 0;
  latest_ = 0;
  std::fill(read_blocks_.begin(), read_blocks_.end(), 0);
}

}  // namespace platform::os
