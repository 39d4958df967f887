/*
 * Checks the key encoders and byte routines against exact byte patterns and against the order that
 * the plain values have. The encoders return fixed-size arrays, which ToBytes turns into vectors
 * for comparison with literals, while CompareBytes takes them directly and judges their order.
 * Fixed tests pin the edge values, and a seeded random test then compares the sign from
 * CompareBytes with the sign from the language's own three-way comparison. The remaining tests
 * change or scan a local buffer in place, so the tests share no state and can run in any order.
 */
#include "engine/base/key_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace torvik {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the array into a vector because the two types have no common equality operator, and a
// Bytes literal is the expected side throughout.
template <size_t N>
Bytes ToBytes(const std::array<uint8_t, N>& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// Gives the same -1, 0 and 1 as CompareBytes. The parameter is the partial ordering because
// comparing doubles yields that type and the ordering of integers converts to it. An unordered
// pair would also give 0, so NaN must be kept out by the caller.
int Sign(std::partial_ordering order) {
  return order == std::partial_ordering::less      ? -1
         : order == std::partial_ordering::greater ? 1
                                                   : 0;
}

TEST(KeyRoutinesTest, CompareBytesIsUnsignedAndHonoursLengthAndDirection) {
  const Bytes a = {0x01, 0x80, 0x05};
  const Bytes b = {0x01, 0x7F, 0x09};
  EXPECT_EQ(CompareBytes(a, b, 3, false), 1);  // 0x80 is above 0x7F as unsigned
  EXPECT_EQ(CompareBytes(b, a, 3, false), -1);
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  // Length 1 covers only the shared 0x01, so the differing second byte is not looked at.
  EXPECT_EQ(CompareBytes(a, b, 1, false), 0);
  EXPECT_EQ(CompareBytes(a, b, 0, true), 0);
  EXPECT_EQ(CompareBytes(a, a, 3, true), 0);
  EXPECT_THROW(CompareBytes(a, Bytes{1, 2}, 3, false), std::out_of_range);
}

TEST(KeyRoutinesTest, IntegerEncodingsOnTheEdgeValues) {
  EXPECT_EQ(ToBytes(EncodeIntegerKey(-1)), (Bytes{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ToBytes(EncodeIntegerKey(0)), (Bytes{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(ToBytes(EncodeIntegerKey(1)), (Bytes{0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(ToBytes(EncodeIntegerKey(std::numeric_limits<int32_t>::min())), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(ToBytes(EncodeIntegerKey(std::numeric_limits<int32_t>::max())),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Four different bytes show a wrong byte order at once. Only the first one changes, as 0x12 with
  // its top bit flipped is 0x92.
  EXPECT_EQ(ToBytes(EncodeIntegerKey(0x12345678)), (Bytes{0x92, 0x34, 0x56, 0x78}));

  // -2 is 0xFFFE in two's complement, and flipping the sign bit leaves 0x7FFE, just below the
  // 0x8000 of zero.
  EXPECT_EQ(ToBytes(EncodeSmallIntKey(-2)), (Bytes{0x7F, 0xFE}));
  EXPECT_EQ(ToBytes(EncodeSmallIntKey(std::numeric_limits<int16_t>::min())), (Bytes{0, 0}));
  EXPECT_EQ(ToBytes(EncodeSmallIntKey(std::numeric_limits<int16_t>::max())), (Bytes{0xFF, 0xFF}));

  EXPECT_EQ(ToBytes(EncodeWordKey(0)), (Bytes{0, 0}));
  EXPECT_EQ(ToBytes(EncodeWordKey(0x1234)), (Bytes{0x12, 0x34}));
  EXPECT_EQ(ToBytes(EncodeWordKey(65535)), (Bytes{0xFF, 0xFF}));

  EXPECT_EQ(ToBytes(EncodeLargeIntKey(-1)),
            (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ToBytes(EncodeLargeIntKey(0)), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ToBytes(EncodeLargeIntKey(std::numeric_limits<int64_t>::min())), Bytes(8, 0x00));
  EXPECT_EQ(ToBytes(EncodeLargeIntKey(std::numeric_limits<int64_t>::max())), Bytes(8, 0xFF));
}

TEST(KeyRoutinesTest, FloatEncodingOrdersFromMinusToPlusInfinity) {
  EXPECT_EQ(ToBytes(EncodeFloatKey(0.0)), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ToBytes(EncodeFloatKey(-0.0)), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ToBytes(EncodeFloatKey(1.0)), (Bytes{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // -1.0 has the bytes BF F0 00 .. and is not >= 0, so the complement 40 0F FF .. is stored.
  // Inverting the magnitude bits too makes larger negative magnitudes sort lower.
  EXPECT_EQ(ToBytes(EncodeFloatKey(-1.0)), (Bytes{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  const double inf = std::numeric_limits<double>::infinity();
  const double ascending[] = {-inf,
                              -std::numeric_limits<double>::max(),
                              -1.0,
                              -std::numeric_limits<double>::denorm_min(),
                              0.0,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              1.0,
                              std::numeric_limits<double>::max(),
                              inf};
  // Comparing neighbours is enough: if each value encodes below the next, the whole list is in
  // order.
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_EQ(
        CompareBytes(EncodeFloatKey(ascending[i - 1]), EncodeFloatKey(ascending[i]), 8, false), -1)
        << ascending[i - 1] << " < " << ascending[i];
  }
  // -0 sits with +0, below the smallest positive value.
  EXPECT_EQ(CompareBytes(EncodeFloatKey(-0.0), EncodeFloatKey(0.0), 8, false), 0);
  EXPECT_EQ(CompareBytes(EncodeFloatKey(-1.0), EncodeFloatKey(-0.0), 8, false), -1);
}

TEST(KeyRoutinesTest, NanIsEncodedByItsBitsLikeANegativeValue) {
  // A NaN is not >= 0, so every bit of 7F F8 00 .. is inverted.
  EXPECT_EQ(ToBytes(EncodeFloatKey(std::numeric_limits<double>::quiet_NaN())),
            (Bytes{0x80, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Encoded keys compare as unsigned bytes exactly as the values compare.
TEST(KeyRoutinesTest, EncodingsPreserveTheOrderOfRandomValues) {
  // The fixed seed gives the same sequence on each run, so a reported failure can be repeated.
  std::mt19937_64 random(20240611);
  // A failing ASSERT_EQ returns from this lambda only, so the loop goes on with the next pair.
  const auto check = [](auto a, auto b, auto encode) {
    const auto ka = encode(a);
    const auto kb = encode(b);
    ASSERT_EQ(CompareBytes(ka, kb, ka.size(), false), Sign(a <=> b)) << a << " vs " << b;
  };
  for (int i = 0; i < 2000; ++i) {
    const uint64_t x = random();
    // Every fourth pair differs in a single bit, which independent random values would hardly ever
    // do. At i = 16 it is bit 16, so the 16-bit values are equal and must give 0, while the wider
    // ones differ.
    const uint64_t y = i % 4 == 0 ? x ^ (uint64_t{1} << (i % 64)) : random();  // near neighbours
    check(static_cast<int16_t>(x), static_cast<int16_t>(y), EncodeSmallIntKey);
    check(static_cast<uint16_t>(x), static_cast<uint16_t>(y), EncodeWordKey);
    check(static_cast<int32_t>(x), static_cast<int32_t>(y), EncodeIntegerKey);
    check(static_cast<int64_t>(x), static_cast<int64_t>(y), EncodeLargeIntKey);
    double a = std::bit_cast<double>(x);
    double b = std::bit_cast<double>(y);
    // A NaN has no numeric order, yet its encoding still has a place among the keys, so the two
    // signs need not agree.
    if (std::isnan(a) || std::isnan(b)) continue;
    check(a, b, EncodeFloatKey);
    // The scaling pulls a towards zero, where it can become subnormal or underflow to a signed
    // zero, and the negation gives b the other sign.
    check(a * 1e-300, -b, EncodeFloatKey);
  }
}

TEST(KeyRoutinesTest, InvertBytesReversesTheOrder) {
  auto a = EncodeIntegerKey(5);
  auto b = EncodeIntegerKey(6);
  InvertBytes(a);
  InvertBytes(b);
  // 5 encodes as 80 00 00 05 and its complement ends in FA. For 6 the last byte is F9, so the
  // smaller number now has the larger key.
  EXPECT_EQ(ToBytes(a), (Bytes{0x7F, 0xFF, 0xFF, 0xFA}));
  EXPECT_EQ(CompareBytes(a, b, 4, false), 1);
}

TEST(KeyRoutinesTest, FillsSetTheHalfOpenRange) {
  Bytes key = {1, 2, 3, 4, 5};
  FillLow(key, 1, 3);
  EXPECT_EQ(key, (Bytes{1, 0, 0, 4, 5}));
  FillHigh(key, 3, 5);
  EXPECT_EQ(key, (Bytes{1, 0, 0, 0xFF, 0xFF}));
  // Equal bounds form an empty range, which is accepted and changes nothing.
  FillHigh(key, 2, 2);
  EXPECT_EQ(key, (Bytes{1, 0, 0, 0xFF, 0xFF}));
  ZeroFill(key);
  EXPECT_EQ(key, Bytes(5, 0));
  EXPECT_THROW(FillLow(key, 3, 6), std::out_of_range);
  // A start after the end is refused before the length is computed, since 2 - 4 would wrap in
  // size_t.
  EXPECT_THROW(FillHigh(key, 4, 2), std::out_of_range);
  // The bounds are checked before the first byte is set, so a refused fill leaves the key
  // untouched.
  EXPECT_EQ(key, Bytes(5, 0));
}

TEST(KeyRoutinesTest, IncrementAndDecrementStepToTheNeighbourKey) {
  struct Case {
    Bytes key;
    Bytes incremented;
    Bytes decremented;
  };
  // The rows cover a plain step, a carry or borrow through one or two bytes, and the keys without
  // a neighbour. For 12 00 00 the decrement turns both zeros into FF and lowers 12 to 11. The
  // empty key counts as having no neighbour.
  const Case cases[] = {
      {{0x00, 0xFF}, {0x01, 0x00}, {0x00, 0xFE}},
      {{0x01, 0x00}, {0x01, 0x01}, {0x00, 0xFF}},
      {{0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFE}},
      {{0x00, 0x00}, {0x00, 0x01}, {0x00, 0x00}},
      {{0x12, 0xFF, 0xFF}, {0x13, 0x00, 0x00}, {0x12, 0xFF, 0xFE}},
      {{0x12, 0x00, 0x00}, {0x12, 0x00, 0x01}, {0x11, 0xFF, 0xFF}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // The routines work in place, so each direction starts from its own copy of the key.
    Bytes up = c.key;
    IncrementKey(up);
    EXPECT_EQ(up, c.incremented);
    Bytes down = c.key;
    DecrementKey(down);
    EXPECT_EQ(down, c.decremented);
  }
}

TEST(KeyRoutinesTest, PrefixAndTrailingZeroCounts) {
  const Bytes a = {1, 2, 3, 4};
  EXPECT_EQ(CommonPrefixLength(a, Bytes{1, 2, 9, 4}, 4), 2u);
  EXPECT_EQ(CommonPrefixLength(a, Bytes{1, 2, 3, 4}, 4), 4u);
  // The buffers differ at index 3, outside the first three bytes, so the result is capped at the
  // length.
  EXPECT_EQ(CommonPrefixLength(a, Bytes{1, 2, 3, 5}, 3), 3u);
  EXPECT_EQ(CommonPrefixLength(a, Bytes{9}, 0), 0u);
  EXPECT_THROW(CommonPrefixLength(a, Bytes{1, 2}, 3), std::out_of_range);

  // The scan runs from the end and stops at the 2, so the zero at index 1 does not count.
  EXPECT_EQ(TrailingZeroCount(Bytes{1, 0, 2, 0, 0}), 2u);
  EXPECT_EQ(TrailingZeroCount(Bytes{0, 0, 0}), 3u);
  EXPECT_EQ(TrailingZeroCount(Bytes{0, 0, 7}), 0u);
  EXPECT_EQ(TrailingZeroCount(Bytes{}), 0u);
}

}  // namespace
}  // namespace torvik
