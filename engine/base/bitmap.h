// Record bitmaps: one bit per record slot, for filters, ranges and the set of
// live records.
//
// Bit k (numbered from 1) is bit (k - 1) mod 8, counted from the least
// significant bit, of byte (k - 1) div 8. A bitmap for S record slots has
// S div 8 + 1 bytes; the bits past S are padding that whole-byte operations
// (NotBytes, SetAllBits) may set, so the scans and counts take a limit, the
// highest bit number that belongs to a record.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torvik {

// Bytes of the bitmap for slot_count record slots.
constexpr size_t BitmapByteLength(uint32_t slot_count) { return slot_count / 8 + 1; }

// Bit access; throw std::out_of_range for bit 0 or a bit beyond the bitmap.
void SetBit(std::span<uint8_t> bitmap, uint32_t bit);
void ClearBit(std::span<uint8_t> bitmap, uint32_t bit);
bool TestBit(std::span<const uint8_t> bitmap, uint32_t bit);

// Bit n (from 1) lies in byte (n - 1) / 8, under this mask.
constexpr size_t ByteIndexOfBit(uint32_t bit) { return (bit - 1) / 8; }
constexpr uint8_t MaskOfBit(uint32_t bit) { return static_cast<uint8_t>(1u << ((bit - 1) % 8)); }
// The highest bit number a walk or count among the bits 1 to limit may look
// at.
inline uint64_t LastBit(std::span<const uint8_t> bitmap, uint32_t limit) {
  return std::min<uint64_t>(limit, uint64_t{bitmap.size()} * 8);
}

// Whether the bit is set; false for bit 0 and for a bit beyond the bitmap.
inline bool HasBit(std::span<const uint8_t> bitmap, uint32_t bit) {
  return bit != 0 && ByteIndexOfBit(bit) < bitmap.size() &&
         (bitmap[ByteIndexOfBit(bit)] & MaskOfBit(bit)) != 0;
}

// destination AND= source, destination OR= source, destination = NOT source,
// over the destination's length; throw std::out_of_range when the source is
// shorter.
void AndBytes(std::span<const uint8_t> source, std::span<uint8_t> destination);
void OrBytes(std::span<const uint8_t> source, std::span<uint8_t> destination);
void NotBytes(std::span<const uint8_t> source, std::span<uint8_t> destination);
void SetAllBits(std::span<uint8_t> bitmap);
void ClearAllBits(std::span<uint8_t> bitmap);

// The first set bit after position (position 0 starts at bit 1), among the
// bits 1 to limit; nothing when there is none.
std::optional<uint32_t> NextSetBit(std::span<const uint8_t> bitmap, uint32_t limit,
                                   uint32_t position);
// The last set bit before position (position 1 has none before it), among the
// bits 1 to limit; a position beyond the limit searches from the limit down.
std::optional<uint32_t> PrevSetBit(std::span<const uint8_t> bitmap, uint32_t limit,
                                   uint32_t position);

// The 64 bits from byte index on, as a little-endian word: bit k of the
// bitmap is bit k - 1 - 8 * index of the word. Bytes past the bitmap's end
// read as zero.
uint64_t BitmapWord(std::span<const uint8_t> bitmap, size_t index);

// Calls visit(bit) for each set bit among the bits 1 to limit, in ascending
// order, reading the bitmap 64 bits at a time. A visit may clear bits it
// has been given; nothing else may change the bitmap during the walk.
template <typename Visit>
void ForEachSetBit(std::span<const uint8_t> bitmap, uint32_t limit, Visit&& visit) {
  const uint64_t last = LastBit(bitmap, limit);
  for (uint64_t first = 1; first <= last; first += 64) {
    uint64_t word = BitmapWord(bitmap, static_cast<size_t>((first - 1) / 8));
    if (last - first < 63) word &= (uint64_t{1} << (last - first + 1)) - 1;
    for (; word != 0; word &= word - 1) {
      visit(static_cast<uint32_t>(first + static_cast<uint64_t>(std::countr_zero(word))));
    }
  }
}

// Visits the set bits among the bits 1 to limit in ascending order, as
// ForEachSetBit does, and clears each one for which keep(bit) is false.
template <typename Keep>
void KeepSetBits(std::span<uint8_t> bitmap, uint32_t limit, Keep&& keep) {
  ForEachSetBit(bitmap, limit, [&](uint32_t bit) {
    if (!keep(bit)) bitmap[ByteIndexOfBit(bit)] &= static_cast<uint8_t>(~MaskOfBit(bit));
  });
}

// The number of set bits among the bits 1 to limit.
uint32_t CountSetBits(std::span<const uint8_t> bitmap, uint32_t limit);
// The number of set bits among the bits 1 to limit whose number is at most
// bit_number: the ordinal of record bit_number within the set.
uint32_t CountSetBits(std::span<const uint8_t> bitmap, uint32_t limit, uint32_t bit_number);

}  // namespace torvik
