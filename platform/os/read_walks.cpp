#include "platform/os/read_walks.h"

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

bool ReadWalks::Walk::Continues(uint64_t first_window) const {
  return last_read != 0 && window <= first_window && first_window - window <= 1;
}

ReadWalks::Windows ReadWalks::Read(uint64_t offset, uint32_t count) {
  const uint64_t first = offset >> kWindowShift;
  const uint64_t last = LastByte(offset, count) >> kWindowShift;
  ++reads_;
  Walk* walk = walks_[latest_].Continues(first) ? &walks_[latest_] : Find(first);
  if (walk == nullptr) {
    Start(first, last);
    return {};
  }
  walk->last_read = reads_;
  if (last <= walk->window) return {};
  walk->steps += last - walk->window;
  walk->window = last;
  if (walk->steps < kStepsBeforeRelease || walk->kept_from >= walk->window) return {};
  const Windows behind{walk->kept_from, walk->window};
  walk->kept_from = walk->window;
  return behind;
}

ReadWalks::Walk* ReadWalks::Find(uint64_t first_window) {
  for (size_t i = 0; i < kWalks; ++i) {
    if (walks_[i].Continues(first_window)) {
      latest_ = i;
      return &walks_[i];
    }
  }
  return nullptr;
}

void ReadWalks::Start(uint64_t first_window, uint64_t last_window) {
  size_t oldest = 0;
  for (size_t i = 1; i < kWalks; ++i) {
    if (walks_[i].last_read < walks_[oldest].last_read) oldest = i;
  }
  walks_[oldest] = Walk{first_window, last_window, last_window - first_window, reads_};
  latest_ = oldest;
}

void ReadWalks::Clear() { *this = ReadWalks(); }

}  // namespace platform::os
