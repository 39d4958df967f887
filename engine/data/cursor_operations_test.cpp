#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/data_file_testing.h"

namespace torvik::data_testing {
namespace {

constexpr uint16_t kKey = 1;
constexpr uint16_t kCode = 2;
constexpr uint16_t kGroup = 3;
constexpr uint16_t kNote = 4;
constexpr uint8_t kByCode = 1;
constexpr uint8_t kByGroup = 2;

// Key (primary), Code (unique "ByCode"), Group (non-unique "ByGroup",
// descending) and Note, whose default is "new".
class CursorOperationsTest : public DataFileTest {
 protected:
  void CreateSample(bool with_primary = true) {
    TFieldDescriptor note = Field("Note", eftString, 10);
    note.default_text = "new";
    TIndexDefinition by_group = Index("ByGroup", {kGroup});
    by_group.descending = true;
    std::vector<TIndexDefinition> indexes = {Index("ByCode", {kCode}, true), by_group};
    if (with_primary) indexes.insert(indexes.begin(), PrimaryIndex({kKey}));
    CreateTable(Definition(
        {Field("Key", eftInteger), Field("Code", eftString, 6), Field("Group", eftInteger), note},
        indexes));
  }

  static std::vector<uint8_t> Row(TDataFile& cursor, int32_t key, std::string_view code,
                                  int32_t group) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, kKey, key);
    PutText(cursor, record, kCode, code);
    PutInteger(cursor, record, kGroup, group);
    return record;
  }
  static void Append(TDataFile& cursor, int32_t key, std::string_view code, int32_t group) {
    std::vector<uint8_t> record = Row(cursor, key, code, group);
    cursor.AppendRecord(record);
  }

  // The keys of every record from First on with ReadNext, or from Last on
  // with ReadPrior.
  static std::vector<int32_t> Walk(TDataFile& cursor, bool forward = true) {
    std::vector<int32_t> keys;
    std::vector<uint8_t> record(cursor.RecordSize());
    if (forward) {
      cursor.First();
    } else {
      cursor.Last();
    }
    while ((forward ? cursor.ReadNext(record) : cursor.ReadPrior(record)) == 0) {
      keys.push_back(*IntegerOf(cursor, record, kKey));
    }
    return keys;
  }
  static int32_t CurrentKey(const TDataFile& cursor) {
    return *IntegerOf(cursor, cursor.CurrentRecord()->Buffer(), kKey);
  }
};

TEST_F(CursorOperationsTest, EmptyTableHasNoRecordAtEitherEnd) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize(), 0xAB);
  EXPECT_EQ(cursor.ReadCurrent(record, false), kErrBeginningOfFile);
  EXPECT_EQ(cursor.ReadNext(record), kErrEndOfFile);
  EXPECT_EQ(TextOf(cursor, record, kNote), "new");
  EXPECT_EQ(cursor.ReadPrior(record), kErrBeginningOfFile);
  cursor.Last();
  EXPECT_EQ(cursor.ReadPrior({}), kErrBeginningOfFile);
  EXPECT_EQ(cursor.RecordCount(), 0u);
  EXPECT_EQ(cursor.CurrentRecordNumber(), 0u);
  EXPECT_FALSE(cursor.FindKey(false, Row(cursor, 1, "a", 1), {}, 0, true, 0));
  EXPECT_EQ(CodeOf([&] { cursor.ReadCurrent({}, true); }), kErrRecordLocked);
  EXPECT_FALSE(cursor.ReadBracketHeld());
}

