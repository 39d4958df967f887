#include "engine/base/bitmap.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace torvik {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitmapTest, BitKLivesInByteKMinusOneDivEight) {
  Bytes bitmap(3);
  SetBit(bitmap, 1);
  SetBit(bitmap, 8);
  SetBit(bitmap, 9);
  SetBit(bitmap, 24);
  EXPECT_EQ(bitmap, (Bytes{0x81, 0x01, 0x80}));
  EXPECT_TRUE(TestBit(bitmap, 9));
  EXPECT_FALSE(TestBit(bitmap, 10));
  EXPECT_TRUE(HasBit(bitmap, 24));
  EXPECT_FALSE(HasBit(bitmap, 23));
  ClearBit(bitmap, 8);
  EXPECT_EQ(bitmap, (Bytes{0x01, 0x01, 0x80}));
  EXPECT_EQ(BitmapByteLength(0), 1u);
  EXPECT_EQ(BitmapByteLength(7), 1u);
  EXPECT_EQ(BitmapByteLength(8), 2u);
}

TEST(BitmapTest, BitsOutsideTheBitmapThrow) {
  Bytes bitmap(2);
  EXPECT_THROW(SetBit(bitmap, 0), std::out_of_range);
  EXPECT_THROW(SetBit(bitmap, 17), std::out_of_range);
  EXPECT_THROW(ClearBit(bitmap, 17), std::out_of_range);
  EXPECT_THROW(TestBit(bitmap, 0), std::out_of_range);
  EXPECT_NO_THROW(SetBit(bitmap, 16));
  // HasBit answers false outside instead.
  SetAllBits(bitmap);
  EXPECT_FALSE(HasBit(bitmap, 0));
  EXPECT_TRUE(HasBit(bitmap, 16));
  EXPECT_FALSE(HasBit(bitmap, 17));
  EXPECT_FALSE(HasBit(Bytes{}, 1));
}

TEST(BitmapTest, WholeByteOperations) {
  Bytes destination = {0xF0, 0x0F};
  AndBytes(Bytes{0x3C, 0xFF}, destination);
  EXPECT_EQ(destination, (Bytes{0x30, 0x0F}));
  OrBytes(Bytes{0x01, 0x80}, destination);
  EXPECT_EQ(destination, (Bytes{0x31, 0x8F}));
  NotBytes(Bytes{0x31, 0x00}, destination);
  EXPECT_EQ(destination, (Bytes{0xCE, 0xFF}));
  EXPECT_THROW(AndBytes(Bytes{1}, destination), std::out_of_range);
  ClearAllBits(destination);
  EXPECT_EQ(destination, (Bytes{0, 0}));
  SetAllBits(destination);
  EXPECT_EQ(destination, (Bytes{0xFF, 0xFF}));
}

TEST(BitmapTest, NextAndPrevAcrossByteBoundariesAndLimits) {
  // Bits 3, 8, 9, 70 and 100 of a 13-byte bitmap (104 bits).
  Bytes bitmap(13);
  for (uint32_t bit : {3u, 8u, 9u, 70u, 100u}) SetBit(bitmap, bit);
  struct Case {
    uint32_t limit;
    uint32_t position;
    std::optional<uint32_t> next;
    std::optional<uint32_t> prev;
  };
  const Case cases[] = {
      {104, 0, 3, std::nullopt},  // position 0 starts at bit 1
      {104, 1, 3, std::nullopt},  // nothing before bit 1
      {104, 3, 8, std::nullopt},
      {104, 4, 8, 3},
      {104, 8, 9, 3},
      {104, 9, 70, 8},
      {104, 10, 70, 9},  // crosses whole zero words forward
      {104, 70, 100, 9},
      {104, 71, 100, 70},
      {104, 100, std::nullopt, 70},
      {104, 104, std::nullopt, 100},
      {99, 70, std::nullopt, 9},      // bit 100 is beyond the limit
      {99, 104, std::nullopt, 70},    // a position past the limit searches from the limit
      {70, 69, 70, 9},                // a bit on the limit counts
      {500, 101, std::nullopt, 100},  // a limit past the bitmap is cut to it
      {104, 4000000000u, std::nullopt, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " position " << c.position);
    EXPECT_EQ(NextSetBit(bitmap, c.limit, c.position), c.next);
    EXPECT_EQ(PrevSetBit(bitmap, c.limit, c.position), c.prev);
  }
  EXPECT_EQ(NextSetBit(Bytes{}, 10, 0), std::nullopt);
  EXPECT_EQ(PrevSetBit(Bytes{}, 10, 5), std::nullopt);
}

TEST(BitmapTest, PaddingBitsPastTheLimitAreIgnored) {
  // Ten record slots: two bytes; an inverted empty bitmap sets the padding too.
  Bytes bitmap(BitmapByteLength(10));
  NotBytes(Bytes(bitmap.size()), bitmap);
  EXPECT_EQ(CountSetBits(bitmap, 10), 10u);
  EXPECT_EQ(PrevSetBit(bitmap, 10, 17), 10u);
  EXPECT_EQ(NextSetBit(bitmap, 10, 10), std::nullopt);
}

