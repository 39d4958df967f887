#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/data/data_file_testing.h"
#include "engine/data/table_checker.h"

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

TEST_F(CursorOperationsTest, FindKeyOnWholeKeysPrefixesAndNonUniqueIndexes) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  Append(cursor, 10, "abc", 5);
  Append(cursor, 20, "abd", 7);
  Append(cursor, 30, "b", 5);
  Append(cursor, 40, "ba", 9);
  std::vector<uint8_t> out(cursor.RecordSize());
  const auto find = [&](const std::vector<uint8_t>& source, uint16_t partial, bool nearest,
                        uint8_t fields) {
    const bool found = cursor.FindKey(false, source, out, partial, nearest, fields);
    return std::make_pair(found, *IntegerOf(cursor, out, kKey));
  };
  struct Case {
    const char* what;
    uint8_t index;
    std::vector<uint8_t> source;
    uint16_t partial;
    bool nearest;
    bool found;
    int32_t lands_on;
  };
  const std::vector<Case> cases = {
      {"exact primary", kPrimaryIndex, Row(cursor, 30, "", 0), 0, false, true, 30},
      {"nearest primary", kPrimaryIndex, Row(cursor, 25, "", 0), 0, true, false, 30},
      {"nearest beyond the last key", kPrimaryIndex, Row(cursor, 99, "", 0), 0, true, false, 40},
      {"exact code", kByCode, Row(cursor, 0, "abd", 0), 0, false, true, 20},
      {"prefix of a code", kByCode, Row(cursor, 0, "ab", 0), 2, true, true, 10},
      {"prefix missing", kByCode, Row(cursor, 0, "aa", 0), 2, true, false, 10},
      {"prefix b", kByCode, Row(cursor, 0, "bz", 0), 1, true, true, 30},
      // The record's ID differs from every stored key's: it is ignored. The
      // index is descending, record IDs too: the first of group 5 is 30.
      {"group, suffix ignored", kByGroup, Row(cursor, 0, "", 5), 0, false, true, 30},
      {"group missing, descending", kByGroup, Row(cursor, 0, "", 6), 0, true, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cursor.SelectIndex(c.index);
    EXPECT_EQ(find(c.source, c.partial, c.nearest, 0), std::make_pair(c.found, c.lands_on));
  }

  // An exact search that misses leaves the cursor where it stood.
  cursor.SelectIndex(kPrimaryIndex);
  GoTo(cursor, 2);
  EXPECT_FALSE(cursor.FindKey(false, Row(cursor, 25, "", 0), {}, 0, false, 0));
  EXPECT_EQ(CurrentKey(cursor), 20);
  // A search key given as key bytes, and no source at all.
  std::vector<uint8_t> key(5);
  cursor.IndexFile().CurrentKeys().BuildKey(Row(cursor, 40, "", 0), key);
  EXPECT_TRUE(cursor.FindKey(true, key, {}, 0, false, 0));
  EXPECT_EQ(CurrentKey(cursor), 40);
  EXPECT_FALSE(cursor.FindKey(true, {}, {}, 0, false, 0));
  EXPECT_EQ(CodeOf([&] { cursor.FindKey(true, std::span(key).first(4), {}, 0, false, 0); }),
            kErrInvalidKeySize);
}

TEST_F(CursorOperationsTest, PrefixOnAUniqueTwoFieldIndexCoversTheSecondFieldsCharacters) {
  CreateTable(
      Definition({Field("A", eftInteger), Field("B", eftString, 8)}, {Index("AB", {1, 2}, true)}));
  TDataFile& cursor = OpenCursor();
  for (const auto& [a, b] : std::vector<std::pair<int32_t, std::string>>{
           {1, "abcdef"}, {1, "abdxyz"}, {2, "abc"}, {2, "abz"}}) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, 1, a);
    PutText(cursor, record, 2, b);
    cursor.AppendRecord(record);
  }
  cursor.SelectIndex("AB");
  const auto search = [&](int32_t a, std::string_view b, uint16_t partial, uint8_t fields) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, 1, a);
    PutText(cursor, record, 2, b);
    const bool found = cursor.FindKey(false, record, {}, partial, true, fields);
    return std::make_pair(found, *TextOf(cursor, cursor.CurrentRecord()->Buffer(), 2));
  };
  EXPECT_EQ(search(1, "abd", 3, 1), std::make_pair(true, std::string("abdxyz")));
  EXPECT_EQ(search(1, "abe", 3, 1), std::make_pair(false, std::string("abc")));
  EXPECT_EQ(search(2, "", 0, 1), std::make_pair(true, std::string("abc")));
  EXPECT_EQ(search(2, "abz", 0, 0), std::make_pair(true, std::string("abz")));
  EXPECT_EQ(search(1, "abq", 0, 0), std::make_pair(false, std::string("abc")));
}

