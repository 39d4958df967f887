/*
 * Checks that TBulkDeleter leaves a table as deleting the same records one at a time does, and
 * that it refuses what it cannot delete. The first test loads one table, copies its files to a
 * second, sends the same shuffled deletes through the deleter and through DeleteRecord, and
 * compares contents, checker reports and file bytes. The second offers slots that hold no record
 * and cursors that must be turned away.
 */
#include "engine/data/bulk_delete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/base/file_session.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/subscriber_table_testing.h"

namespace torvik {
namespace {

using namespace data_testing;

using BulkDeleteTest = SubscriberTableTest;

// The header's time of its last write: the only bytes two files of the same
// changes may differ in.
constexpr size_t kHeaderTimeOffset = 27;
constexpr size_t kHeaderTimeSize = 8;

// Takes the bytes by value, so the caller's are untouched, and zeroes bytes 27 to 34. The data
// must hold at least 35 bytes, since std::fill_n checks no bounds.
std::vector<uint8_t> WithoutWriteTime(std::vector<uint8_t> data) {
  std::fill_n(data.begin() + kHeaderTimeOffset, kHeaderTimeSize, uint8_t{0});
  return data;
}

TEST_F(BulkDeleteTest, LeavesWhatDeletingOneByOneLeaves) {
  struct Case {
    const char* what;
    std::vector<TIndexDefinition> indexes;
    std::string password;
    // The images kept before their keys go: small ones make many passes.
    size_t kept_image_bytes;
  };
  const std::vector<Case> cases = {
      {"primary and secondary indexes",
       {PrimaryIndex({kNumber}), Compressed(Index("ByName", {kName, kStreet}), 3),
        Index("ById", {kId}, true), Descending(Compressed(Index("ByStreet", {kStreet}), 1))},
       "",
       TBulkDeleter::kKeptImageBytes},
      {"many passes", {PrimaryIndex({kNumber}), Index("ByName", {kName})}, "", 1000},
      {"secondary indexes only",
       {Compressed(Index("ByName", {kName}), 2), Index("ByNumber", {kNumber}, true)},
       "",
       700},
      {"no index", {}, "", TBulkDeleter::kKeptImageBytes},
      {"encrypted",
       {PrimaryIndex({kName, kNumber}), Index("ByStreet", {kStreet})},
       "secret",
       TBulkDeleter::kKeptImageBytes},
  };
  constexpr int kRows = 1200;
  GetCurrentSession()->AddPassword("secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateSubscribers("bulk", c.indexes, c.password);
    {
      TDataFile& loading = OpenCursor(true, "bulk");
      LoadInBulk(loading, kRows);
      loading.Close();
    }
    // Copied after the load has closed and before any delete, so that both tables start from the
    // same bytes.
    for (const std::string suffix : {".DAT", ".IDX", ".BLB"}) {
      WriteFile(TableName("single") + suffix, ReadFile(TableName("bulk") + suffix));
    }
    // Two records in three, in a shuffled order.
    std::vector<uint32_t> numbers;
    // Slots count from 1. Of the 1200, the 400 divisible by 3 stay and 800 go, so the counts below
    // must come to 1200 - 800 = 400.
    for (uint32_t n = 1; n <= kRows; ++n) {
      if (n % 3 != 0) numbers.push_back(n);
    }
    // The seed is fixed so that a run can be repeated. Both tables get this one order, because the
    // chain of deleted slots depends on the order of the deletes.
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(19));

    TDataFile& single = OpenCursor(true, "single");
    single.SelectIndex(kNaturalOrder);
    for (const uint32_t n : numbers) {
      single.GotoRecordNumber(n);
      single.DeleteRecord(true);
    }
    TDataFile& bulk = OpenCursor(true, "bulk");
    TBulkDeleter deleter(bulk, c.kept_image_bytes);
    // The small limits of some cases make keys go out between deletes; Finish takes out what is
    // left, so the indexes may be read only after it.
    for (const uint32_t n : numbers) deleter.Delete(n);
    deleter.Finish();
    EXPECT_EQ(deleter.DeletedCount(), numbers.size());

    // The deleting cursor reads what is left at once, in every order.
    const std::vector<TImages> expected = ExportEveryOrder(single);
    EXPECT_EQ(expected.front().size(), kRows - numbers.size());
    EXPECT_EQ(ExportEveryOrder(bulk), expected);
    EXPECT_EQ(bulk.RecordCount(), kRows - numbers.size());
    EXPECT_EQ(Memos(bulk), Memos(single));
    single.Close();
    bulk.Close();
    EXPECT_EQ(CheckTable(TableName("bulk")), std::vector<std::string>{});
    // Slots, the chain of deleted slots and the BLOB file as one by one.
    EXPECT_EQ(WithoutWriteTime(ReadFile(DataPath("bulk"))),
              WithoutWriteTime(ReadFile(DataPath("single"))));
    EXPECT_EQ(ReadFile(TableName("bulk") + ".BLB"), ReadFile(TableName("single") + ".BLB"));
    TDataFile& reader = OpenCursor(false, "bulk");
    EXPECT_EQ(ExportEveryOrder(reader), expected);
    reader.Close();

    // Records go into the slots they left, as after any delete.
    TDataFile& again = OpenCursor(true, "bulk");
    std::vector<uint8_t> record = Row(again, kRows + 1);
    again.AppendRecord(record);
    FreeMemo(again, record);
    again.Close();
    EXPECT_EQ(CheckTable(TableName("bulk")), std::vector<std::string>{});
    cursors_.clear();
  }
}

TEST_F(BulkDeleteTest, RefusesWhatIsNoRecordAndCursorsItCannotUse) {
  CreateSubscribers("table", {PrimaryIndex({kNumber}), Index("ByName", {kName})});
  {
    TDataFile& loading = OpenCursor(true);
    LoadInBulk(loading, 40);
    loading.SelectIndex(kNaturalOrder);
    loading.GotoRecordNumber(7);
    loading.DeleteRecord(true);
    loading.Close();
  }
  // Slot 9 zeroed: live by its status byte, but naming no slot.
  std::vector<uint8_t> data = ReadFile(DataPath());
  {
    // Opened only to learn where slot 9 begins and how long a stored record is; the changed bytes
    // are written once it has closed.
    TDataFile& cursor = OpenCursor();
    const auto at = static_cast<ptrdiff_t>(cursor.Header().RecordSlotOffset(9));
    std::fill_n(data.begin() + at, cursor.StoredRecordSize(), uint8_t{0});
    cursor.Close();
  }
  WriteFile(DataPath(), data);

  TDataFile& shared = OpenCursor(false);
  EXPECT_EQ(CodeOf([&] { TBulkDeleter deleter(shared); }), kErrExclusiveRequired);
  shared.Close();
  // Opening exclusively is not enough here: a transaction that does not hold the table write lock
  // is refused.
  TDataFile& transaction = OpenCursor(true);
  transaction.StartTransaction();
  EXPECT_EQ(CodeOf([&] { TBulkDeleter deleter(transaction); }), kErrFileInUse);
  transaction.Close();

  TDataFile& cursor = OpenCursor(true);
  TBulkDeleter deleter(cursor);
  // Slot 0 lies before the first, 7 was deleted above, 9 was zeroed and 41 is one beyond the 40
  // loaded. None of these refusals ends the delete: record 3 is still accepted after them.
  for (const uint32_t n : {0u, 7u, 9u, 41u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(CodeOf([&] { deleter.Delete(n); }), kErrRecordNotFound);
  }
  deleter.Delete(3);
  // The slot counts as deleted at once, even while its keys wait in the deleter for Finish.
  EXPECT_EQ(CodeOf([&] { deleter.Delete(3); }), kErrRecordNotFound);
  deleter.Finish();
  EXPECT_EQ(deleter.DeletedCount(), 1u);
  EXPECT_EQ(CodeOf([&] { deleter.Delete(4); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { deleter.Finish(); }), kErrFileInUse);
  // 38 records, one of them the zeroed slot that a walk passes by.
  EXPECT_EQ(cursor.RecordCount(), 38u);
}

}  // namespace
}  // namespace torvik
