// The key range that limits a cursor's entries in its current index.
//
// Both bounds are inclusive and held in key buffers of 1036 bytes, the size
// of every key buffer of the navigation: the first K bytes (the current
// index's key size) are the bound, the rest is zero. The start and end
// positions are the ordinals, counted from the first entry of the index, of
// the first and last entry inside the range (0 = no such entry); they are
// recomputed only when asked (ComputeRangeBounds of the navigation).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/index/index_file_header.h"
#include "engine/index/keys.h"

namespace torvik {

using TKeyBuffer = std::array<uint8_t, kKeyBufferSize>;

class TKeyRange {
 public:
  TKeyRange() { Cancel(0); }

  bool Active() const { return active_; }
  const uint8_t* Start() const { return start_.data(); }
  const uint8_t* End() const { return end_.data(); }
  uint32_t StartPosition() const { return start_position_; }
  uint32_t EndPosition() const { return end_position_; }
  // Entries inside the range by its positions: end - start + 1 when both
  // are above 0, else 0.
  uint32_t Size() const;

  // Zero the buffer and copy key_size bytes of the key; std::out_of_range
  // for a key shorter than key_size or longer than the buffer (the caller
  // refuses such indexes first).
  void SetStart(std::span<const uint8_t> key, uint16_t key_size);
  void SetEnd(std::span<const uint8_t> key, uint16_t key_size);
  void Activate() { active_ = true; }
  // Range off: start all 0x00, end all 0xFF, positions 1 and the record
  // count.
  void Cancel(uint32_t record_count);
  void SetPositions(uint32_t start, uint32_t end) {
    start_position_ = start;
    end_position_ = end;
  }

  // start <= key <= end in the order of the index.
  bool Contains(const TKeyLayout& keys, const uint8_t* key) const {
    return keys.CompareKeys(Start(), key) <= 0 && keys.CompareKeys(key, End()) <= 0;
  }

 private:
  static void CopyBound(TKeyBuffer& bound, std::span<const uint8_t> key, uint16_t key_size);

  TKeyBuffer start_{};
  TKeyBuffer end_{};
  uint32_t start_position_ = 1;
  uint32_t end_position_ = 0;
  bool active_ = false;
};

}  // namespace torvik
