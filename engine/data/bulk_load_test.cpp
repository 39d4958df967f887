/*
 * Checks TBulkLoader against plain appending: tables filled both ways must read the same in every
 * order, and the load must cost far fewer writes. Other tests make a load fail or drop the loader
 * early and expect the files byte for byte as they were, spoil single records and expect the load
 * to go on, and offer tables the loader must refuse. A load has one order of calls: construct the
 * loader on an empty table opened exclusively, Append, then Finish, after which the loader takes
 * nothing more and the cursor reads the table.
 */
#include "engine/data/bulk_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/file_session.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/subscriber_table_testing.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

using BulkLoadTest = SubscriberTableTest;

TEST_F(BulkLoadTest, LoadedTableEqualsTableOfAppendedRecords) {
  struct Case {
    const char* what;
    std::vector<TIndexDefinition> indexes;
    std::string password;
    uint16_t language_id = 0;
  };
  const std::vector<Case> cases = {
      {"primary and secondary indexes",
       {PrimaryIndex({kNumber}), Compressed(Index("ByName", {kName, kStreet}), 3),
        Index("ById", {kId}, true), Descending(Compressed(Index("ByStreet", {kStreet}), 1))},
       ""},
      {"secondary indexes only",
       {Compressed(Index("ByName", {kName}), 2), Index("ByNumber", {kNumber}, true)},
       ""},
      {"no index", {}, ""},
      {"encrypted", {PrimaryIndex({kName, kNumber}), Index("ByStreet", {kStreet})}, "secret"},
      {"russian locale",
       {PrimaryIndex({kNumber}), CaseInsensitive(Compressed(Index("ByName", {kName}), 3)),
        CaseInsensitive(Index("ByNameStreet", {kName, kStreet}), {true, false}),
        Descending(Index("ByStreetName", {kStreet, kName}))},
       "",
       0x0419},
  };
  constexpr int kRows = 2500;
  GetCurrentSession()->AddPassword("secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateSubscribers("bulk", c.indexes, c.password, c.language_id);
    CreateSubscribers("appended", c.indexes, c.password, c.language_id);
    TDataFile& bulk = OpenCursor(true, "bulk");
    TDataFile& appended = OpenCursor(true, "appended");
    EXPECT_EQ(LoadInBulk(bulk, kRows), AppendOneByOne(appended, kRows));

    // The loading cursor reads its table at once, in every order.
    EXPECT_EQ(bulk.RecordCount(), static_cast<uint32_t>(kRows));
    // The count kept in the index file must agree as well, since Append raises it there for each
    // record.
    EXPECT_EQ(bulk.IndexFile().RecordCount(), static_cast<uint32_t>(kRows));
    const std::vector<TImages> expected = ExportEveryOrder(appended);
    EXPECT_EQ(ExportEveryOrder(bulk), expected);
    EXPECT_EQ(Memos(bulk), Memos(appended));
    bulk.Close();
    appended.Close();

    EXPECT_EQ(CheckTable(TableName("bulk")), std::vector<std::string>{});
    EXPECT_EQ(CheckTable(TableName("appended")), std::vector<std::string>{});
    // Full pages, each written once: never more pages than one by one.
    EXPECT_LE(ReadFile(IndexPath("bulk")).size(), ReadFile(IndexPath("appended")).size());
    EXPECT_EQ(ReadFile(DataPath("bulk")).size(), ReadFile(DataPath("appended")).size());
    EXPECT_EQ(ExportEveryOrder(OpenCursor(false, "bulk")), expected);
    cursors_.clear();
  }
}

TEST_F(BulkLoadTest, FinishWritesInRunsAndFarLessThanAppending) {
  const std::vector<TIndexDefinition> indexes = {
      PrimaryIndex({kNumber}), Index("ByName", {kName, kStreet}), Index("ById", {kId}, true)};
  constexpr int kRows = 4000;
  // Runs the steps and returns how many writes they made. The call that is to fail is number
  // UINT64_MAX, which no run reaches, so the calls are just counted. The count is read while the
  // injection object still exists.
  const auto counted_writes = [](const std::function<void()>& steps) {
    platform::os::ScopedFaultInjection counting(
        {static_cast<unsigned>(platform::os::FileOperation::Write), UINT64_MAX});
    steps();
    return platform::os::FaultInjectionCallCount();
  };
  CreateSubscribers("appended", indexes);
  TDataFile& appended = OpenCursor(true, "appended");
  const uint64_t appending_writes = counted_writes([&] {
    AppendOneByOne(appended, kRows);
    appended.Close();
  });

  CreateSubscribers("bulk", indexes);
  TDataFile& bulk = OpenCursor(true, "bulk");
  TBulkLoader loader(bulk);
  const uint64_t loading_writes = counted_writes([&] {
    for (int i = 0; i < kRows; ++i) {
      std::vector<uint8_t> record = Row(bulk, i);
      loader.Append(record);
      // The memo is freed only after Append, which saves the BLOB values that the image refers to.
      FreeMemo(bulk, record);
    }
  });
  const uint64_t finishing_writes = counted_writes([&] {
    loader.Finish();
    bulk.Close();
  });
  const uint64_t index_pages = ReadFile(IndexPath("bulk")).size() / 4096 - 1;
  // The tree pages go out 16 to a write; each tree ("Sys Deleted" too) adds
  // the write of its last run and of the header naming its root, the end the
  // records and blocks left in the caches and the three headers.
  const uint64_t trees = indexes.size() + 1;
  // With 320 tree pages, say, the four trees allow 320 / 16 + 2 * 4 + 6 = 34 writes, where writing
  // page by page would take at least 320.
  EXPECT_LE(finishing_writes, index_pages / 16 + 2 * trees + 6) << "index pages " << index_pages;
  EXPECT_LT(loading_writes + finishing_writes, appending_writes / 4)
      << "bulk " << loading_writes << " + " << finishing_writes << ", appended "
      << appending_writes;
  EXPECT_EQ(CheckTable(TableName("bulk")), std::vector<std::string>{});
}

