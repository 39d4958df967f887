// Order-preserving key encodings of numbers and the byte routines on keys.
//
// Index keys compare as unsigned byte strings, first byte most significant.
// The encoders turn numbers into bytes whose unsigned order is the numeric
// order, so that key comparison needs no knowledge of the field types.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvik {

// Compares length bytes of a and b as unsigned: -1 when a is below, 0 when
// equal, 1 when above; reversed gives the opposite sign. Length 0 gives 0.
// Throws std::out_of_range when either buffer is shorter than length.
int CompareBytes(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t length,
                 bool reversed);

// Big-endian with the top bit inverted: two's complement in unsigned order.
std::array<uint8_t, 2> EncodeSmallIntKey(int16_t value);
// Big-endian.
std::array<uint8_t, 2> EncodeWordKey(uint16_t value);
std::array<uint8_t, 4> EncodeIntegerKey(int32_t value);
std::array<uint8_t, 8> EncodeLargeIntKey(int64_t value);
// Big-endian bytes of the IEEE value; a value >= 0 gets its top bit set, a
// negative value has every bit inverted. -0 compares equal to 0 and so
// encodes exactly as 0. A NaN is encoded by its bits like any other value.
std::array<uint8_t, 8> EncodeFloatKey(double value);

// Complements every byte (descending key fields).
void InvertBytes(std::span<uint8_t> bytes);

// Bytes from..to - 1 (0-based) set to 0x00, or to 0xFF. Throws
// std::out_of_range unless from <= to <= key length.
void FillLow(std::span<uint8_t> key, size_t from, size_t to);
void FillHigh(std::span<uint8_t> key, size_t from, size_t to);
// All bytes set to 0.
void ZeroFill(std::span<uint8_t> bytes);

// The next larger byte string of the same length: trailing 0xFF bytes become
// 0x00 and the byte before them goes up by one. A key of only 0xFF bytes has
// no successor and stays as it is.
void IncrementKey(std::span<uint8_t> key);
// The next smaller: trailing 0x00 bytes become 0xFF and the byte before them
// goes down by one. A key of only 0x00 bytes stays as it is.
void DecrementKey(std::span<uint8_t> key);

// Number of equal leading bytes among the first length bytes (length when all
// are equal). Throws std::out_of_range when either buffer is shorter.
size_t CommonPrefixLength(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t length);
// Number of zero bytes at the end of the buffer.
size_t TrailingZeroCount(std::span<const uint8_t> bytes);

}  // namespace torvik
