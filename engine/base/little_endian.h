// Little-endian integers and doubles in byte buffers.
//
// Every integer of the table files is little-endian. The files are read and
// written through these helpers, never by casting structures onto buffers, so
// that the layout is explicit and independent of the machine.
//
// Two forms exist. The checked forms take the whole buffer and an offset and
// throw std::out_of_range when the value does not lie inside the buffer: use
// them wherever the buffer's length has not been validated as a whole. The
// unchecked Load/Store forms take a pointer and are meant for code that has
// just validated a whole structure (a header of known length, a page).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace torvik {

template <typename T>
concept LittleEndianValue =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_same_v<T, double>;

// True when count bytes starting at offset lie inside a buffer of size bytes
// (written so that no sum can overflow).
constexpr bool IsRangeInside(size_t size, size_t offset, size_t count) {
  return offset <= size && count <= size - offset;
}

// Throws std::out_of_range naming what was accessed unless the range lies
// inside the buffer.
inline void CheckRangeInside(size_t size, size_t offset, size_t count, const char* what) {
  if (!IsRangeInside(size, offset, count)) {
    throw std::out_of_range(std::string(what) + ": " + std::to_string(count) + " bytes at " +
                            std::to_string(offset) + " outside a buffer of " +
                            std::to_string(size));
  }
}

namespace little_endian_detail {

// The unsigned integer with the value's width, through which its bytes move.
template <size_t Width>
struct BitsOfWidth;
template <>
struct BitsOfWidth<1> {
  using type = uint8_t;
};
template <>
struct BitsOfWidth<2> {
  using type = uint16_t;
};
template <>
struct BitsOfWidth<4> {
  using type = uint32_t;
};
template <>
struct BitsOfWidth<8> {
  using type = uint64_t;
};
template <typename T>
using Bits = typename BitsOfWidth<sizeof(T)>::type;

}  // namespace little_endian_detail

template <LittleEndianValue T>
T LoadLittleEndian(const uint8_t* bytes) noexcept {
  using Bits = little_endian_detail::Bits<T>;
  Bits bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(Bits{bytes[i]} << (8 * i));
  return std::bit_cast<T>(bits);
}

template <LittleEndianValue T>
void StoreLittleEndian(uint8_t* bytes, T value) noexcept {
  using Bits = little_endian_detail::Bits<T>;
  const auto bits = std::bit_cast<Bits>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <LittleEndianValue T>
T ReadLittleEndian(std::span<const uint8_t> bytes, size_t offset) {
  CheckRangeInside(bytes.size(), offset, sizeof(T), "little-endian read");
  return LoadLittleEndian<T>(bytes.data() + offset);
}

template <LittleEndianValue T>
void WriteLittleEndian(std::span<uint8_t> bytes, size_t offset, T value) {
  CheckRangeInside(bytes.size(), offset, sizeof(T), "little-endian write");
  StoreLittleEndian<T>(bytes.data() + offset, value);
}

// Named forms of the checked helpers, one per width the formats use.
inline uint8_t ReadU8(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<uint8_t>(bytes, offset);
}
inline uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<uint16_t>(bytes, offset);
}
inline uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<uint32_t>(bytes, offset);
}
inline uint64_t ReadU64(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<uint64_t>(bytes, offset);
}
inline int8_t ReadI8(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<int8_t>(bytes, offset);
}
inline int16_t ReadI16(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<int16_t>(bytes, offset);
}
inline int32_t ReadI32(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<int32_t>(bytes, offset);
}
inline int64_t ReadI64(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<int64_t>(bytes, offset);
}
inline double ReadDouble(std::span<const uint8_t> bytes, size_t offset) {
  return ReadLittleEndian<double>(bytes, offset);
}

inline void WriteU8(std::span<uint8_t> bytes, size_t offset, uint8_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteU64(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteI8(std::span<uint8_t> bytes, size_t offset, int8_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteI16(std::span<uint8_t> bytes, size_t offset, int16_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteI32(std::span<uint8_t> bytes, size_t offset, int32_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteI64(std::span<uint8_t> bytes, size_t offset, int64_t value) {
  WriteLittleEndian(bytes, offset, value);
}
inline void WriteDouble(std::span<uint8_t> bytes, size_t offset, double value) {
  WriteLittleEndian(bytes, offset, value);
}

}  // namespace torvik