TEST(BitmapTest, CountSetBitsInBothForms) {
  Bytes bitmap(20);
  for (uint32_t bit : {1u, 2u, 8u, 9u, 64u, 65u, 130u, 160u}) SetBit(bitmap, bit);
  EXPECT_EQ(CountSetBits(bitmap, 160), 8u);
  EXPECT_EQ(CountSetBits(bitmap, 159), 7u);
  EXPECT_EQ(CountSetBits(bitmap, 0), 0u);
  EXPECT_EQ(CountSetBits(bitmap, 1000), 8u);
  // The ordinal form: how many set bits up to and including a bit number.
  EXPECT_EQ(CountSetBits(bitmap, 160, 9), 4u);
  EXPECT_EQ(CountSetBits(bitmap, 160, 64), 5u);
  EXPECT_EQ(CountSetBits(bitmap, 160, 63), 4u);
  EXPECT_EQ(CountSetBits(bitmap, 100, 200), 6u);  // still bounded by the limit
}

// The word-at-a-time scans against a bit-by-bit model on random bitmaps.
TEST(BitmapTest, ScansAndCountsAgreeWithABitByBitModel) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    const size_t bytes = 1 + random() % 40;
    Bytes bitmap(bytes);
    // Sparse maps (long runs of zero words) and dense ones alike.
    const uint32_t bits = static_cast<uint32_t>(bytes * 8);
    const uint32_t set_bits = round % 2 == 0 ? random() % 4 : random() % bits;
    for (uint32_t i = 0; i < set_bits; ++i) SetBit(bitmap, 1 + random() % bits);
    const uint32_t limit = random() % (bits + 10);
    const uint32_t last = std::min(limit, bits);

    // The model, bit by bit: the nearest set bit after and before each
    // position, and the count up to it.
    std::vector<std::optional<uint32_t>> next(bits + 2), prev(bits + 2);
    for (uint32_t position = bits; position-- > 0;) {
      const uint32_t bit = position + 1;
      next[position] = bit <= last && TestBit(bitmap, bit) ? bit : next[position + 1];
    }
    for (uint32_t position = 2; position <= bits + 1; ++position) {
      const uint32_t bit = position - 1;
      prev[position] = bit <= last && TestBit(bitmap, bit) ? bit : prev[position - 1];
    }
    uint32_t count = 0;
    for (uint32_t position = 0; position <= bits + 1; ++position) {
      if (position >= 1 && position <= last && TestBit(bitmap, position)) ++count;
      ASSERT_EQ(NextSetBit(bitmap, limit, position), next[position]) << position;
      ASSERT_EQ(PrevSetBit(bitmap, limit, position), prev[position]) << position;
      ASSERT_EQ(CountSetBits(bitmap, limit, position), count) << position;
    }
    ASSERT_EQ(CountSetBits(bitmap, limit), count);
  }
}

// The walks visit what NextSetBit finds, in its order, on random bitmaps of
// every length around whole words; keeping clears exactly the bits refused.
TEST(BitmapTest, WalksAgreeWithNextSetBit) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const size_t bytes = static_cast<size_t>(round % 41);
    Bytes bitmap(bytes);
    const uint32_t bits = static_cast<uint32_t>(bytes * 8);
    const uint32_t set_bits = bits == 0 ? 0 : round % 3 == 0 ? random() % 4 : random() % bits;
    for (uint32_t i = 0; i < set_bits; ++i) SetBit(bitmap, 1 + random() % bits);
    if (round % 5 == 0) SetAllBits(bitmap);
    const uint32_t limit = random() % (bits + 70);

    std::vector<uint32_t> expected;
    for (std::optional<uint32_t> bit = NextSetBit(bitmap, limit, 0); bit;
         bit = NextSetBit(bitmap, limit, *bit)) {
      expected.push_back(*bit);
    }
    std::vector<uint32_t> visited;
    ForEachSetBit(bitmap, limit, [&](uint32_t bit) { visited.push_back(bit); });
    ASSERT_EQ(visited, expected) << "bytes " << bytes << " limit " << limit;

    Bytes kept = bitmap;
    Bytes model = bitmap;
    std::vector<uint32_t> asked;
    KeepSetBits(kept, limit, [&](uint32_t bit) {
      asked.push_back(bit);
      return bit % 3 == 0;
    });
    for (const uint32_t bit : expected) {
      if (bit % 3 != 0) ClearBit(model, bit);
    }
    ASSERT_EQ(asked, expected) << "bytes " << bytes << " limit " << limit;
    ASSERT_EQ(kept, model) << "bytes " << bytes << " limit " << limit;
  }
}

TEST(BitmapTest, WordsReadZeroPastTheEnd) {
  const Bytes bitmap = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  EXPECT_EQ(BitmapWord(bitmap, 0), 0x0807060504030201u);
  EXPECT_EQ(BitmapWord(bitmap, 2), 0x0A09080706050403u);
  EXPECT_EQ(BitmapWord(bitmap, 3), 0x000A090807060504u);
  EXPECT_EQ(BitmapWord(bitmap, 9), 0x0Au);
  EXPECT_EQ(BitmapWord(bitmap, 10), 0u);
  EXPECT_EQ(BitmapWord(Bytes{}, 0), 0u);
}

}  // namespace
}  // namespace torvik
