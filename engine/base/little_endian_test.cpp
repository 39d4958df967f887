/*
 * Checks that integers and doubles are stored lowest byte first and that the checked helpers
 * refuse a range outside the buffer. Reads are compared with hand-written bytes and writes with
 * the resulting buffer, so an error made alike in both directions cannot hide behind a round trip.
 * The last test examines the range predicate on which the checked helpers rely.
 */
#include "engine/base/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace torvik {
namespace {

TEST(LittleEndianTest, ReadsLowestByteFirst) {
  const std::vector<uint8_t> bytes = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0xFF};
  EXPECT_EQ(ReadU8(bytes, 8), 0xFF);
  EXPECT_EQ(ReadI8(bytes, 8), -1);
  EXPECT_EQ(ReadU16(bytes, 0), 0x5678);
  EXPECT_EQ(ReadU16(bytes, 1), 0x3456);  // no alignment required
  EXPECT_EQ(ReadU32(bytes, 0), 0x12345678u);
  EXPECT_EQ(ReadI32(bytes, 4), static_cast<int32_t>(0x9ABCDEF0u));
  EXPECT_EQ(ReadU64(bytes, 0), 0x9ABCDEF012345678u);
  // The value straddles the two groups: 9A at offset 7 is the low byte and FF at offset 8 the high
  // one.
  EXPECT_EQ(ReadI16(bytes, 7), static_cast<int16_t>(0xFF9A));
}

TEST(LittleEndianTest, WritesLowestByteFirst) {
  std::array<uint8_t, 8> bytes{};
  WriteI32(bytes, 2, -2);
  // -2 is 0xFFFFFFFE, so FE comes first, at offset 2, and the bytes on either side stay zero.
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0}));
  WriteDouble(bytes, 0, 1.0);
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(LittleEndianTest, EveryWidthRoundTrips) {
  // Values of 1, 2 and 8 bytes at offsets 0, 1 and 3 fill the 11 bytes exactly, and the wider ones
  // are unaligned.
  std::vector<uint8_t> bytes(11, 0xAA);
  WriteU8(bytes, 0, 0x80);
  WriteI16(bytes, 1, std::numeric_limits<int16_t>::min());
  WriteU16(bytes, 3, 0xFFFE);
  WriteI64(bytes, 3, std::numeric_limits<int64_t>::min() + 7);
  EXPECT_EQ(ReadU8(bytes, 0), 0x80);
  EXPECT_EQ(ReadI16(bytes, 1), std::numeric_limits<int16_t>::min());
  EXPECT_EQ(ReadI64(bytes, 3), std::numeric_limits<int64_t>::min() + 7);

  WriteU32(bytes, 7, 0xDEADBEEF);
  EXPECT_EQ(ReadU32(bytes, 7), 0xDEADBEEFu);
  WriteU64(bytes, 0, 0x0102030405060708u);
  EXPECT_EQ(ReadU64(bytes, 0), 0x0102030405060708u);
  WriteI8(bytes, 10, -128);
  EXPECT_EQ(ReadI8(bytes, 10), -128);
  for (double value : {0.0, -0.0, -1.5, 1e300, std::numeric_limits<double>::infinity()}) {
    WriteDouble(bytes, 1, value);
    // The bits are compared because 0.0 == -0.0 holds, so a lost sign would pass a numeric
    // comparison.
    EXPECT_EQ(std::bit_cast<uint64_t>(ReadDouble(bytes, 1)), std::bit_cast<uint64_t>(value));
  }
}

TEST(LittleEndianTest, UncheckedFormsAgreeWithCheckedOnes) {
  std::array<uint8_t, 4> bytes{};
  StoreLittleEndian<int32_t>(bytes.data(), -123456);
  EXPECT_EQ(ReadI32(bytes, 0), -123456);
  WriteU32(bytes, 0, 0xCAFEF00D);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(bytes.data()), 0xCAFEF00Du);
}

TEST(LittleEndianTest, AccessOutsideTheBufferThrows) {
  std::vector<uint8_t> bytes(8);
  const std::span<const uint8_t> empty;
  EXPECT_THROW(ReadU8(empty, 0), std::out_of_range);
  // Only three bytes remain from offset 5, one too few for the four requested.
  EXPECT_THROW(ReadU32(bytes, 5), std::out_of_range);
  EXPECT_THROW(ReadU64(bytes, 1), std::out_of_range);
  EXPECT_THROW(ReadU16(bytes, 9), std::out_of_range);
  // An offset near the top of the size range must not wrap around.
  EXPECT_THROW(ReadU32(bytes, std::numeric_limits<size_t>::max() - 1), std::out_of_range);
  EXPECT_THROW(WriteU16(bytes, 7, 1), std::out_of_range);
  EXPECT_THROW(WriteDouble(bytes, 1, 1.0), std::out_of_range);
  EXPECT_EQ(bytes, std::vector<uint8_t>(8));  // nothing written by a refused write
  EXPECT_NO_THROW(ReadU64(bytes, 0));
  EXPECT_NO_THROW(WriteU16(bytes, 6, 1));
}

TEST(LittleEndianTest, RangeInsideNeverOverflows) {
  EXPECT_TRUE(IsRangeInside(8, 8, 0));
  EXPECT_TRUE(IsRangeInside(8, 0, 8));
  // A count of zero does not excuse an offset past the end, whereas offset 8 itself is accepted.
  EXPECT_FALSE(IsRangeInside(8, 9, 0));
  // Offset plus count would wrap to 0 here. The predicate compares the count with the 7 remaining
  // bytes instead.
  EXPECT_FALSE(IsRangeInside(8, 1, std::numeric_limits<size_t>::max()));
  EXPECT_FALSE(IsRangeInside(8, std::numeric_limits<size_t>::max(), 2));
}

}  // namespace
}  // namespace torvik
