/*
 * Checks the header's byte layout, its round trip, password handling, refusals and geometry. Most
 * layout tests start from PatternedHeader, whose bytes reveal their own position, and then damage
 * or compare single bytes. Refusals are tested at two levels: TDataFileHeader::Decode returns
 * nothing for a bad password length, while DecodeDataFileHeader also rejects versions and field
 * counts and raises an engine error.
 */
#include "engine/data/data_format/data_file_header.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/data/data_format/format_testing.h"
#include "engine/data/data_format/table_layout.h"

namespace torvik {
namespace {

using testing::ExpectEngineError;
using HeaderBytes = std::array<uint8_t, kDataFileHeaderSize>;

// A header image with every byte distinct where the format allows it, so that
// a field read from or written to the wrong place shows.
HeaderBytes PatternedHeader() {
  HeaderBytes bytes;
  // Byte i holds i + 1, so expected values can be worked out from positions: the four bytes at 9
  // are 0A 0B 0C 0D, read little-endian as 0x0D0C0B0A.
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  bytes[8] = kDataFileVersion;
  // The plain pattern would give 0x1918 fields here, far above the limit of 1024.
  bytes[23] = 2;  // field count 2
  bytes[24] = 0;
  // The pattern's own value, 88, would exceed the 15 characters of the slot and make Decode return
  // nothing.
  bytes[87] = 4;  // a password of four characters
  return bytes;
}

TEST(DataFileHeaderTest, DecodesEveryFieldAtItsOffset) {
  const HeaderBytes bytes = PatternedHeader();
  const std::optional<TDataFileHeader> header = TDataFileHeader::Decode(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->change_counter, 0x04030201);
  EXPECT_EQ(header->blob_block_size, 0x08070605);
  EXPECT_EQ(header->version, 3);
  EXPECT_EQ(header->first_free_record, 0x0D0C0B0Au);
  EXPECT_EQ(header->next_record_number, 0x11100F0Eu);
  EXPECT_EQ(header->last_record_id, 0x15141312);
  EXPECT_EQ(header->record_size, 0x1716);
  EXPECT_EQ(header->field_count, 2);
  EXPECT_EQ(header->blob_field_count, 0x1B1A);
  EXPECT_EQ(header->reserved_35.front(), 36);
  EXPECT_EQ(header->encrypted, 87);
  // The four characters sit at 88..91, after the length byte, and hold 89..92, that is 0x59..0x5C.
  // They are compared without unscrambling.
  EXPECT_EQ(header->scrambled_password, std::string("\x59\x5A\x5B\x5C"));
  EXPECT_EQ(header->language_id, 0x6968);
  EXPECT_EQ(header->sort_id, 0x6B6A);
  EXPECT_EQ(header->reserved_107.front(), 108);
  EXPECT_EQ(header->calculated_area_size, 0x7170);
  EXPECT_EQ(header->reserved_114.back(), 127);
}

TEST(DataFileHeaderTest, RoundTripKeepsUninterpretedBytesAndResetsTheMarker) {
  HeaderBytes bytes = PatternedHeader();
  // Set to the value Encode writes for a modified header, so the next check shows that even a
  // proper marker is dropped on reading.
  bytes[113] = 1;
  std::optional<TDataFileHeader> header = TDataFileHeader::Decode(bytes);
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->modified) << "the stored marker is ignored on read";

  HeaderBytes written{};
  header->Encode(written);
  EXPECT_EQ(written[113], 0);
  // Every byte but the marker and the unused tail of the password slot comes
  // back as it was read.
  for (size_t i = 0; i < kDataFileHeaderSize; ++i) {
    // The length byte 87 and the characters 88..91 are compared; 92..102 lie behind the
    // four-character password and are not kept in the string.
    if (i == 113 || (i > 91 && i < 103)) continue;
    EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
  }

  header->modified = true;
  header->Encode(written);
  EXPECT_EQ(written[113], 1) << "the marker is written as it stands in memory";
}

TEST(DataFileHeaderTest, BlobBlockSizeZeroMeans512AndOnlyLowBitsCount) {
  TDataFileHeader header;
  header.blob_block_size = 0;
  EXPECT_EQ(header.BlobBlockSize(), 512);
  header.blob_block_size = 1024;
  EXPECT_EQ(header.BlobBlockSize(), 1024);
  // The low half is 0x0800, or 2048; the 1 in the high half must not count.
  header.blob_block_size = 0x00010800;
  EXPECT_EQ(header.BlobBlockSize(), 0x0800);
}

TEST(DataFileHeaderTest, PasswordIsStoredScrambledAndReadBackInClear) {
  TDataFileHeader header;
  ASSERT_TRUE(header.SetPassword("secret"));
  EXPECT_NE(header.scrambled_password, "secret");
  EXPECT_EQ(header.scrambled_password.size(), 6u);

  HeaderBytes bytes{};
  header.Encode(bytes);
  EXPECT_EQ(bytes[87], 6) << "the length byte is not scrambled";
  const std::optional<TDataFileHeader> read = TDataFileHeader::Decode(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Password(), "secret");

  // This is 16 characters, one more than the slot holds. The check after it shows that the earlier
  // password survives the refusal.
  EXPECT_FALSE(header.SetPassword("sixteen-letters!"));
  EXPECT_EQ(header.Password(), "secret");
}

TEST(DataFileHeaderTest, DamagedOrForeignHeadersAreRefused) {
  HeaderBytes bytes = PatternedHeader();
  // Only the version differs from an acceptable image, so the error can come from nothing else.
  bytes[8] = 2;
  ExpectEngineError([&] { DecodeDataFileHeader(bytes, "T.DAT"); }, kErrWrongVersion,
                    testing::NamingFile("T.DAT"));

  bytes = PatternedHeader();
  bytes[87] = 16;  // more characters than the 15 of the slot
  EXPECT_FALSE(TDataFileHeader::Decode(bytes));
  ExpectEngineError([&] { DecodeDataFileHeader(bytes, "T.DAT"); }, kErrHeaderCorrupt);

  bytes = PatternedHeader();
  // Little-endian 0x0401, the first count above the limit.
  bytes[23] = 0x01;  // 1025 fields
  bytes[24] = 0x04;
  ExpectEngineError([&] { DecodeDataFileHeader(bytes, "T.DAT"); }, kErrHeaderCorrupt);
}

TEST(DataFileHeaderTest, FileGeometry) {
  TDataFileHeader header;
  header.field_count = 2;
  header.record_size = 20;
  header.next_record_number = 4;
  // With 2 descriptors the record area starts at 1663. Slot 3 lies two records of 20 bytes
  // further, at 1703, and N = 4 means three slots, so the file ends at 1723.
  EXPECT_EQ(header.RecordAreaOffset(), 127u + 2 * 768);
  EXPECT_EQ(header.RecordSlotOffset(3), 127u + 2 * 768 + 2 * 20);
  EXPECT_EQ(header.ExpectedFileLength(), 127u + 2 * 768 + 3 * 20);
  header.next_record_number = 0;
  EXPECT_FALSE(header.ExpectedFileLength());
}

}  // namespace
}  // namespace torvik