TEST_F(CursorOperationsTest, RangesLimitEveryMove) {
  CreateTable(Definition({Field("A", eftInteger), Field("B", eftInteger)}, {PrimaryIndex({1, 2})}));
  TDataFile& cursor = OpenCursor();
  const auto row = [&](int32_t a, int32_t b) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, 1, a);
    PutInteger(cursor, record, 2, b);
    return record;
  };
  for (int32_t a = 1; a <= 4; ++a) {
    for (int32_t b = 1; b <= 3; ++b) {
      std::vector<uint8_t> record = row(a, b);
      cursor.AppendRecord(record);
    }
  }
  const auto walk = [&] {
    std::vector<std::pair<int32_t, int32_t>> rows;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.First();
    while (cursor.ReadNext(record) == 0) {
      rows.emplace_back(*IntegerOf(cursor, record, 1), *IntegerOf(cursor, record, 2));
    }
    return rows;
  };
  // One field of each bound: every record whose A lies from 2 to 3.
  cursor.SetRange(false, row(2, 99), 1, row(3, -99), 1);
  EXPECT_EQ(cursor.RecordCount(), 6u);
  EXPECT_EQ(walk().front(), std::make_pair(2, 1));
  EXPECT_EQ(walk().back(), std::make_pair(3, 3));
  cursor.Last();
  ASSERT_EQ(cursor.ReadPrior({}), 0);
  EXPECT_EQ(IntegerOf(cursor, cursor.CurrentRecord()->Buffer(), 2), 3);
  EXPECT_EQ(cursor.CurrentRecordNumber(), 6u);
  cursor.GotoRecordNumber(2);
  EXPECT_EQ(IntegerOf(cursor, cursor.CurrentRecord()->Buffer(), 2), 2);
  EXPECT_EQ(cursor.CurrentRecordNumber(), 2u);
  // A search outside the range stands on its nearest end.
  EXPECT_FALSE(cursor.FindKey(false, row(4, 1), {}, 0, true, 0));
  EXPECT_EQ(IntegerOf(cursor, cursor.CurrentRecord()->Buffer(), 1), 3);

  // Whole keys: from (1,3) to (2,2).
  cursor.SetRange(false, row(1, 3), 0, row(2, 2), 0);
  EXPECT_EQ(walk(), (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 1}, {2, 2}}));
  // A range that selects nothing.
  cursor.SetRange(false, row(3, 1), 0, row(2, 1), 0);
  EXPECT_EQ(cursor.RecordCount(), 0u);
  EXPECT_TRUE(walk().empty());
  EXPECT_EQ(cursor.ReadPrior({}), kErrBeginningOfFile);
  cursor.SetRange(false, row(9, 1), 1, row(9, 1), 1);
  EXPECT_EQ(cursor.RecordCount(), 0u);
  EXPECT_TRUE(walk().empty());
  cursor.CancelRange();
  EXPECT_EQ(cursor.RecordCount(), 12u);
  EXPECT_EQ(walk().size(), 12u);
}

