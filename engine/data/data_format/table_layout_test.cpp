/*
 * Opens table layouts from headers and descriptor blocks built in memory, with no file on disk. A
 * fixture first builds a consistent table; a test then opens it as it is, or damages the header,
 * the descriptors or the encoded bytes and expects a certain error code. The block and the length
 * are worked out when asked for, so damage must be done before that call to show in them. The last
 * tests cover record scrambling and table file names on their own.
 */
#include "engine/data/data_format/table_layout.h"

#include <gtest/gtest.h>

#include "engine/data/data_format/descriptor_validation.h"
#include "engine/data/data_format/format_testing.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"
#include "engine/data/data_format/table_file_names.h"

namespace torvik {
namespace {

using testing::ExpectEngineError;
using testing::MakeField;

// A table as a file would hold it: fields laid out, a header that matches.
struct TableFixture {
  explicit TableFixture(TFieldDescriptors table_fields, uint32_t records = 0)
      : fields(std::move(table_fields)) {
    ValidateFieldDescriptors(fields, true, {0, 0, "T.DAT"});
    header.field_count = static_cast<uint16_t>(fields.size());
    header.record_size = static_cast<uint16_t>(StoredRecordSize(fields));
    // The header counts one past the last record: 3 records give N = 4, an empty table N = 1.
    header.next_record_number = records + 1;
  }
  EngineBlock Block() const { return EncodeFieldDescriptors(fields); }
  uint64_t Length() const { return *header.ExpectedFileLength(); }
  TTableLayout Open() const { return TTableLayout::FromFile(header, Block(), Length(), "T.DAT"); }