TEST_F(BulkLoadTest, FailedOrAbandonedLoadLeavesTableAsBefore) {
  // ByNumber is unique; row 700 takes the name (the primary key) of row 3,
  // row 900 the number of row 5.
  struct Case {
    const char* what;
    int clash_at;
    bool finish;
    uint16_t code;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"duplicate primary key", 700, true, kErrDuplicateKey, "Primary"},
      {"duplicate key in the last unique index", 900, true, kErrDuplicateKey, "ByNumber"},
      {"loader destroyed before Finish", 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateSubscribers("table", {PrimaryIndex({kName, kStreet}), Index("ByStreet", {kStreet}),
                                Index("ByNumber", {kNumber}, true)});
    const std::vector<std::vector<uint8_t>> before = TableFiles("table");
    TDataFile& cursor = OpenCursor(true);
    std::string message;
    {
      // The inner scope ends the loader before the table is looked at. In the third case its
      // destructor rolls back; after a failed Finish the state is already Abandoned and the
      // destructor does nothing.
      TBulkLoader loader(cursor);
      for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> record = Row(cursor, i);
        PutText(cursor, record, kName, "Name" + std::to_string(i));
        if (i == 700 && c.clash_at == 700) PutText(cursor, record, kName, "Name3");
        if (i == 900 && c.clash_at == 900) PutInteger(cursor, record, kNumber, 5 * 7919);
        // The primary key spans name and street, so row 700 has to repeat both values of row 3 to
        // clash with it.
        if (i == 700 && c.clash_at == 700) PutInteger(cursor, record, kStreet, 3);
        loader.Append(record);
        FreeMemo(cursor, record);
      }
      if (c.finish) {
        // Should Finish not throw, the message stays empty and the search below for the index name
        // fails the test.
        try {
          loader.Finish();
        } catch (const ETorvikEngineError& error) {
          EXPECT_EQ(error.Code(), c.code);
          message = error.what();
        }
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
      }
    }
    // Empty again, and the cursor goes on as on any empty table.
    EXPECT_EQ(cursor.RecordCount(), 0u);
    EXPECT_EQ(cursor.IndexFile().RecordCount(), 0u);
    EXPECT_EQ(ExportEveryOrder(cursor), std::vector<TImages>(cursor.IndexCount() + 2));
    cursor.Close();
    // Compared whole, with no write time blanked out, since the rollback puts back the very bytes
    // of before.
    EXPECT_EQ(TableFiles("table"), before);
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});

    TDataFile& again = OpenCursor(true);
    std::vector<uint8_t> record = Row(again, 1);
    again.AppendRecord(record);
    FreeMemo(again, record);
    // The data header is restored too: the abandoned load had given out IDs up to 1000, yet the
    // next record gets 1.
    EXPECT_EQ(RecordId(record), 1);
    again.Close();
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
    cursors_.clear();
  }
}