TEST_F(CursorOperationsTest, EndsGiveTheirResultsAndABlankRecordWithDefaults) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  for (int i = 1; i <= 3; ++i) Append(cursor, i, "c" + std::to_string(i), i);
  std::vector<uint8_t> record(cursor.RecordSize());

  // Opening leaves the cursor before the first record.
  TDataFile& fresh = OpenCursor();
  ASSERT_EQ(fresh.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(fresh, record, kKey), 1);

  cursor.Last();
  ASSERT_EQ(cursor.ReadPrior(record), 0);
  EXPECT_EQ(IntegerOf(cursor, record, kKey), 3);
  ASSERT_EQ(cursor.ReadNext(record), kErrEndOfFile);
  EXPECT_EQ(IntegerOf(cursor, record, kKey), std::nullopt);
  EXPECT_EQ(TextOf(cursor, record, kNote), "new");
  EXPECT_EQ(cursor.ReadCurrent(record, false), kErrEndOfFile);
  // The end is sticky; the prior record from there is the last one.
  EXPECT_EQ(cursor.ReadNext({}), kErrEndOfFile);
  ASSERT_EQ(cursor.ReadPrior(record), 0);
  EXPECT_EQ(IntegerOf(cursor, record, kKey), 3);

  cursor.First();
  EXPECT_EQ(cursor.ReadCurrent(record, false), kErrBeginningOfFile);
  ASSERT_EQ(cursor.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(cursor, record, kKey), 1);
  EXPECT_EQ(cursor.ReadPrior(record), kErrBeginningOfFile);
  EXPECT_EQ(TextOf(cursor, record, kNote), "new");
  ASSERT_EQ(cursor.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(cursor, record, kKey), 1);
  ASSERT_EQ(cursor.ReadCurrent(record, true), 0);
  EXPECT_TRUE(cursor.RecordLocked(1));
  cursor.UnlockRecord(0);

  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Walk(cursor, false), (std::vector<int32_t>{3, 2, 1}));
  std::vector<uint8_t> short_image(cursor.RecordSize() - 1);
  EXPECT_EQ(CodeOf([&] { cursor.ReadNext(short_image); }), kErrRecordBuffersCorrupt);
  EXPECT_FALSE(cursor.ReadBracketHeld());
}

TEST_F(CursorOperationsTest, IndexesAreChosenByNameOrNumber) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  Append(cursor, 1, "b", 10);
  Append(cursor, 2, "a", 30);
  Append(cursor, 3, "c", 20);
  EXPECT_EQ(cursor.IndexCount(), 2);
  EXPECT_EQ(cursor.GetIndexDesc(kByGroup).name, "ByGroup");
  EXPECT_EQ(CodeOf([&] { cursor.GetIndexDesc(3); }), kErrInvalidIndexName);
  EXPECT_EQ(cursor.BookmarkSize(), 5u);

  cursor.SelectIndex("ByCode");
  EXPECT_EQ(cursor.ActiveIndexNo(), kByCode);
  EXPECT_EQ(cursor.BookmarkSize(), 8u);
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 1, 3}));
  cursor.SelectIndex(kByGroup);
  EXPECT_EQ(cursor.BookmarkSize(), 9u) << "value and record ID";
  EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 1}));

  // The current record stays current across a change of index.
  cursor.SelectIndex("");
  EXPECT_EQ(cursor.ActiveIndexNo(), kPrimaryIndex);
  GoTo(cursor, 1);
  cursor.SelectIndex("ByCode");
  EXPECT_EQ(CurrentKey(cursor), 1);
  ASSERT_EQ(cursor.ReadNext({}), 0);
  EXPECT_EQ(CurrentKey(cursor), 3);
  ASSERT_EQ(cursor.ReadPrior({}), 0);
  ASSERT_EQ(cursor.ReadPrior({}), 0);
  EXPECT_EQ(CurrentKey(cursor), 2);

  // The active index's own name in other letters changes nothing, not even
  // the range; an unknown name drops the range and leaves index 0 active.
  const std::vector<uint8_t> low = Row(cursor, 0, "b", 0);
  cursor.SetRange(false, low, 0, low, 0);
  EXPECT_EQ(cursor.RecordCount(), 1u);
  cursor.SelectIndex("BYCODE");
  EXPECT_EQ(cursor.RecordCount(), 1u);
  EXPECT_EQ(CodeOf([&] { cursor.SelectIndex("NoSuchIndex"); }), kErrInvalidIndexName);
  EXPECT_EQ(cursor.ActiveIndexNo(), kPrimaryIndex);
  EXPECT_EQ(cursor.RecordCount(), 3u);
  EXPECT_EQ(CodeOf([&] { cursor.SelectIndex(uint8_t{3}); }), kErrInvalidIndexName);
  EXPECT_FALSE(cursor.ReadBracketHeld());
}

}  // namespace
}  // namespace torvik::data_testing
