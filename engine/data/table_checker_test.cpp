/*
 * Tests the table checker by damaging files on purpose. A sound table is built through a cursor
 * and closed, its files are read as raw bytes, chosen bytes are overwritten, and CheckTable, given
 * the table's name, must return a text that describes the damage. The offsets come from the layout
 * on disk: a 127-byte header, 768 bytes per field descriptor, then the record slots. A sound table
 * gives an empty list; one that cannot be opened gives a single problem instead of an exception.
 */
#include "engine/data/table_checker.h"

#include <gtest/gtest.h>

#include "engine/data/data_file_testing.h"

namespace torvik {
namespace {

using namespace data_testing;

class TableCheckerTest : public DataFileTest {
 protected:
  // Key (primary index) and Code (non-unique index); ten records of which
  // records 3 and 7 are deleted, 7 last.
  void CreateSample() {
    CreateTable(Definition({Field("Key", eftInteger), Field("Code", eftString, 6)},
                           {PrimaryIndex({1}), Index("ByCode", {2})}));
    TDataFile& cursor = OpenCursor();
    // The remainder of i by 3 gives the codes c0, c1 and c2, so ByCode holds equal keys: c1
    // belongs to records 1, 4, 7 and 10.
    for (int i = 1; i <= 10; ++i) {
      std::vector<uint8_t> record = BlankRecord(cursor);
      PutInteger(cursor, record, 1, i);
      PutText(cursor, record, 2, "c" + std::to_string(i % 3));
      cursor.AppendRecord(record);
    }
    // The order shapes the free chain that the damage cases rely on: record 3 is freed first and
    // ends the chain with link 0; record 7, freed last, heads it and links to 3.
    for (const uint32_t n : {3u, 7u}) {
      GoTo(cursor, n);
      cursor.DeleteRecord(true);
    }
    cursor.EndRead();
    cursor.Close();
  }
  // Offset of a slot's status byte in the data file. Bytes 1 to 4 of a slot hold the record's own
  // number or, once deleted, the free chain's link; Key takes bytes 9 to 13 and Code bytes 14 to
  // 21. Slot 5 starts at 127 + 1536 + 4 * 22 = 1751. The sum fits a table with exactly these two
  // fields.
  static size_t SlotOffset(uint32_t record_number) {
    constexpr size_t kRecordSize = 9 + 5 + 8;
    return 127 + 2 * 768 + (record_number - 1) * kRecordSize;
  }
};

TEST_F(TableCheckerTest, SoundTableHasNoProblem) {
  CreateSample();
  EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
}

TEST_F(TableCheckerTest, DamageIsReported) {
  CreateSample();
  const std::vector<uint8_t> data = ReadFile(DataPath());
  const std::vector<uint8_t> index = ReadFile(IndexPath());
  struct Case {
    const char* what;
    bool in_index_file;
    size_t offset;
    uint8_t value;
    const char* reported;
  };
  // One byte is overwritten per case. Header byte 9 begins the number of the first free record, so
  // a 2 there leads the chain to live record 2. Nine is a wrong count because eight of the ten
  // records remain. With the last record ID lowered to 2, record 4 is the first live one beyond
  // it, as record 3 is deleted. 0x80 in byte 20 sets the sign bit of that ID.
  const std::vector<Case> cases = {
      {"status byte 7", false, SlotOffset(5), 7, "status byte 7"},
      {"live record naming another", false, SlotOffset(5) + 1, 9,
       "is damaged: a live slot naming itself 9"},
      {"key changed behind the index", false, SlotOffset(4) + 13, 0x55,
       "lacks the key of record 4"},
      {"free chain returning to itself", false, SlotOffset(7) + 1, 7, "returns to record 7"},
      {"free chain through a live record", false, 9, 2, "live record 2"},
      // Its link is the free chain's, not its own number: no record.
      {"deleted slot revived", false, SlotOffset(3), 0,
       "record 3 is damaged: a live slot naming itself 0"},
      {"record count off", true, 3974, 9, "counts 9 records"},
      // Header bytes 17..20: the last record ID (10).
      {"last record ID below the live records'", false, 17, 2,
       "record 4 has the record ID 4, beyond the header's last record ID 2"},
      {"last record ID negative", false, 20, 0x80, "is negative"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = c.in_index_file ? index : data;
    damaged[c.offset] = c.value;
    WriteFile(c.in_index_file ? IndexPath() : DataPath(), damaged);
    const std::vector<std::string> problems = CheckTable(TableName());
    // One matching text is enough, since a single changed byte can lead to several problems.
    const bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return p.find(c.reported) != std::string::npos;
    });
    EXPECT_TRUE(found) << c.what << ": " << ::testing::PrintToString(problems);
    // Both files are put back, so that no case sees the damage of the one before.
    WriteFile(DataPath(), data);
    WriteFile(IndexPath(), index);
  }
  EXPECT_TRUE(CheckTable(TableName()).empty());
}

// The slots are read in pieces of 4096, once per pass: damage past the
// first piece is found as well as in it.
TEST_F(TableCheckerTest, DamageBeyondTheFirstPieceOfSlotsIsReported) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Code", eftString, 6)},
                         {PrimaryIndex({1}), Index("ByCode", {2})}));
  {
    TDataFile& cursor = OpenCursor();
    // 4100 records leave four slots, 4097 to 4100, for the second piece.
    for (int i = 1; i <= 4100; ++i) {
      std::vector<uint8_t> record = BlankRecord(cursor);
      PutInteger(cursor, record, 1, i);
      PutText(cursor, record, 2, "c" + std::to_string(i));
      cursor.AppendRecord(record);
    }
    cursor.EndRead();
    cursor.Close();
  }
  ASSERT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  std::vector<uint8_t> data = ReadFile(DataPath());
  // The first letter of record 4097's code, and record 4100's status byte.
  data[SlotOffset(4097) + 15] = 'x';
  data[SlotOffset(4100)] = 5;
  WriteFile(DataPath(), data);
  const std::vector<std::string> problems = CheckTable(TableName());
  // Whole texts are compared here. Record 4097 now reads x4097 while ByCode still holds c4097,
  // which gives one absent and one surplus key. Status 5 does not count as live, so record 4100's
  // primary key becomes surplus and its key in Sys Deleted is expected but absent.
  for (const char* expected :
       {"record 4100 has the status byte 5", "index ByCode lacks the key of record 4097",
        "index ByCode holds a key no record has, pointing to record 4097",
        "index Primary holds a key no record has, pointing to record 4100",
        "index Sys Deleted lacks the key of record 4100"}) {
    EXPECT_NE(std::find(problems.begin(), problems.end(), std::string(expected)), problems.end())
        << expected << " in " << ::testing::PrintToString(problems);
  }
}

TEST_F(TableCheckerTest, BlobFieldCountDisagreeingWithTheDescriptorsIsReported) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Memo", eftBlob, 0, estMemo)},
                         {PrimaryIndex({1})}));
  std::vector<uint8_t> data = ReadFile(DataPath());
  // Header bytes 25..26: the number of BLOB fields. Without it the table
  // opens without its BLOB file.
  data[25] = 0;
  WriteFile(DataPath(), data);
  const std::vector<std::string> problems = CheckTable(TableName());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("counts 0 BLOB fields, the field descriptors have 1"),
            std::string::npos)
      << problems[0];
}

TEST_F(TableCheckerTest, TableThatDoesNotOpenIsOneProblem) {
  CreateSample();
  std::vector<uint8_t> data = ReadFile(DataPath());
  // One byte after the last slot makes the file length disagree with the header, which opening
  // refuses.
  data.push_back(0);
  WriteFile(DataPath(), data);
  const std::vector<std::string> problems = CheckTable(TableName());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("8961"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace torvik
