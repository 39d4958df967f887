#include "engine/data/bulk_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/file_session.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/data_format/record_image.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

using TImages = std::vector<std::vector<uint8_t>>;

// A subscriber: an AutoInc field, a telephone number, a name, a street code
// and a memo.
constexpr uint16_t kId = 1;
constexpr uint16_t kNumber = 2;
constexpr uint16_t kName = 3;
constexpr uint16_t kStreet = 4;
constexpr uint16_t kMemo = 5;

TFieldDescriptors SubscriberFields() {
  return {Field("Id", eftInteger, 0, estAutoInc), Field("Number", eftInteger),
          Field("Name", eftString, 20), Field("Street", eftInteger),
          Field("Memo", eftBlob, 0, estMemo)};
}

TIndexDefinition Compressed(TIndexDefinition index, uint8_t compression) {
  index.compression = compression;
  return index;
}

TIndexDefinition Descending(TIndexDefinition index) {
  index.descending = true;
  return index;
}

TIndexDefinition CaseInsensitive(TIndexDefinition index, std::vector<bool> field_descending = {}) {
  index.case_insensitive = true;
  index.field_descending = std::move(field_descending);
  return index;
}

// Names in windows-1251 in both cases, Ivanov, ivanov, Yolkin and yolkin
// among them, so that a table locale collates them and a case-insensitive
// index takes them for equal.
const char* const kNames[] = {"Name",
                              "\xC8\xE2\xE0\xED\xEE\xE2",
                              "\xE8\xE2\xE0\xED\xEE\xE2",
                              "\xA8\xEB\xEA\xE8\xED",
                              "\xB8\xEB\xEA\xE8\xED",
                              "\xC5\xEB\xEA\xE8\xED"};

// The memo of row i: empty for every fifth row, else up to a few blocks.
std::string MemoOf(int i) {
  if (i % 5 == 0) return {};
  return std::string(static_cast<size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26));
}

class BulkLoadTest : public DataFileTest {
 protected:
  void CreateSubscribers(const std::string& name, std::vector<TIndexDefinition> indexes,
                         const std::string& password = {}, uint16_t language_id = 0) {
    TTableDefinition definition = Definition(SubscriberFields(), std::move(indexes), name);
    definition.password = password;
    definition.language_id = language_id;
    CreateTable(definition);
  }

  // Row i of the sample; numbers are unique for i below 100003, names and
  // streets repeat.
  static std::vector<uint8_t> Row(TDataFile& cursor, int i) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, kNumber, i * 7919 % 100003);
    PutText(cursor, record, kName, kNames[i % std::size(kNames)] + std::to_string(i % 97));
    PutInteger(cursor, record, kStreet, i % 13);
    const std::string memo = MemoOf(i);
    if (!memo.empty()) {
      EXPECT_EQ(cursor.OpenBlob(TFieldList::FieldList, kMemo, 2, record), 0);
      EXPECT_EQ(cursor.WriteBlob(TFieldList::FieldList, kMemo, static_cast<uint32_t>(memo.size()),
                                 reinterpret_cast<const uint8_t*>(memo.data()), 0, record),
                0);
    }
    return record;
  }
  // A value stays open with the image it was written through until freed.
  static void FreeMemo(TDataFile& cursor, std::vector<uint8_t>& record) {
    if (cursor.IsBlobOpen(TFieldList::FieldList, kMemo, record)) {
      EXPECT_EQ(cursor.FreeBlob(TFieldList::FieldList, kMemo, record), 0);
    }
  }

  // The record IDs the images were given.
  static std::vector<int32_t> AppendOneByOne(TDataFile& cursor, int count) {
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> record = Row(cursor, i);
      cursor.AppendRecord(record);
      FreeMemo(cursor, record);
      ids.push_back(RecordId(record));
    }
    return ids;
  }
  static std::vector<int32_t> LoadInBulk(TDataFile& cursor, int count) {
    std::vector<int32_t> ids;
    TBulkLoader loader(cursor);
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> record = Row(cursor, i);
      loader.Append(record);
      FreeMemo(cursor, record);
      ids.push_back(RecordId(record));
    }
    loader.Finish();
    EXPECT_EQ(loader.RecordCount(), static_cast<uint32_t>(count));
    return ids;
  }

  // The record images in the order of every index the cursor can select,
  // natural order first.
  static std::vector<TImages> ExportEveryOrder(TDataFile& cursor) {
    std::vector<uint8_t> orders = {kNaturalOrder};
    for (uint8_t i = 0; i <= cursor.IndexCount(); ++i) orders.push_back(i);
    std::vector<TImages> exported;
    for (const uint8_t order : orders) {
      cursor.SelectIndex(order);
      cursor.First();
      TImages images;
      std::vector<uint8_t> image(cursor.RecordSize());
      while (cursor.ReadNext(image) == 0) images.push_back(image);
      exported.push_back(std::move(images));
    }
    return exported;
  }

  // The memo of every record in natural order.
  static std::vector<std::string> Memos(TDataFile& cursor) {
    cursor.SelectIndex(kNaturalOrder);
    cursor.First();
    std::vector<std::string> memos;
    std::vector<uint8_t> image(cursor.RecordSize());
    while (cursor.ReadNext(image) == 0) {
      EXPECT_EQ(cursor.OpenBlob(TFieldList::FieldList, kMemo, 1, image), 0);
      uint32_t length = 0;
      EXPECT_EQ(cursor.GetBlobSize(TFieldList::FieldList, kMemo, length, image), 0);
      std::string memo(length, '\0');
      uint32_t read = 0;
      EXPECT_EQ(cursor.ReadBlob(TFieldList::FieldList, kMemo, read, length,
                                reinterpret_cast<uint8_t*>(memo.data()), 0, image),
                0);
      EXPECT_EQ(cursor.FreeBlob(TFieldList::FieldList, kMemo, image), 0);
      memos.push_back(std::move(memo));
    }
    return memos;
  }

  std::vector<std::vector<uint8_t>> TableFiles(const std::string& name) const {
    return {ReadFile(DataPath(name)), ReadFile(IndexPath(name)),
            ReadFile(TableName(name) + ".BLB")};
  }
};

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
      TBulkLoader loader(cursor);
      for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> record = Row(cursor, i);
        PutText(cursor, record, kName, "Name" + std::to_string(i));
        if (i == 700 && c.clash_at == 700) PutText(cursor, record, kName, "Name3");
        if (i == 900 && c.clash_at == 900) PutInteger(cursor, record, kNumber, 5 * 7919);
        if (i == 700 && c.clash_at == 700) PutInteger(cursor, record, kStreet, 3);
        loader.Append(record);
        FreeMemo(cursor, record);
      }
      if (c.finish) {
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
    EXPECT_EQ(TableFiles("table"), before);
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});

    TDataFile& again = OpenCursor(true);
    std::vector<uint8_t> record = Row(again, 1);
    again.AppendRecord(record);
    FreeMemo(again, record);
    EXPECT_EQ(RecordId(record), 1);
    again.Close();
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
    cursors_.clear();
  }
}

TEST_F(BulkLoadTest, RecordChecksRejectOneRecordAndTheLoadGoesOn) {
  TFieldDescriptors fields = SubscriberFields();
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
  const auto append_good = [&] {
    std::vector<uint8_t> record = Row(cursor, 0);
    PutInteger(cursor, record, kNumber, 10 + rows++);
    loader.Append(record);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    append_good();
    std::vector<uint8_t> record = Row(cursor, 0);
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
  EXPECT_EQ(cursor.RecordCount(), 1u);
}

}  // namespace
}  // namespace torvik