TEST_F(BulkLoadTest, RecordChecksRejectOneRecordAndTheLoadGoesOn) {
  TFieldDescriptors fields = SubscriberFields();
  // Field numbers start at 1 and the descriptors at index 0, hence the minus one. The limits are
  // given as text.
  fields[kName - 1].required = true;
  fields[kNumber - 1].minimum_text = "10";
  fields[kNumber - 1].maximum_text = "100000";
  CreateTable(Definition(fields, {PrimaryIndex({kNumber}), Index("ByName", {kName})}));
  TDataFile& cursor = OpenCursor(true);
  TBulkLoader loader(cursor);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    uint16_t code;
  };
  // Each case spoils a good record in one way; 9 and 100001 lie one outside the limits 10 and
  // 100000. CheckImage and CheckRecord refuse the record before Append enters the steps whose
  // failure rolls back, so the load stays open.
  const std::vector<Case> cases = {
      {"required field null",
       [&](auto& r) { cursor.PutField(TFieldList::FieldList, kName, false, nullptr, r); },
       kErrValueRequired},
      {"below the minimum", [&](auto& r) { PutInteger(cursor, r, kNumber, 9); }, kErrBelowMinimum},
      {"above the maximum", [&](auto& r) { PutInteger(cursor, r, kNumber, 100001); },
       kErrAboveMaximum},
      {"image shorter than a record buffer", [](auto& r) { r.pop_back(); },
       kErrRecordBuffersCorrupt},
  };
  int rows = 0;
  // Numbers run 10, 11, 12 and so on: from the lowest allowed value up and without repeats, as the
  // primary key needs.
  const auto append_good = [&] {
    std::vector<uint8_t> record = Row(cursor, 0);
    PutInteger(cursor, record, kNumber, 10 + rows++);
    loader.Append(record);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    append_good();
    std::vector<uint8_t> record = Row(cursor, 0);
    // Within the limits and unlike the number of any good row, so that the spoiling alone can
    // cause the refusal.
    PutInteger(cursor, record, kNumber, 50000);
    c.spoil(record);
    EXPECT_EQ(CodeOf([&] { loader.Append(record); }), c.code);
  }
  append_good();
  loader.Finish();
  EXPECT_EQ(loader.RecordCount(), cases.size() + 1);
  EXPECT_EQ(cursor.RecordCount(), cases.size() + 1);
  // The rejected records took no record ID.
  cursor.Last();
  std::vector<uint8_t> last(cursor.RecordSize());
  // Last stands behind the last record, so ReadPrior returns it. By number and by slot alike that
  // is the fifth good row, whose ID would be above 5 had a refused record used one up.
  ASSERT_EQ(cursor.ReadPrior(last), 0);
  EXPECT_EQ(RecordId(last), static_cast<int32_t>(cases.size() + 1));
  cursor.Close();
  EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
}

TEST_F(BulkLoadTest, RefusesTablesItCannotLoad) {
  struct Case {
    const char* what;
    std::function<TDataFile&()> prepare;
    uint16_t code;
  };
  // Either way slot 1 has been used, so next_record_number is no longer 1 and the loader refuses
  // the table; deleting the record does not take the slot back.
  const auto with_record = [this](bool deleted) -> TDataFile& {
    TDataFile& cursor = OpenCursor(true);
    std::vector<uint8_t> record = Row(cursor, 1);
    cursor.AppendRecord(record);
    if (deleted) cursor.DeleteRecord(true);
    return cursor;
  };
  const std::vector<Case> cases = {
      {"shared cursor", [this]() -> TDataFile& { return OpenCursor(false); },
       kErrExclusiveRequired},
      {"read-only cursor",
       [this]() -> TDataFile& {
         // Exclusive and read-only at once: the loader checks for exclusive use first and would
         // otherwise raise kErrExclusiveRequired.
         cursors_.push_back(std::make_unique<TDataFile>());
         TDataFile& cursor = *cursors_.back();
         cursor.SetFileName(TableName());
         cursor.SetExclusive(true);
         cursor.SetReadOnly(true);
         cursor.Open();
         return cursor;
       },
       kErrAccessDenied},
      {"a record", [&]() -> TDataFile& { return with_record(false); }, kErrFileInUse},
      {"a deleted record only", [&]() -> TDataFile& { return with_record(true); }, kErrFileInUse},
      {"index tree without records (damaged)",
       [this]() -> TDataFile& {
         CreateSubscribers("full", {PrimaryIndex({kNumber})});
         TDataFile& full = OpenCursor(true, "full");
         std::vector<uint8_t> record = Row(full, 1);
         full.AppendRecord(record);
         full.Close();
         // The data file still has no slot while the index file now comes from a table with one
         // record, so only the check for an index tree can refuse it.
         WriteFile(IndexPath(), ReadFile(IndexPath("full")));
         return OpenCursor(true);
       },
       kErrFileInUse},
      {"transaction under way",
       [this]() -> TDataFile& {
         TDataFile& cursor = OpenCursor(true);
         cursor.StartTransaction();
         return cursor;
       },
       kErrFileInUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateSubscribers("table", {PrimaryIndex({kNumber})});
    TDataFile& cursor = c.prepare();
    // The checks come before the snapshots, and a constructor that throws leaves no object whose
    // destructor could roll back.
    EXPECT_EQ(CodeOf([&] { TBulkLoader loader(cursor); }), c.code);
    cursors_.clear();
  }

  // A finished load takes nothing more.
  CreateSubscribers("table", {PrimaryIndex({kNumber})});
  TDataFile& cursor = OpenCursor(true);
  TBulkLoader loader(cursor);
  std::vector<uint8_t> record = Row(cursor, 1);
  loader.Append(record);
  loader.Finish();
  record = Row(cursor, 2);
  EXPECT_EQ(CodeOf([&] { loader.Append(record); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { loader.Finish(); }), kErrFileInUse);
  // RequireLoading raises outside the steps that roll back on failure, so the two refused calls
  // leave the finished load as it is.
  EXPECT_EQ(cursor.RecordCount(), 1u);
}

}  // namespace
}  // namespace torvik
