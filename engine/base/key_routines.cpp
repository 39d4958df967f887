#include "engine/base/key_routines.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "engine/base/little_endian.h"

namespace torvik {

namespace {

template <typename Unsigned>
std::array<uint8_t, sizeof(Unsigned)> BigEndianBytes(Unsigned bits) {
  static_assert(std::is_unsigned_v<Unsigned>);
  std::array<uint8_t, sizeof(Unsigned)> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(bits >> (8 * (bytes.size() - 1 - i)));
  }
  return bytes;
}

// Two's complement with the sign bit inverted orders like an unsigned value.
template <typename Signed>
std::array<uint8_t, sizeof(Signed)> SignFlippedBytes(Signed value) {
  using Unsigned = std::make_unsigned_t<Signed>;
  constexpr Unsigned kSignBit = Unsigned{1} << (8 * sizeof(Signed) - 1);
  return BigEndianBytes(static_cast<Unsigned>(static_cast<Unsigned>(value) ^ kSignBit));
}

void FillRange(std::span<uint8_t> key, size_t from, size_t to, uint8_t fill) {
  if (from > to) throw std::out_of_range("key fill: start after end");
  CheckRangeInside(key.size(), from, to - from, "key fill");
  std::fill(key.begin() + static_cast<ptrdiff_t>(from), key.begin() + static_cast<ptrdiff_t>(to),
            fill);
}

// Steps the key to its neighbour: the trailing run of `wrap` bytes becomes
// `restart` bytes and the byte before it moves by `step`. A key made only of
// `wrap` bytes has no neighbour and stays.
void StepKey(std::span<uint8_t> key, uint8_t wrap, uint8_t restart, int step) {
  const auto last = std::find_if(key.rbegin(), key.rend(), [wrap](uint8_t b) { return b != wrap; });
  if (last == key.rend()) return;
  *last = static_cast<uint8_t>(*last + step);
  std::fill(key.rbegin(), last, restart);
}

}  // namespace

int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t length,
                 bool reversed) {
  CheckRangeInside(a.size(), 0, length, "byte comparison");
  CheckRangeInside(b.size(), 0, length, "byte comparison");
  if (length == 0) return 0;
  const int order = std::memcmp(a.data(), b.data(), length);
  const int sign = (order > 0) - (order < 0);
  return reversed ? -sign : sign;
}

std::array<uint8_t, 2> EncodeSmallIntKey(int16_t value) { return SignFlippedBytes(value); }

std::array<uint8_t, 2> EncodeWordKey(uint16_t value) { return BigEndianBytes(value); }

std::array<uint8_t, 4> EncodeIntegerKey(int32_t value) { return SignFlippedBytes(value); }

std::array<uint8_t, 8> EncodeLargeIntKey(int64_t value) { return SignFlippedBytes(value); }

std::array<uint8_t, 8> EncodeFloatKey(double value) {
  constexpr uint64_t kSignBit = uint64_t{1} << 63;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  // The test is numeric, not on the sign bit: -0 counts as >= 0, and as its
  // only set bit is the sign bit it lands on the bytes of 0.
  return BigEndianBytes(value >= 0.0 ? bits | kSignBit : ~bits);
}

void InvertBytes(std::span<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
}

void FillLow(std::span<uint8_t> key, size_t from, size_t to) { FillRange(key, from, to, 0x00); }

void FillHigh(std::span<uint8_t> key, size_t from, size_t to) { FillRange(key, from, to, 0xFF); }

void ZeroFill(std::span<uint8_t> bytes) { std::fill(bytes.begin(), bytes.end(), uint8_t{0}); }

void IncrementKey(std::span<uint8_t> key) { StepKey(key, 0xFF, 0x00, +1); }

void DecrementKey(std::span<uint8_t> key) { StepKey(key, 0x00, 0xFF, -1); }

size_t CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t length) {
  CheckRangeInside(a.size(), 0, length, "common prefix");
  CheckRangeInside(b.size(), 0, length, "common prefix");
  const auto end = a.begin() + static_cast<ptrdiff_t>(length);
  return static_cast<size_t>(std::mismatch(a.begin(), end, b.begin()).first - a.begin());
}

size_t TrailingZeroCount(std::span<const uint8_t> bytes) {
  const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0; });
  return static_cast<size_t>(last - bytes.rbegin());
}

}  // namespace torvik
