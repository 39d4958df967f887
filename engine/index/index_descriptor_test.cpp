/*
 * Pins down the stored byte layout of an index descriptor and the key size rules. The layout tests
 * start from a block in which nearly every byte has its own value, so a field read from the wrong
 * position shows up as a wrong number. Single bytes are then changed to probe the limits.
 */
#include "engine/index/index_descriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/data/data_format/format_testing.h"

namespace torvik {
namespace {

using testing::MakeField;
using IndexDescriptorBytes = std::array<uint8_t, kIndexDescriptorSize>;

// Byte i holds 100 + i, except where Decode would refuse the value or Encode would not give it
// back. The length byte 4 makes bytes 1 to 4, 101 to 104, the name.
IndexDescriptorBytes PatternedDescriptor() {
  IndexDescriptorBytes bytes;
  std::iota(bytes.begin(), bytes.end(), uint8_t{100});
  bytes[0] = 4;  // name "efgh"
  bytes[33] = 1;
  bytes[34] = 0;
  bytes[35] = 1;
  bytes[36] = 2;
  bytes[37] = 3;
  return bytes;
}

TEST(IndexDescriptorTest, DecodesEveryFieldAndRoundTripsReservedBytes) {
  const IndexDescriptorBytes bytes = PatternedDescriptor();
  const std::optional<TIndexDescriptor> descriptor = TIndexDescriptor::Decode(bytes);
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->name, "efgh");
  // Bytes 31 and 32 hold 131 and 132 (0x83 and 0x84), low byte first.
  EXPECT_EQ(descriptor->key_size, 0x8483);
  EXPECT_TRUE(descriptor->descending);
  EXPECT_FALSE(descriptor->case_insensitive);
  EXPECT_TRUE(descriptor->unique);
  EXPECT_EQ(descriptor->compression, 2);
  EXPECT_EQ(descriptor->field_count, 3);
  EXPECT_EQ(descriptor->field_descending[0], 138);
  EXPECT_EQ(descriptor->field_numbers[0], 0x9B9A);
  // Only three fields are in use, yet the sixteenth number, from bytes 84 and 85, must survive as
  // read.
  EXPECT_EQ(descriptor->field_numbers[15], 0xB9B8);
  EXPECT_EQ(descriptor->root_page, 0xBDBCBBBAu);
  EXPECT_EQ(descriptor->free_list_head, 0xC1C0BFBEu);
  EXPECT_EQ(descriptor->reserved.front(), 194);

  IndexDescriptorBytes written{};
  descriptor->Encode(written);
  for (size_t i = 0; i < kIndexDescriptorSize; ++i) {
    // Decode drops these bytes, 105 to 130 in the pattern, and Encode leaves zeros there.
    if (i > 4 && i < 31) continue;  // unused tail of the name slot
    EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
  }
}

TEST(IndexDescriptorTest, DamagedBytesAreReportedNotUsed) {
  struct Case {
    size_t at;
    uint8_t value;
  };
  // Each limit is tried one past its end, and the two counts also with a far larger value.
  const Case cases[] = {{0, 31}, {0, 200}, {37, 17}, {37, 255}, {36, 4}};
  for (const Case& c : cases) {
    IndexDescriptorBytes bytes = PatternedDescriptor();
    bytes[c.at] = c.value;
    EXPECT_FALSE(TIndexDescriptor::Decode(bytes)) << int{c.value} << " at " << c.at;
  }
  // The limits themselves are accepted. A name of 30 characters ends at byte 30, right before the
  // key size.
  IndexDescriptorBytes limits = PatternedDescriptor();
  limits[0] = 30;
  limits[37] = 16;
  limits[36] = 3;
  EXPECT_TRUE(TIndexDescriptor::Decode(limits));
}

TEST(IndexDescriptorTest, SysDeletedDescriptorAsANewFileHoldsIt) {
  IndexDescriptorBytes bytes{};
  SysDeletedDescriptor().Encode(bytes);
  IndexDescriptorBytes expected{};
  expected[0] = 11;
  const std::string_view name = "Sys Deleted";
  std::copy(name.begin(), name.end(), expected.begin() + 1);
  // Low byte of the key size. Comparing whole blocks also proves that every other byte is zero,
  // root page and free list included.
  expected[31] = 5;
  EXPECT_EQ(bytes, expected);
}

TEST(IndexDescriptorTest, MessageNames) {
  TIndexDescriptor descriptor;
  EXPECT_EQ(IndexMessageName(kPrimaryIndex, descriptor), "Primary");
  descriptor.name = "ByStreet";
  EXPECT_EQ(IndexMessageName(kPrimaryIndex, descriptor), "Primary");
  EXPECT_EQ(IndexMessageName(4, descriptor), "ByStreet");
}

TEST(IndexDescriptorTest, KeySizeFromTheFields) {
  const TFieldDescriptor table[] = {MakeField(1, "Number", eftInteger),
                                    MakeField(2, "Name", eftString, 20),
                                    MakeField(3, "Rate", eftFloat)};
  TIndexDescriptor descriptor;
  descriptor.field_count = 2;
  descriptor.field_numbers = {2, 3};
  struct Case {
    uint8_t index_number;
    bool unique;
    std::optional<uint16_t> expected;
  };
  // One definition over fields 2 and 3 serves all cases; only the index number and the unique flag
  // decide whether 4 bytes are added. "Sys Deleted" ignores the fields.
  const Case cases[] = {
      {kPrimaryIndex, false, 22 + 9},  // the primary index counts as unique
      {1, true, 22 + 9},
      {1, false, 22 + 9 + 4},
      {30, false, 22 + 9 + 4},
      {kSysDeletedIndex, false, 5},
  };
  for (const Case& c : cases) {
    descriptor.unique = c.unique;
    EXPECT_EQ(ComputeKeySize(c.index_number, descriptor, table), c.expected)
        << int{c.index_number} << " unique " << c.unique;
  }
  // Field 2 passes and 4 exceeds the table's three fields, so the size summed so far is discarded.
  descriptor.field_numbers = {2, 4};
  EXPECT_FALSE(ComputeKeySize(1, descriptor, table)) << "field 4 does not exist";
  descriptor.field_numbers = {0, 1};
  EXPECT_FALSE(ComputeKeySize(1, descriptor, table)) << "field numbers are 1-based";
}

}  // namespace
}  // namespace torvik
