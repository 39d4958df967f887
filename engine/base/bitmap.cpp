/*
 * Sets, combines, scans and counts bits that are numbered from 1 and packed into bytes owned by
 * the caller. Access to a single bit goes through a bounds check that throws, while scans and
 * counts cut their limit to the bitmap's end. They read 64 bits at a time where eight bytes are at
 * hand and single bytes elsewhere.
 */
#include "engine/base/bitmap.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "engine/base/little_endian.h"

namespace torvik {

namespace {

constexpr size_t kWordBytes = sizeof(uint64_t);

// Bit 0 needs its own test, since bit - 1 would wrap. In a bitmap of 2 bytes, bit 16 gives index 1
// and bit 17 gives index 2, which throws.
size_t ByteOfBit(std::span<const uint8_t> bitmap, uint32_t bit) {
  if (bit == 0 || ByteIndexOfBit(bit) >= bitmap.size()) {
    throw std::out_of_range("bitmap: bit " + std::to_string(bit) + " outside a bitmap of " +
                            std::to_string(bitmap.size()) + " bytes");
  }
  return ByteIndexOfBit(bit);
}

template <typename Combine>
void CombineBytes(std::span<const uint8_t> source, std::span<uint8_t> destination,
                  Combine combine) {
  // Checked before the loop, so a source that is too short leaves the destination untouched. Extra
  // source bytes are ignored.
  CheckRangeInside(source.size(), 0, destination.size(), "bitmap source");
  for (size_t i = 0; i < destination.size(); ++i) {
    destination[i] = static_cast<uint8_t>(combine(destination[i], source[i]));
  }
}

}  // namespace

void SetBit(std::span<uint8_t> bitmap, uint32_t bit) {
  bitmap[ByteOfBit(bitmap, bit)] |= MaskOfBit(bit);
}

void ClearBit(std::span<uint8_t> bitmap, uint32_t bit) {
  bitmap[ByteOfBit(bitmap, bit)] &= static_cast<uint8_t>(~MaskOfBit(bit));
}

bool TestBit(std::span<const uint8_t> bitmap, uint32_t bit) {
  return (bitmap[ByteOfBit(bitmap, bit)] & MaskOfBit(bit)) != 0;
}

void AndBytes(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  CombineBytes(source, destination, [](uint8_t d, uint8_t s) { return d & s; });
}

void OrBytes(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  CombineBytes(source, destination, [](uint8_t d, uint8_t s) { return d | s; });
}

void NotBytes(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  // ~s is an int with its high bits set; the cast in CombineBytes cuts it to a byte, so 0x31 gives
  // 0xCE.
  CombineBytes(source, destination, [](uint8_t, uint8_t s) { return ~s; });
}

void SetAllBits(std::span<uint8_t> bitmap) { std::fill(bitmap.begin(), bitmap.end(), 0xFF); }

void ClearAllBits(std::span<uint8_t> bitmap) { std::fill(bitmap.begin(), bitmap.end(), 0x00); }

std::optional<uint32_t> NextSetBit(std::span<const uint8_t> bitmap, uint32_t limit,
                                   uint32_t position) {
  const uint64_t last = LastBit(bitmap, limit);
  // Held in 64 bits, so the highest position steps past last instead of wrapping to 0.
  uint64_t bit = uint64_t{position} + 1;  // the next bit to look at
  while (bit <= last) {
    const size_t index = static_cast<size_t>((bit - 1) / 8);
    const unsigned shift = static_cast<unsigned>((bit - 1) % 8);
    uint64_t found = 0;
    // A word is read only from a byte boundary with eight bytes left. Otherwise one byte is
    // handled, which brings the walk to the next boundary.
    if (shift == 0 && IsRangeInside(bitmap.size(), index, kWordBytes)) {
      // Whole words at a time through runs of clear bits.
      const uint64_t word = LoadLittleEndian<uint64_t>(bitmap.data() + index);
      if (word == 0) {
        bit += 64;
        continue;
      }
      // Index 8 with 5 trailing zeros gives 8 * 8 + 5 + 1 = bit 70.
      found = uint64_t{index} * 8 + static_cast<uint64_t>(std::countr_zero(word)) + 1;
    } else {
      // Masks off the bits before the current one: bit 12 has shift 3, which keeps bits 12 to 16.
      // If none is set, 8 - 3 leads on to bit 17.
      const uint8_t byte = static_cast<uint8_t>(bitmap[index] & (0xFFu << shift));
      if (byte == 0) {
        bit += 8 - shift;
        continue;
      }
      found = uint64_t{index} * 8 + static_cast<uint64_t>(std::countr_zero(byte)) + 1;
    }
    // The word or byte may reach past last. This is its lowest set bit, so no valid one remains.
    if (found > last) break;
    return static_cast<uint32_t>(found);
  }
  return std::nullopt;
}

uint64_t BitmapWord(std::span<const uint8_t> bitmap, size_t index) {
  if (IsRangeInside(bitmap.size(), index, kWordBytes)) {
    return LoadLittleEndian<uint64_t>(bitmap.data() + index);
  }
  uint64_t word = 0;
  // Fewer than eight bytes are left here, so the shift stays below 64; an index past the end gives
  // 0.
  for (size_t i = index; i < bitmap.size(); ++i) word |= uint64_t{bitmap[i]} << (8 * (i - index));
  return word;
}

std::optional<uint32_t> PrevSetBit(std::span<const uint8_t> bitmap, uint32_t limit,
                                   uint32_t position) {
  // Also keeps position - 1 from wrapping at position 0.
  if (position <= 1) return std::nullopt;
  uint64_t bit = std::min<uint64_t>(position - 1, LastBit(bitmap, limit));  // next to look at
  while (bit >= 1) {
    const size_t index = static_cast<size_t>((bit - 1) / 8);
    const unsigned shift = static_cast<unsigned>((bit - 1) % 8);
    // From bit 72, index 8, the word starts at byte 1 and covers bits 9 to 72. It ends at the
    // current bit, so what it finds needs no check against the limit.
    if (shift == 7 && index + 1 >= kWordBytes) {
      // The word whose highest byte is this one.
      const size_t first = index + 1 - kWordBytes;
      const uint64_t word = LoadLittleEndian<uint64_t>(bitmap.data() + first);
      if (word == 0) {
        bit -= 64;
        continue;
      }
      return static_cast<uint32_t>(uint64_t{first} * 8 + 64 -
                                   static_cast<uint64_t>(std::countl_zero(word)));
    }
    // Keeps the current bit and those below it: for bit 12 the mask is 0x0F, and an empty result
    // steps back 4 to bit 8.
    const uint8_t byte = static_cast<uint8_t>(bitmap[index] & (0xFFu >> (7 - shift)));
    if (byte == 0) {
      bit -= shift + 1;
      continue;
    }
    return static_cast<uint32_t>(uint64_t{index} * 8 + 8 -
                                 static_cast<uint64_t>(std::countl_zero(byte)));
  }
  return std::nullopt;
}

uint32_t CountSetBits(std::span<const uint8_t> bitmap, uint32_t limit) {
  return CountSetBits(bitmap, limit, limit);
}

uint32_t CountSetBits(std::span<const uint8_t> bitmap, uint32_t limit, uint32_t bit_number) {
  const uint64_t last = std::min<uint64_t>(LastBit(bitmap, limit), bit_number);
  const size_t whole_bytes = static_cast<size_t>(last / 8);
  uint64_t count = 0;
  size_t i = 0;
  for (; i + kWordBytes <= whole_bytes; i += kWordBytes) {
    count += static_cast<uint64_t>(std::popcount(LoadLittleEndian<uint64_t>(bitmap.data() + i)));
  }
  for (; i < whole_bytes; ++i) count += static_cast<uint64_t>(std::popcount(bitmap[i]));
  // For last = 9 this counts the lowest bit of byte 1. When last is a multiple of 8 there is no
  // partial byte, and whole_bytes may already be the bitmap's size, so the byte must not be read.
  if (const unsigned rest = static_cast<unsigned>(last % 8); rest != 0) {
    count += static_cast<uint64_t>(
        std::popcount(static_cast<uint8_t>(bitmap[whole_bytes] & ((1u << rest) - 1))));
  }
  return static_cast<uint32_t>(count);
}

}  // namespace torvik