TEST_F(CursorOperationsTest, BookmarksAndPositionsNameRecords) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  for (int i = 1; i <= 6; ++i) Append(cursor, i * 10, "c" + std::to_string(7 - i), i % 2);
  for (const uint8_t index : {kPrimaryIndex, kByCode, kByGroup}) {
    SCOPED_TRACE(static_cast<int>(index));
    cursor.SelectIndex(index);
    cursor.GotoRecordNumber(4);
    EXPECT_EQ(cursor.CurrentRecordNumber(), 4u);
    const int32_t fourth = CurrentKey(cursor);
    const std::vector<uint8_t> bookmark = cursor.GetBookmark();
    ASSERT_EQ(bookmark.size(), cursor.BookmarkSize());
    cursor.GotoRecordNumber(2);
    const std::vector<uint8_t> second = cursor.GetBookmark();
    EXPECT_EQ(cursor.CompareBookmarks(second, bookmark), -1);
    EXPECT_EQ(cursor.CompareBookmarks(bookmark, second), 1);
    EXPECT_EQ(cursor.CompareBookmarks(bookmark, bookmark), 0);
    cursor.GotoBookmark(bookmark, false);
    EXPECT_EQ(CurrentKey(cursor), fourth);
    EXPECT_EQ(cursor.CurrentRecordNumber(), 4u);
    EXPECT_EQ(cursor.RecordCount(), 6u);
    EXPECT_EQ(CodeOf([&] { cursor.GotoBookmark(std::span(bookmark).first(3), false); }),
              kErrInvalidKeySize);
  }
}

TEST_F(CursorOperationsTest, NaturalOrderSkipsDeletedSlots) {
  CreateSample(false);
  {
    TDataFile& cursor = OpenCursor();
    for (int i = 1; i <= 6; ++i) Append(cursor, i, "c" + std::to_string(i), i);
    for (const uint32_t slot : {1u, 4u, 6u}) {
      GoTo(cursor, slot);
      cursor.DeleteRecord(true);
    }
    EXPECT_EQ(cursor.ActiveIndexNo(), kPrimaryIndex);
    EXPECT_EQ(cursor.BookmarkSize(), 4u);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 5}));
    EXPECT_EQ(Walk(cursor, false), (std::vector<int32_t>{5, 3, 2}));
    EXPECT_EQ(cursor.RecordCount(), 3u);
    // A record number is snapped to the next record in view.
    cursor.GotoRecordNumber(4);
    EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), 5u);
    const std::vector<uint8_t> bookmark = cursor.GetBookmark();
    EXPECT_EQ(bookmark, (std::vector<uint8_t>{5, 0, 0, 0}));
    cursor.First();
    cursor.GotoBookmark(bookmark, false);
    EXPECT_EQ(CurrentKey(cursor), 5);
    // Appending never reuses a slot here; the new record is current.
    Append(cursor, 7, "c7", 7);
    EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), 7u);
    EXPECT_EQ(cursor.ReadNext({}), kErrEndOfFile);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 5, 7}));
    EXPECT_FALSE(cursor.FindKey(false, Row(cursor, 3, "", 0), {}, 0, true, 0));
  }
}

// Opened again, a table without a primary index, which keeps no "Sys
// Deleted" entries, learns its deleted slots from their status bytes: they
// stay out of natural order, and the records it reaches can be changed and
// deleted, with its secondary indexes and without any index.
TEST_F(CursorOperationsTest, NaturalOrderSkipsDeletedSlotsAfterReopening) {
  for (const bool with_indexes : {true, false}) {
    SCOPED_TRACE(with_indexes ? "secondary indexes" : "no index");
    if (with_indexes) {
      CreateSample(false);
    } else {
      CreateTable(Definition({Field("Key", eftInteger), Field("Code", eftString, 6),
                              Field("Group", eftInteger), Field("Note", eftString, 10)}));
    }
    {
      TDataFile& cursor = OpenCursor();
      for (int i = 1; i <= 6; ++i) Append(cursor, i, "c" + std::to_string(i), i);
      for (const uint32_t slot : {1u, 4u, 6u}) {
        GoTo(cursor, slot);
        cursor.DeleteRecord(true);
      }
      cursor.Close();
    }
    TDataFile& cursor = OpenCursor();
    EXPECT_EQ(cursor.RecordCount(), 3u);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{2, 3, 5}));
    EXPECT_EQ(Walk(cursor, false), (std::vector<int32_t>{5, 3, 2}));
    cursor.GotoRecordNumber(4);
    EXPECT_EQ(cursor.CurrentRecord()->RecordNumber(), 5u);

    GoTo(cursor, 3);
    std::vector<uint8_t> changed = Row(cursor, 30, "c30", 30);
    cursor.LockRecord(0);
    cursor.ModifyRecord(changed, true, true);
    GoTo(cursor, 2);
    cursor.DeleteRecord(true);
    EXPECT_EQ(TTableChecker(cursor).Check(), std::vector<std::string>{});
    cursor.Close();
    TDataFile& again = OpenCursor();
    EXPECT_EQ(Walk(again), (std::vector<int32_t>{30, 5}));
    EXPECT_EQ(again.RecordCount(), 2u);
    again.Close();
  }
}

