// Random appends, modifications and deletions on a table with a primary
// index and two secondary indexes, with the navigation of every index
// checked against an ordered model and the table checker at intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/data_file_testing.h"

namespace torvik::data_testing {
namespace {

constexpr uint16_t kKey = 1;
constexpr uint16_t kCode = 2;
constexpr uint16_t kGroup = 3;
constexpr uint8_t kByCode = 1;
constexpr uint8_t kByGroup = 2;

struct Row {
  int32_t key = 0;
  std::string code;
  int32_t group = 0;
};

// An entry of an index in index order, as the model sees it: the ordering
// value, then the record ID that tells equal values apart.
using Entry = std::tuple<int64_t, std::string, int32_t>;

int OperationCount() { return std::getenv("TORVIK_SOAK") != nullptr ? 30000 : 3000; }

class CursorRandomTest : public DataFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    // ByGroup is non-unique, descending and compressed.
    TIndexDefinition by_group = Index("ByGroup", {kGroup});
    by_group.descending = true;
    by_group.compression = 3;
    CreateTable(Definition(
        {Field("Key", eftInteger), Field("Code", eftString, 4), Field("Group", eftSmallInt)},
        {PrimaryIndex({kKey}), Index("ByCode", {kCode}, true), by_group}));
    cursor_ = &OpenCursor(GetParam());
  }

  std::vector<uint8_t> Image(const Row& row) const {
    std::vector<uint8_t> record = BlankRecord(*cursor_);
    PutInteger(*cursor_, record, kKey, row.key);
    PutText(*cursor_, record, kCode, row.code);
    std::array<uint8_t, 2> group{};
    StoreLittleEndian<int16_t>(group.data(), static_cast<int16_t>(row.group));
    cursor_->PutField(TFieldList::FieldList, kGroup, false, group.data(), record);
    return record;
  }
  Row RowOf(std::span<const uint8_t> record) const {
    std::array<uint8_t, 2> group{};
    cursor_->GetField(TFieldList::FieldList, kGroup, group.data(), record);
    return {*IntegerOf(*cursor_, record, kKey), *TextOf(*cursor_, record, kCode),
            LoadLittleEndian<int16_t>(group.data())};
  }
  Row RandomRow() {
    Row row;
    row.key = static_cast<int32_t>(random_() % 2000);
    row.code.resize(2 + random_() % 3);
    for (char& c : row.code) c = static_cast<char>('a' + random_() % 6);
    row.group = static_cast<int32_t>(random_() % 9) - 4;
    return row;
  }
  bool Unique(const Row& row, int32_t except_id) const {
    return std::none_of(model_.begin(), model_.end(), [&](const auto& entry) {
      return entry.first != except_id &&
             (entry.second.key == row.key || entry.second.code == row.code);
    });
  }

  // The model's records in the order of the index: their keys.
  std::vector<int32_t> Ordered(uint8_t index) const {
    std::vector<std::pair<Entry, int32_t>> entries;
    for (const auto& [id, row] : model_) {
      switch (index) {
        case kPrimaryIndex:
          entries.push_back({Entry{row.key, "", 0}, row.key});
          break;
        case kByCode:
          entries.push_back({Entry{0, row.code, 0}, row.key});
          break;
        default:
          // Descending over the whole key, the record ID included.
          entries.push_back({Entry{-row.group, "", -id}, row.key});
      }
    }
    std::sort(entries.begin(), entries.end());
    std::vector<int32_t> keys;
    for (const auto& entry : entries) keys.push_back(entry.second);
    return keys;
  }

  std::vector<int32_t> Walk(bool forward) {
    std::vector<int32_t> keys;
    std::vector<uint8_t> record(cursor_->RecordSize());
    if (forward) {
      cursor_->First();
    } else {
      cursor_->Last();
    }
    while ((forward ? cursor_->ReadNext(record) : cursor_->ReadPrior(record)) == 0) {
      keys.push_back(RowOf(record).key);
    }
    if (!forward) std::reverse(keys.begin(), keys.end());
    return keys;
  }

  void GoToModelRecord(int32_t id) {
    cursor_->SelectIndex(kPrimaryIndex);
    ASSERT_TRUE(cursor_->FindKey(false, Image(model_.at(id)), {}, 0, false, 0));
  }

