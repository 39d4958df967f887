/*
 * Checks the 768-byte field descriptor in both directions, from raw bytes through Decode into a
 * TFieldDescriptor and back through Encode. The tests set and read bytes at fixed positions, so
 * they also pin the stored layout. The last test does the same for a block of descriptors, which
 * is decoded as a whole or refused.
 */
#include "engine/data/data_format/field_descriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/data/data_format/format_testing.h"

namespace torvik {
namespace {

using DescriptorBytes = std::array<uint8_t, kFieldDescriptorSize>;

TEST(FieldDescriptorTest, DataSizeFollowsTheType) {
  struct Case {
    uint8_t type;
    uint8_t declared;
    uint8_t expected;
  };
  // A string takes one byte more than declared for its terminating zero, so 10 gives 11. An
  // integer declared as 9 still takes 4 because its type fixes the size, while type 19 takes the
  // 12 declared.
  const Case cases[] = {
      {eftString, 10, 11}, {eftDate, 0, 4},      {eftBlob, 0, 4},      {eftBoolean, 0, 2},
      {eftSmallInt, 0, 2}, {eftInteger, 0, 4},   {eftFloat, 0, 8},     {eftBCD, 0, 8},
      {eftBytes, 7, 7},    {eftTime, 0, 4},      {eftTimeStamp, 0, 8}, {eftWord, 0, 2},
      {eftLongWord, 0, 4}, {eftExtended, 0, 10}, {eftVarBytes, 9, 9},  {eftUnknown, 3, 3},
      {19, 12, 12},        {eftInteger, 9, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataSizeOf(c.type, c.declared), c.expected) << "type " << int{c.type};
  }
}

TEST(FieldDescriptorTest, RoundTripKeepsUninterpretedBytesAndDropsTheCompiledExpression) {
  DescriptorBytes bytes;
  // Byte i holds i modulo 256, so an expected value shows where it was read: 0x5B5A is bytes 90
  // and 91, low byte first.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  // Short strings that fit their slots.
  bytes[2] = 5;
  // Left at their running values, the length bytes at 94, 145 and 196 would exceed their
  // 50-character slots and Decode would fail.
  bytes[94] = 50;
  bytes[145] = 0;
  bytes[196] = 3;
  bytes[247] = 255;

  TFieldDescriptor field;
  ASSERT_TRUE(field.Decode(bytes));
  EXPECT_EQ(field.field_number, 0x0100);
  EXPECT_EQ(field.name, std::string("\x03\x04\x05\x06\x07"));
  EXPECT_EQ(field.type_code, 84);
  EXPECT_EQ(field.subtype_code, 85);
  EXPECT_EQ(field.declared_size, 86);
  EXPECT_EQ(field.declared_decimals, 87);
  EXPECT_EQ(field.data_size, 88) << "kept as read until recomputed";
  EXPECT_EQ(field.offset, 0x5B5A);
  EXPECT_TRUE(field.required);
  EXPECT_EQ(field.minimum_text.size(), 50u);
  EXPECT_TRUE(field.maximum_text.empty());
  EXPECT_EQ(field.default_text, std::string("\xC5\xC6\xC7"));
  EXPECT_EQ(field.expression.size(), 255u);

  DescriptorBytes written{};
  field.Encode(written);
  for (size_t i = 0; i < kFieldDescriptorSize; ++i) {
    // Only the characters within the length survive decoding. The name has 5, in bytes 3..7, so
    // the rest of its slot, 8..32, need not come back.
    const bool name_tail = i >= 8 && i < 33;
    const bool text_tail = (i > 94 + 50 && i < 145) || (i > 145 && i < 196) || (i > 199 && i < 247);
    const bool required_byte = i == 92;  // stored as 1
    const bool compiled_expression = i >= 504 && i < 508;
    if (name_tail || text_tail || required_byte || compiled_expression) continue;
    EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
  }
  EXPECT_EQ(written[92], 1);
  for (size_t i = 504; i < 508; ++i) EXPECT_EQ(written[i], 0) << "byte " << i;
}

TEST(FieldDescriptorTest, TextsLongerThanTheirSlotsAreCutOnWrite) {
  TFieldDescriptor field = testing::MakeField(1, std::string(40, 'N'), eftString, 5);
  field.default_text = std::string(60, 'd');
  DescriptorBytes bytes{};
  field.Encode(bytes);
  TFieldDescriptor read;
  ASSERT_TRUE(read.Decode(bytes));
  EXPECT_EQ(read.name, std::string(30, 'N'));
  EXPECT_EQ(read.default_text, std::string(50, 'd'));
}

TEST(FieldDescriptorTest, LengthBytesBeyondTheirSlotAreDamage) {
  struct Case {
    size_t length_at;
    uint8_t length;
  };
  // All other bytes are zero, so only the one length can cause the refusal. The expression has no
  // case: its slot holds 255, the largest length a byte can state.
  const Case cases[] = {{2, 31}, {2, 200}, {94, 51}, {145, 200}, {196, 51}};
  for (const Case& c : cases) {
    DescriptorBytes bytes{};
    bytes[c.length_at] = c.length;
    TFieldDescriptor field;
    EXPECT_FALSE(field.Decode(bytes)) << "length " << int{c.length} << " at " << c.length_at;
  }
}

TEST(FieldDescriptorTest, BlockCodecHandlesShortBlocks) {
  TFieldDescriptors fields = {testing::MakeField(1, "A", eftInteger),
                              testing::MakeField(2, "B", eftString, 4)};
  const EngineBlock block = EncodeFieldDescriptors(fields);
  ASSERT_EQ(block.size(), 2 * kFieldDescriptorSize);

  TFieldDescriptors read;
  ASSERT_TRUE(DecodeFieldDescriptors(block, 2, read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].name, "B");
  EXPECT_EQ(read[1].declared_size, 4);
  // One byte short of two descriptors refuses the whole block, and the list filled by the earlier
  // call must end up empty.
  EXPECT_FALSE(DecodeFieldDescriptors(std::span(block).first(block.size() - 1), 2, read));
  EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace torvik