TEST_F(CursorOperationsTest, WalksPassDamagedSlotsBy) {
  // Slots 1, 5 to 7 and 12 zeroed, as a page that never reached the disk
  // leaves them, and slot 11 naming slot 3: live by their status byte, but
  // no record names another slot.
  for (const bool with_primary : {true, false}) {
    SCOPED_TRACE(with_primary ? "primary index" : "no primary index");
    CreateSample(with_primary);
    std::vector<size_t> offsets;
    {
      TDataFile& cursor = OpenCursor();
      for (int i = 1; i <= 12; ++i) Append(cursor, i, "c" + std::to_string(i), i % 3);
      GoTo(cursor, 9);
      cursor.DeleteRecord(true);
      for (uint32_t n = 1; n <= 13; ++n) offsets.push_back(cursor.Header().RecordSlotOffset(n));
      cursor.Close();
    }
    std::vector<uint8_t> data = ReadFile(DataPath());
    for (const uint32_t n : {1u, 5u, 6u, 7u, 12u}) {
      std::fill(data.begin() + static_cast<ptrdiff_t>(offsets[n - 1]),
                data.begin() + static_cast<ptrdiff_t>(offsets[n]), 0);
    }
    data[offsets[10] + 1] = 3;
    WriteFile(DataPath(), data);

    const std::vector<int32_t> records = {2, 3, 4, 8, 10};
    const std::vector<int32_t> backward(records.rbegin(), records.rend());
    TDataFile& cursor = OpenCursor();
    cursor.SelectIndex(kNaturalOrder);
    EXPECT_EQ(Walk(cursor), records);
    EXPECT_EQ(Walk(cursor, false), backward);
    // The view of a table without a primary index is built from its slots
    // (a deleted one makes it read them), where they count as no records.
    if (!with_primary) {
      EXPECT_EQ(cursor.RecordCount(), records.size());
    }
    // The index entries the records had still lead to the slots.
    cursor.SelectIndex(kByCode);
    std::vector<int32_t> by_code = Walk(cursor);
    std::sort(by_code.begin(), by_code.end());
    EXPECT_EQ(by_code, records);
    cursor.Close();
  }
}

// Two cursors on one table see each other only through the files.

TEST_F(CursorOperationsTest, AWalkSeesAnotherCursorsAppendAtItsNextDiskRead) {
  CreateSample();
  {
    TDataFile& writer = OpenCursor(true);
    for (int i = 1; i <= 3000; ++i) Append(writer, i, "c" + std::to_string(i), i % 7);
    writer.Close();
  }
  TDataFile& reader = OpenCursor();
  TDataFile& writer = OpenCursor();
  reader.First();
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(reader.ReadNext({}), 0);
  Append(writer, 5000, "last", 1);
  // The reader's records and pages come from its caches until it must read
  // the disk; the walk goes on from where it stood.
  int32_t previous = CurrentKey(reader);
  int count = 100;
  while (reader.ReadNext({}) == 0) {
    ASSERT_GT(CurrentKey(reader), previous);
    previous = CurrentKey(reader);
    ++count;
  }
  EXPECT_EQ(count, 3001);
  EXPECT_EQ(previous, 5000);
  EXPECT_EQ(reader.RecordCount(), 3001u);
  EXPECT_FALSE(reader.ReadBracketHeld());
}