  void Step() {
    const int choice = static_cast<int>(random_() % 20);
    if (choice < 12 || model_.empty()) {
      const Row row = RandomRow();
      std::vector<uint8_t> record = Image(row);
      if (!Unique(row, 0)) {
        EXPECT_EQ(CodeOf([&] { cursor_->AppendRecord(record); }), kErrDuplicateKey);
        return;
      }
      cursor_->AppendRecord(record);
      model_[RecordId(record)] = row;
      EXPECT_EQ(RowOf(cursor_->CurrentRecord()->Buffer()).key, row.key);
      return;
    }
    auto it = model_.begin();
    std::advance(it, random_() % model_.size());
    const int32_t id = it->first;
    GoToModelRecord(id);
    if (choice < 17) {
      Row row = RandomRow();
      if (!Unique(row, id)) return;
      cursor_->LockRecord(0);
      std::vector<uint8_t> record = Image(row);
      cursor_->ModifyRecord(record, true, true);
      model_[id] = row;
    } else {
      cursor_->DeleteRecord(true);
      model_.erase(id);
    }
  }

  void CheckIndex(uint8_t index) {
    SCOPED_TRACE(static_cast<int>(index));
    cursor_->SelectIndex(index);
    const std::vector<int32_t> expected = Ordered(index);
    EXPECT_EQ(cursor_->RecordCount(), expected.size());
    EXPECT_EQ(Walk(true), expected);
    EXPECT_EQ(Walk(false), expected);
    if (expected.empty()) return;
    // Positions, bookmarks and searches for records of the model.
    for (int probe = 0; probe < 5; ++probe) {
      const uint32_t position = 1 + static_cast<uint32_t>(random_() % expected.size());
      cursor_->GotoRecordNumber(position);
      const Row row = RowOf(cursor_->CurrentRecord()->Buffer());
      ASSERT_EQ(row.key, expected[position - 1]);
      EXPECT_EQ(cursor_->CurrentRecordNumber(), position);
      const std::vector<uint8_t> bookmark = cursor_->GetBookmark();
      cursor_->First();
      cursor_->GotoBookmark(bookmark, false);
      EXPECT_EQ(RowOf(cursor_->CurrentRecord()->Buffer()).key, row.key);
      // Found exactly: a unique index finds the record itself, the group
      // index the first record of the group.
      EXPECT_TRUE(cursor_->FindKey(false, Image(row), {}, 0, false, 0));
      const Row found = RowOf(cursor_->CurrentRecord()->Buffer());
      if (index == kByGroup) {
        EXPECT_EQ(found.group, row.group);
        cursor_->ReadPrior({});
        if (cursor_->ReadCurrent({}, false) == 0) {
          EXPECT_NE(RowOf(cursor_->CurrentRecord()->Buffer()).group, row.group);
        }
      } else {
        EXPECT_EQ(found.key, row.key);
      }
    }
    // Nearest misses land on the next record in index order.
    const Row probe = RandomRow();
    const bool present = !Unique(probe, 0);
    if (index == kPrimaryIndex && !present) {
      EXPECT_FALSE(cursor_->FindKey(false, Image(probe), {}, 0, true, 0));
      auto next = std::upper_bound(expected.begin(), expected.end(), probe.key);
      const int32_t lands_on = next == expected.end() ? expected.back() : *next;
      EXPECT_EQ(RowOf(cursor_->CurrentRecord()->Buffer()).key, lands_on);
    }
    // A range of the index over the middle third of the model.
    if (index == kPrimaryIndex) {
      const int32_t low = expected[expected.size() / 3];
      const int32_t high = expected[2 * expected.size() / 3];
      cursor_->SetRange(false, Image({low, "", 0}), 0, Image({high, "", 0}), 0);
      std::vector<int32_t> inside;
      std::copy_if(expected.begin(), expected.end(), std::back_inserter(inside),
                   [&](int32_t key) { return key >= low && key <= high; });
      EXPECT_EQ(cursor_->RecordCount(), inside.size());
      EXPECT_EQ(Walk(true), inside);
      EXPECT_EQ(Walk(false), inside);
      cursor_->CancelRange();
    }
  }

  std::mt19937 random_{20261220};
  std::map<int32_t, Row> model_;
  TDataFile* cursor_ = nullptr;
};

TEST_P(CursorRandomTest, NavigationOfEveryIndexMatchesTheModel) {
  const int operations = OperationCount();
  for (int i = 1; i <= operations; ++i) {
    Step();
    if (HasFailure()) return;
    if (i % 500 == 0) {
      SCOPED_TRACE(i);
      for (const uint8_t index : {kPrimaryIndex, kByCode, kByGroup}) CheckIndex(index);
      if (GetParam()) {
        // An exclusive cursor writes back when it closes.
        cursor_->Close();
        EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
        cursor_ = &OpenCursor(true);
      } else {
        EXPECT_EQ(TTableChecker(*cursor_).Check(), std::vector<std::string>{});
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_FALSE(cursor_->ReadBracketHeld());
  // More records than one leaf of the primary index (4083 div 11 entries of
  // 5-byte keys) or of ByCode holds: their walks cross pages.
  EXPECT_GT(model_.size(), 371u);
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, CursorRandomTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Exclusive" : "Shared";
                         });

}  // namespace
}  // namespace torvik::data_testing
