// A table of subscribers for the tests of bulk loads and deletes: rows that
// follow from their number, with BLOB values, and the table read back in
// every order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/bulk_load.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/data_format/record_image.h"

namespace torvik::data_testing {

using TImages = std::vector<std::vector<uint8_t>>;

// A subscriber: an AutoInc field, a telephone number, a name, a street code
// and a memo.
constexpr uint16_t kId = 1;
constexpr uint16_t kNumber = 2;
constexpr uint16_t kName = 3;
constexpr uint16_t kStreet = 4;
constexpr uint16_t kMemo = 5;

inline TFieldDescriptors SubscriberFields() {
  return {Field("Id", eftInteger, 0, estAutoInc), Field("Number", eftInteger),
          Field("Name", eftString, 20), Field("Street", eftInteger),
          Field("Memo", eftBlob, 0, estMemo)};
}

inline TIndexDefinition Compressed(TIndexDefinition index, uint8_t compression) {
  index.compression = compression;
  return index;
}

inline TIndexDefinition Descending(TIndexDefinition index) {
  index.descending = true;
  return index;
}

inline TIndexDefinition CaseInsensitive(TIndexDefinition index,
                                        std::vector<bool> field_descending = {}) {
  index.case_insensitive = true;
  index.field_descending = std::move(field_descending);
  return index;
}

// Names in windows-1251 in both cases, Ivanov, ivanov, Yolkin and yolkin
// among them, so that a table locale collates them and a case-insensitive
// index takes them for equal.
inline const char* const kNames[] = {"Name",
                                     "\xC8\xE2\xE0\xED\xEE\xE2",
                                     "\xE8\xE2\xE0\xED\xEE\xE2",
                                     "\xA8\xEB\xEA\xE8\xED",
                                     "\xB8\xEB\xEA\xE8\xED",
                                     "\xC5\xEB\xEA\xE8\xED"};

// The memo of row i: empty for every fifth row, else up to a few blocks.
inline std::string MemoOf(int i) {
  if (i % 5 == 0) return {};
  return std::string(static_cast<size_t>(i * 37 % 1500), static_cast<char>('a' + i % 26));
}

class SubscriberTableTest : public DataFileTest {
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

}  // namespace torvik::data_testing