TEST_F(CursorOperationsTest, StrictChangeDetectionSeesEveryChangeAtTheNextOperation) {
  CreateSample();
  TDataFile& writer = OpenCursor();
  for (int i = 2; i <= 4; ++i) Append(writer, i * 10, "c" + std::to_string(i), i);
  cursors_.push_back(std::make_unique<TDataFile>());
  TDataFile& reader = *cursors_.back();
  reader.SetFileName(TableName());
  reader.SetStrictChangeDetection(true);
  reader.Open();
  std::vector<uint8_t> record(reader.RecordSize());

  ASSERT_EQ(reader.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(reader, record, kKey), 20);
  GoTo(writer, 2);
  std::vector<uint8_t> changed = Row(writer, 30, "new", 3);
  writer.LockRecord(0);
  writer.ModifyRecord(changed, true, true);
  ASSERT_EQ(reader.ReadNext(record), 0);
  EXPECT_EQ(TextOf(reader, record, kCode), "new");

  // Standing before the first record, a record added in front is the next.
  reader.First();
  Append(writer, 10, "first", 1);
  ASSERT_EQ(reader.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(reader, record, kKey), 10);
  // Standing after the last record, a record added behind is the prior.
  reader.Last();
  Append(writer, 50, "last", 5);
  ASSERT_EQ(reader.ReadPrior(record), 0);
  EXPECT_EQ(IntegerOf(reader, record, kKey), 50);
  // A record deleted under the cursor: it moves on to the next one.
  GoTo(reader, 2);
  GoTo(writer, 2);
  writer.DeleteRecord(true);
  EXPECT_EQ(reader.RecordCount(), 4u);
  ASSERT_EQ(reader.ReadCurrent(record, false), 0);
  EXPECT_EQ(IntegerOf(reader, record, kKey), 40);
  EXPECT_FALSE(reader.ReadBracketHeld());
}

// The reader steps through its cached index page onto an entry another
// cursor has since moved out of the range; fetching that record finds the
// change, and the place it goes back to lies beyond the range's end.
TEST_F(CursorOperationsTest, AChangeFoundWhileSteppingNeverGivesARecordOutsideTheRange) {
  CreateSample();
  TDataFile& writer = OpenCursor();
  TDataFile& reader = OpenCursor();
  reader.SelectIndex("ByGroup");
  const std::vector<uint8_t> group = Row(reader, 0, "", 6);
  reader.SetRange(false, group, 0, group, 0);
  // Three records of group 6, far apart: more records between them than
  // one read brings in. The reader sees them at its next disk read.
  constexpr int kBetween = 1000;
  int32_t key = 0;
  std::set<int32_t> unread;
  for (int member = 0; member < 3; ++member) {
    for (int i = 0; i < kBetween; ++i) {
      ++key;
      Append(writer, key, "c" + std::to_string(key), 0);
    }
    ++key;
    Append(writer, key, "g" + std::to_string(key), 6);
    unread.insert(key);
  }
  reader.Refresh();
  std::vector<uint8_t> record(reader.RecordSize());
  reader.First();
  for (int step = 0; step < 2; ++step) {
    ASSERT_EQ(reader.ReadNext(record), 0);
    unread.erase(*IntegerOf(reader, record, kKey));
  }
  ASSERT_EQ(unread.size(), 1u);
  const int32_t last = *unread.begin();
  const int32_t before_last = *IntegerOf(reader, record, kKey);
  ASSERT_FALSE(reader.RecordCache().Contains(static_cast<uint32_t>(last)));

  // Group 5 follows group 6 in the descending index: beyond the range.
  GoTo(writer, static_cast<uint32_t>(last));
  std::vector<uint8_t> moved = Row(writer, last, "moved", 5);
  writer.LockRecord(0);
  writer.ModifyRecord(moved, true, true);

  EXPECT_EQ(reader.ReadNext(record), kErrEndOfFile);
  EXPECT_EQ(IntegerOf(reader, record, kKey), std::nullopt);
  EXPECT_EQ(reader.ReadPrior(record), 0);
  EXPECT_EQ(IntegerOf(reader, record, kKey), before_last);
  EXPECT_EQ(reader.RecordCount(), 2u);
  EXPECT_FALSE(reader.ReadBracketHeld());
}