  TFieldDescriptors fields;
  TDataFileHeader header;
};

// The AutoInc value sits at offset 5, inside the 9 bytes that precede the other fields, so it adds
// nothing to the record size.
TEST(TableLayoutTest, OnlyAnAutoIncFieldGivesRecordSizeNine) {
  const TableFixture table({MakeField(1, "Id", eftInteger, 0, estAutoInc)});
  EXPECT_EQ(table.header.record_size, 9);
  const TTableLayout layout = table.Open();
  EXPECT_EQ(layout.RecordBufferSize(), 9u);
}

TEST(TableLayoutTest, FileLengthMustMatchExactly) {
  const TableFixture table({MakeField(1, "Name", eftString, 10), MakeField(2, "N", eftInteger)}, 3);
  // A string of 10 has 11 data bytes and an integer 4, and each takes one byte more in the record:
  // 12 and 5.
  ASSERT_EQ(table.header.record_size, 9 + 12 + 5);
  const uint64_t exact = 127 + 2 * 768 + 3 * 26;
  ASSERT_EQ(table.Length(), exact);
  CheckDataFileLength(table.header, exact, "T.DAT");
  ExpectEngineError([&] { CheckDataFileLength(table.header, exact + 1, "T.DAT"); },
                    kErrHeaderCorrupt, testing::NamingFile("T.DAT"));
  // One byte short is still past the descriptor block, which ends at 1663, so this is a wrong
  // length and not a read error.
  ExpectEngineError([&] { CheckDataFileLength(table.header, exact - 1, "T.DAT"); },
                    kErrHeaderCorrupt, testing::NamingFile("T.DAT"));
  // Cut inside the descriptor block: the descriptors cannot even be read.
  ExpectEngineError([&] { CheckDataFileLength(table.header, 127 + 768, "T.DAT"); }, kErrRead);

  // N - 1 has no meaning for N = 0, so the header is refused even at 1663 bytes, the right length
  // for the same table without records.
  TDataFileHeader no_slots = table.header;
  no_slots.next_record_number = 0;
  ExpectEngineError([&] { CheckDataFileLength(no_slots, 127 + 2 * 768, "T.DAT"); },
                    kErrHeaderCorrupt);
}

TEST(TableLayoutTest, DescriptorsThatBreakTheLayoutAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TableFixture&)> damage;
    uint16_t code;
  };
  // The intact table has Id at offset 5, Name at 9 and N at 21, with a record size of 9 + 12 + 3 =
  // 24. Each case damages a new copy of it.
  const Case cases[] = {
      {"offsets out of order", [](auto& t) { std::swap(t.fields[1].offset, t.fields[2].offset); },
       kErrHeaderCorrupt},
      {"AutoInc not at 5", [](auto& t) { t.fields[0].offset = 9; }, kErrHeaderCorrupt},
      {"field number not its position", [](auto& t) { t.fields[2].field_number = 7; },
       kErrHeaderCorrupt},
      {"record size off by one", [](auto& t) { ++t.header.record_size; }, kErrHeaderCorrupt},
      {"calculated area declared", [](auto& t) { t.header.calculated_area_size = 4; },
       kErrHeaderCorrupt},
      {"calculated field with an offset",
       [](auto& t) {
         // An expression makes N a calculated field, which is not part of the stored record, so
         // the size is lowered to 21 to match. What remains wrong is its offset, still 21 where a
         // calculated field must have 0.
         t.fields[2].expression = "A + 1";
         t.header.record_size = 9 + 12;
       },
       kErrHeaderCorrupt},
      {"field count beyond the block", [](auto& t) { t.header.field_count = 4; }, kErrRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableFixture table({MakeField(1, "Id", eftInteger, 0, estAutoInc),
                        MakeField(2, "Name", eftString, 10), MakeField(3, "N", eftSmallInt)});
    c.damage(table);
    const EngineBlock block = table.Block();
    // Without records the file ends where the record area begins, so the length fits even a
    // damaged header and the refusal has to come from the descriptors.
    const uint64_t length = table.header.RecordAreaOffset();
    ExpectEngineError([&] { TTableLayout::FromFile(table.header, block, length, "T.DAT"); }, c.code,
                      testing::NamingFile("T.DAT"));
  }
}

TEST(TableLayoutTest, DamagedDescriptorBytesAreRefused) {
  const TableFixture table({MakeField(1, "Name", eftString, 10)});
  EngineBlock block = table.Block();
  block[2] = 200;  // name length beyond its 31-byte slot
  ExpectEngineError([&] { TTableLayout::FromFile(table.header, block, table.Length(), "T.DAT"); },
                    kErrHeaderCorrupt);
}

// The header keeps the record size 26 from before the changes. Taken at face value, a data size of
// 99 would make it 9 + 100 + 5 = 114 and the open would fail.
TEST(TableLayoutTest, StoredDataSizesAreRecomputed) {
  TableFixture table({MakeField(1, "Name", eftString, 10), MakeField(2, "N", eftInteger)});
  table.fields[0].data_size = 99;
  table.fields[1].data_decimals = 5;
  const TTableLayout layout = table.Open();
  EXPECT_EQ(layout.StoredDescriptors()[0].data_size, 11);
  EXPECT_EQ(layout.StoredDescriptors()[1].data_decimals, 0);
}

TEST(TableLayoutTest, CalculatedFieldsFollowTheStoredRecordInTheFieldList) {
  TFieldDescriptors fields = {MakeField(1, "A", eftInteger), MakeField(2, "Twice", eftInteger),
                              MakeField(3, "B", eftWord), MakeField(4, "Note", eftString, 3)};
  fields[1].expression = "A * 2";
  fields[3].expression = "'x'";
  fields[0].required = true;
  fields[2].default_text = "7";
  const TTableLayout layout = TableFixture(fields).Open();
  // A takes 5 bytes at 9 and B 3 at 14, so the stored record ends at 17. Twice follows at 17 and
  // Note, 1 + 4 bytes, at 22, which ends the buffer at 27.
  EXPECT_EQ(layout.StoredRecordSize(), 9 + 5 + 3);
  EXPECT_EQ(layout.CalculatedAreaSize(), 5u + 5u);
  EXPECT_EQ(layout.RecordBufferSize(), 27u);
  EXPECT_EQ(layout.StoredDescriptors()[1].offset, 0);
  EXPECT_EQ(layout.FieldList()[1].offset, 17);
  EXPECT_EQ(layout.FieldList()[3].offset, 22);
  EXPECT_TRUE(layout.HasChecks());
  EXPECT_TRUE(layout.HasDefaults());
  EXPECT_TRUE(layout.HasCalculatedFields());
}

TEST(TableLayoutTest, EncryptedDescriptorBlockIsUnscrambledAsOneBuffer) {
  TFieldDescriptors fields;
  // More than 85 descriptors: a block longer than one 16-bit scrambling pass.
  for (int16_t i = 1; i <= 100; ++i)
    fields.push_back(MakeField(i, "F" + std::to_string(i), eftWord));
  TableFixture table(fields);
  table.header.encrypted = 1;
  const EngineBlock plain = table.Block();
  EngineBlock scrambled = plain;
  ScrambleDescriptorBlock(scrambled);
  EXPECT_NE(scrambled, plain);
  // Every descriptor is scrambled, also those beyond the first 65535 bytes.
  for (size_t at = 0; at + 768 <= plain.size(); at += 768) {
    EXPECT_FALSE(std::equal(plain.begin() + at, plain.begin() + at + 768, scrambled.begin() + at))
        << "descriptor at " << at << " left in clear";
  }
  const TTableLayout layout =
      TTableLayout::FromFile(table.header, scrambled, table.Length(), "T.DAT");
  // Descriptor 100 starts at byte 76032, past the first 65535, so its name is right only if the
  // scrambling was undone there too.
  EXPECT_EQ(layout.StoredDescriptors()[99].name, "F100");
}

TEST(TableEncryptionTest, RecordImagesRoundTrip) {
  std::vector<uint8_t> record(300);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> scrambled = record;
  ScrambleRecordImage(scrambled);
  EXPECT_NE(scrambled, record);
  ScrambleRecordImage(scrambled);
  EXPECT_EQ(scrambled, record);
}

TEST(TableFileNamesTest, ExtensionIsReplacedOrAppended) {
  struct Case {
    const char* table;
    std::string_view extension;
    const char* expected;
  };
  // Covers blanks around the name, an extension that is replaced, and a dot in the directory part,
  // which must not be taken for the start of an extension.
  const Case cases[] = {
      {"  base2  ", kDataFileExtension, "base2.DAT"},
      {"base2.DAT", kIndexFileExtension, "base2.IDX"},
      {"dir.v2/street.old", kBlobFileExtension, "dir.v2/street.BLB"},
      {"dir.v2/street", kDataFileExtension, "dir.v2/street.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildTableFileName(c.table, c.extension), c.expected) << c.table;
  }
}

}  // namespace
}  // namespace torvik
