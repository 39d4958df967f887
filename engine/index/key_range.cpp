/*
 * Stores the bounds and positions of a key range. Setting a bound touches neither the positions
 * nor the active flag, so the caller updates those separately.
 */
#include "engine/index/key_range.h"

#include <algorithm>

#include "engine/base/little_endian.h"

namespace torvik {

uint32_t TKeyRange::Size() const {
  // Positions 3 and 7 give 5. Cancelling with no records leaves 1 and 0, which must give 0 and not
  // wrap around.
  if (start_position_ == 0 || end_position_ == 0 || end_position_ < start_position_) return 0;
  return end_position_ - start_position_ + 1;
}

void TKeyRange::CopyBound(TKeyBuffer& bound, std::span<const uint8_t> key, uint16_t key_size) {
  // Both checks precede the fill, so a refused key leaves the old bound intact.
  CheckRangeInside(bound.size(), 0, key_size, "range bound buffer");
  CheckRangeInside(key.size(), 0, key_size, "range bound");
  bound.fill(0);
  std::copy_n(key.begin(), key_size, bound.begin());
}

void TKeyRange::SetStart(std::span<const uint8_t> key, uint16_t key_size) {
  CopyBound(start_, key, key_size);
}

void TKeyRange::SetEnd(std::span<const uint8_t> key, uint16_t key_size) {
  CopyBound(end_, key, key_size);
}

void TKeyRange::Cancel(uint32_t record_count) {
  start_.fill(0x00);
  end_.fill(0xFF);
  start_position_ = 1;
  end_position_ = record_count;
  active_ = false;
}

}  // namespace torvik