TEST_F(CursorOperationsTest, CloneStartsOnTheSameIndexRangeAndRecord) {
  CreateSample();
  TDataFile& cursor = OpenCursor();
  for (int i = 1; i <= 20; ++i) Append(cursor, i, "c" + std::to_string(100 + i), i % 4);
  cursor.SelectIndex("ByGroup");
  const std::vector<uint8_t> group = Row(cursor, 0, "", 2);
  cursor.SetRange(false, group, 0, group, 0);
  cursor.GotoRecordNumber(3);
  std::unique_ptr<TDataFile> clone = cursor.CloneCursor();
  EXPECT_EQ(clone->ActiveIndexNo(), kByGroup);
  EXPECT_EQ(clone->RecordCount(), 5u);
  ASSERT_NE(clone->CurrentRecord(), nullptr);
  EXPECT_EQ(clone->CurrentRecord()->RecordNumber(), cursor.CurrentRecord()->RecordNumber());
  EXPECT_EQ(clone->CurrentRecordNumber(), 3u);
  EXPECT_EQ(clone->GetBookmark(), cursor.GetBookmark());
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(clone->ReadNext({}), cursor.ReadNext({}));
    if (cursor.CurrentRecord() != nullptr) {
      EXPECT_EQ(clone->CurrentRecord()->RecordNumber(), cursor.CurrentRecord()->RecordNumber());
    }
  }
  // The clone and its original are two cursors: the clone's write is seen.
  clone->SelectIndex(kPrimaryIndex);
  Append(*clone, 99, "c99", 2);
  EXPECT_EQ(cursor.RecordCount(), 5u) << "not yet read from the disk";
  cursor.Refresh();
  EXPECT_EQ(cursor.RecordCount(), 6u);
  // Natural order clones by record number.
  cursor.SelectIndex(kNaturalOrder);
  GoTo(cursor, 7);
  clone = cursor.CloneCursor();
  EXPECT_EQ(clone->ActiveIndexNo(), kNaturalOrder);
  EXPECT_EQ(clone->CurrentRecord()->RecordNumber(), 7u);

  CreateTable(Definition({Field("Key", eftInteger)}, {}, "other"));
  TDataFile& exclusive = OpenCursor(true, "other");
  EXPECT_EQ(CodeOf([&] { exclusive.CloneCursor(); }), kErrAccessDenied);
}

TEST_F(CursorOperationsTest, SyncCursorReportsARecordItCannotFind) {
  CreateSample();
  TDataFile& first = OpenCursor();
  TDataFile& second = OpenCursor();
  for (int i = 1; i <= 5; ++i) Append(first, i, "c" + std::to_string(i), i);
  GoTo(first, 4);
  second.SelectIndex("ByCode");
  EXPECT_EQ(second.SyncCursor(first), 0);
  EXPECT_EQ(CurrentKey(second), 4);
  TDataFile& third = OpenCursor();
  EXPECT_EQ(second.SyncCursor(third), kErrRecordNotFound) << "no current record";
}

// The directory's keystroke path: a subscribers table searched nearest by
// number, by name prefix and by address.

class SubscriberTableTest : public DataFileTest {
 protected:
  static constexpr uint16_t kNumtel = 1;
  static constexpr uint16_t kName = 2;
  static constexpr uint16_t kKodul = 3;
  static constexpr uint16_t kDom = 4;
  static constexpr uint16_t kKorp = 5;

  void SetUp() override {
    DataFileTest::SetUp();
    TIndexDefinition by_name = Index("Name", {kName});
    by_name.case_insensitive = true;
    TTableDefinition definition = Definition(
        {Field("Numtel", eftString, 7), Field("Name", eftString, 120), Field("kodul", eftInteger),
         Field("dom", eftString, 8), Field("korp", eftString, 4)},
        {Index("Numtel", {kNumtel}), by_name, Index("kodul;dom;korp", {kKodul, kDom, kKorp})});
    definition.language_id = 0x0419;
    CreateTable(definition);
    cursor_ = &OpenCursor();
  }

  void Add(std::string_view number, std::string_view name, int32_t street, std::string_view house,
           std::string_view building) {
    std::vector<uint8_t> record = BlankRecord(*cursor_);
    PutText(*cursor_, record, kNumtel, number);
    PutText(*cursor_, record, kName, name);
    PutInteger(*cursor_, record, kKodul, street);
    PutText(*cursor_, record, kDom, house);
    PutText(*cursor_, record, kKorp, building);
    cursor_->AppendRecord(record);
  }
  // Searches the active index with a record holding the field's text.
  bool Search(uint16_t field, std::string_view text, uint16_t partial_length) {
    std::vector<uint8_t> record = BlankRecord(*cursor_);
    PutText(*cursor_, record, field, text);
    return cursor_->FindKey(false, record, {}, partial_length, true, 0);
  }
  // The field's text in the current record; a null field (an empty string
  // is stored as null) reads as the empty text.
  std::string Current(uint16_t field) const {
    return TextOf(*cursor_, cursor_->CurrentRecord()->Buffer(), field).value_or("");
  }

  TDataFile* cursor_ = nullptr;
};

TEST_F(SubscriberTableTest, NearestNumberAndNamePrefixInLocaleOrder) {
  // Windows-1251 names: Abramov, borisov, Ezhov, Yolkin (with the letter
  // that sorts after E in the locale but before every letter by byte), Zhukov.
  const char* const kAbramov = "\xC0\xE1\xF0\xE0\xEC\xEE\xE2";
  const char* const kBorisov = "\xE1\xEE\xF0\xE8\xF1\xEE\xE2";
  const char* const kEzhov = "\xC5\xE6\xEE\xE2";
  const char* const kYolkin = "\xA8\xEB\xEA\xE8\xED";
  const char* const kZhukov = "\xC6\xF3\xEA\xEE\xE2";
  Add("121000", kZhukov, 7, "12", "2");
  Add("120005", kYolkin, 7, "12", "1");
  Add("115000", kEzhov, 3, "1", "");
  Add("120005", kBorisov, 7, "3", "");
  Add("119999", kAbramov, 9, "12", "");

  cursor_->SelectIndex("Numtel");
  EXPECT_FALSE(Search(kNumtel, "120000", 0));
  EXPECT_EQ(Current(kNumtel), "120005");
  EXPECT_EQ(cursor_->CurrentRecord()->RecordNumber(), 2u) << "the first of equal numbers";
  EXPECT_TRUE(Search(kNumtel, "1200", 4));
  EXPECT_EQ(Current(kNumtel), "120005");
  EXPECT_FALSE(Search(kNumtel, "2", 1));
  EXPECT_EQ(Current(kNumtel), "121000") << "beyond the last number: the last record";

  cursor_->SelectIndex("name");
  std::vector<std::string> names;
  cursor_->First();
  while (cursor_->ReadNext({}) == 0) names.push_back(Current(kName));
  EXPECT_EQ(names, (std::vector<std::string>{kAbramov, kBorisov, kEzhov, kYolkin, kZhukov}));
  // Lower-case prefixes find upper-case names and the other way round.
  EXPECT_TRUE(Search(kName, "\xB8\xEB", 2));
  EXPECT_EQ(Current(kName), kYolkin);
  EXPECT_TRUE(Search(kName, "\xC1\xCE", 2));
  EXPECT_EQ(Current(kName), kBorisov);
  EXPECT_FALSE(Search(kName, "\xC5\xE7", 2));
  EXPECT_EQ(Current(kName), kYolkin) << "the next name after the missing prefix";
}

TEST_F(SubscriberTableTest, AddressIndexSearchesAndRangesOnLeadingFields) {
  Add("100001", "a", 7, "12", "2");
  Add("100002", "b", 7, "12", "1");
  Add("100003", "c", 7, "3", "");
  Add("100004", "d", 9, "12", "");
  Add("100005", "e", 3, "1", "");
  cursor_->SelectIndex("kodul;dom;korp");
  std::vector<uint8_t> record = BlankRecord(*cursor_);
  PutInteger(*cursor_, record, kKodul, 7);
  PutText(*cursor_, record, kDom, "12");
  EXPECT_TRUE(cursor_->FindKey(false, record, {}, 0, true, 2));
  EXPECT_EQ(Current(kKorp), "1");
  cursor_->SetRange(false, record, 1, record, 1);
  EXPECT_EQ(cursor_->RecordCount(), 3u);
  std::vector<std::string> houses;
  cursor_->First();
  while (cursor_->ReadNext({}) == 0) {
    const std::string house = Current(kDom);
    const std::string building = Current(kKorp);
    houses.push_back(house + "/" + building);
  }
  EXPECT_EQ(houses, (std::vector<std::string>{"12/1", "12/2", "3/"}));
}

}  // namespace
}  // namespace torvik::data_testing
