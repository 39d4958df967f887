// Long random sequences of record writes, checked against a simple model of
// the table and against the table checker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "engine/data/data_file.h"
#include "engine/data/data_file_testing.h"

namespace torvik {
namespace {

using namespace data_testing;

constexpr uint16_t kKey = 1;    // primary index
constexpr uint16_t kCode = 2;   // unique index
constexpr uint16_t kGroup = 3;  // non-unique, descending, compressed index
constexpr uint16_t kNote = 4;

// An empty code and an absent group stand for null fields. Verify relies on both when it compares
// a stored record with its row.
struct Row {
  int32_t key = 0;
  std::string code;  // empty = null
  std::optional<int32_t> group;
  std::string note;
};

// Operations per run; a soak asks for more through TORVIK_SOAK (a factor).
int OperationCount() {
  const char* soak = std::getenv("TORVIK_SOAK");
  // atoi gives 0 for text that is no number, and max turns that or a negative factor into 1, so a
  // run has at least 3000 operations. A factor of 5 gives 15000.
  const int factor = soak != nullptr ? std::max(1, std::atoi(soak)) : 1;
  return 3000 * factor;
}

// Each write goes to the cursor and, once it has succeeded, to model_, which maps record numbers
// to the rows they should hold. The parameter is true for an exclusive cursor and false for a
// shared one.
class RandomWritesTest : public DataFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    TIndexDefinition by_group = Index("ByGroup", {kGroup});
    by_group.descending = true;
    by_group.compression = 3;
    // The fields must stand in the order of kKey to kNote, because field numbers count from 1 in
    // this list.
    CreateTable(Definition({Field("Key", eftInteger), Field("Code", eftString, 3),
                            Field("Group", eftSmallInt), Field("Note", eftString, 20)},
                           {PrimaryIndex({kKey}), Index("ByCode", {kCode}, true), by_group}));
    Reopen();
  }

  bool Exclusive() const { return GetParam(); }

  void Reopen() { cursor_ = &OpenCursor(Exclusive()); }

  // Keys run from 0 to 2999. Codes use the letters A to J, which gives 1000 codes of three letters
  // and 100 of two. On average one row in 20 has a null code and one in 10 a null group.
  Row RandomRow() {
    Row row;
    row.key = static_cast<int32_t>(random_() % 3000);
    if (random_() % 20 != 0) {
      // Mostly three letters of ten, so that codes collide now and then.
      const size_t length = random_() % 10 == 0 ? 2 : 3;
      for (size_t i = 0; i < length; ++i) row.code += static_cast<char>('A' + random_() % 10);
    }
    if (random_() % 10 != 0) row.group = static_cast<int32_t>(random_() % 10);
    row.note = "n" + std::to_string(random_() % 1000);
    return row;
  }

  void Fill(std::vector<uint8_t>& record, const Row& row) {
    PutInteger(*cursor_, record, kKey, row.key);
    PutText(*cursor_, record, kCode, row.code);
    if (row.group) {
      std::array<uint8_t, 2> group{};
      StoreLittleEndian<int16_t>(group.data(), static_cast<int16_t>(*row.group));
      cursor_->PutField(TFieldList::FieldList, kGroup, false, group.data(), record);
    } else {
      // A null source stores null. Modify fills a copy of the old record, so leaving the field out
      // would keep its former group.
      cursor_->PutField(TFieldList::FieldList, kGroup, false, nullptr, record);
    }
    PutText(*cursor_, record, kNote, row.note);
  }

  // Whether the row collides with a record other than the one numbered.
  bool Collides(const Row& row, uint32_t except) const {
    for (const auto& [number, other] : model_) {
      // Two null codes collide as well: both are empty strings here, and the unique index is
      // expected to refuse the second. ByGroup is not unique and plays no part.
      if (number != except && (other.key == row.key || other.code == row.code)) return true;
    }
    return false;
  }

  // model_ must not be empty, or the remainder would divide by zero. The test loop appends
  // whenever it is.
  uint32_t RandomLiveRecord() {
    auto chosen = model_.begin();
    std::advance(chosen, static_cast<long>(random_() % model_.size()));
    return chosen->first;
  }

  void Append() {
    const Row row = RandomRow();
    std::vector<uint8_t> record = BlankRecord(*cursor_);
    Fill(record, row);
    // A table with a primary index reuses the most recently deleted slot.
    const uint32_t free_slot = cursor_->Header().first_free_record;
    // The number is worked out before the write, because AppendRecord moves the header field it is
    // taken from.
    const uint32_t number = free_slot != 0 ? free_slot : cursor_->Header().next_record_number;
    // Record numbers start at 1, so 0 leaves no record out of the comparison.
    if (Collides(row, 0)) {
      EXPECT_EQ(CodeOf([&] { cursor_->AppendRecord(record); }), kErrDuplicateKey);
      return;
    }
    cursor_->AppendRecord(record);
    ASSERT_FALSE(model_.contains(number));
    bool changed = false;
    TRecord* written =
        cursor_->FetchRecord(number, TReadAhead::None, TReadDirection::Forward, changed);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(IntegerOf(*cursor_, written->Buffer(), kKey), row.key);
    // FetchRecord hands the record out pinned, so it is given back before the read ends.
    cursor_->UnpinRecord(written);
    cursor_->EndRead();
    model_[number] = row;
  }

  void Modify() {
    const uint32_t number = RandomLiveRecord();
    GoTo(*cursor_, number);
    cursor_->LockRecord(0);
    std::vector<uint8_t> record(cursor_->CurrentRecord()->Buffer().begin(),
                                cursor_->CurrentRecord()->Buffer().end());
    Row row = model_[number];
    // A third of the changes replace the whole row, a third touch only the ByGroup key, and the
    // rest touch a field that no index holds. ModifyRecord is thus run with several, one and no
    // changed keys.
    switch (random_() % 3) {
      case 0:
        row = RandomRow();
        break;
      case 1:
        row.group = static_cast<int32_t>(random_() % 10);
        break;
      default:
        row.note = "changed";
        break;
    }
    Fill(record, row);
    if (Collides(row, number)) {
      EXPECT_EQ(CodeOf([&] { cursor_->ModifyRecord(record, true, true); }), kErrDuplicateKey);
      // ModifyRecord raises before it reaches its own unlocking, so the lock taken above is still
      // held.
      cursor_->UnlockRecord(number);
    } else {
      cursor_->ModifyRecord(record, true, true);
      model_[number] = row;
    }
    cursor_->EndRead();
  }

  void Delete() {
    const uint32_t number = RandomLiveRecord();
    GoTo(*cursor_, number);
    // DeleteRecord takes the record lock itself, whereas ModifyRecord leaves that to its caller.
    cursor_->DeleteRecord(true);
    cursor_->EndRead();
    model_.erase(number);
  }

  void Verify(int step) {
    SCOPED_TRACE("after step " + std::to_string(step));
    ASSERT_EQ(cursor_->IndexFile().RecordCount(), model_.size());
    for (const auto& [number, row] : model_) {
      bool changed = false;
      TRecord* record =
          cursor_->FetchRecord(number, TReadAhead::None, TReadDirection::Forward, changed);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(IntegerOf(*cursor_, record->Buffer(), kKey), row.key);
      EXPECT_EQ(TextOf(*cursor_, record->Buffer(), kCode).value_or(""), row.code);
      std::array<uint8_t, 2> group{};
      const bool group_null =
          cursor_->GetField(TFieldList::FieldList, kGroup, group.data(), record->Buffer());
      EXPECT_EQ(group_null, !row.group.has_value());
      if (row.group) {
        EXPECT_EQ(LoadLittleEndian<int16_t>(group.data()), *row.group);
      }
      EXPECT_EQ(TextOf(*cursor_, record->Buffer(), kNote), row.note);
      cursor_->UnpinRecord(record);
    }
    cursor_->EndRead();
    if (Exclusive()) {
      // An exclusive cursor writes back when it closes.
      cursor_->Close();
      EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
      // cursor_ still points at the closed cursor, so a new one is needed before the next step.
      Reopen();
    } else {
      EXPECT_EQ(TTableChecker(*cursor_).Check(), std::vector<std::string>{});
    }
  }

  // The fixed seed repeats the same sequence on every run, so a failing step can be reached again.
  std::mt19937 random_{20240611};
  std::map<uint32_t, Row> model_;
  TDataFile* cursor_ = nullptr;
};

TEST_P(RandomWritesTest, MatchModelAndChecker) {
  const int operations = OperationCount();
  for (int step = 1; step <= operations; ++step) {
    const uint32_t choice = random_() % 10;
    // An empty table can only be appended to. Otherwise about six in ten operations append and two
    // each modify and delete, so the table grows although some appends are refused.
    if (model_.empty() || choice < 6) {
      Append();
    } else if (choice < 8) {
      Modify();
    } else {
      Delete();
    }
    if (step % 100 == 0 || step == operations) {
      Verify(step);
      // A failed ASSERT leaves only the method it stands in, so the loop has to stop here itself.
      if (HasFatalFailure() || HasFailure()) return;
    }
  }
  // A leaf of the primary index holds 371 keys of 5 bytes: the trees have split.
  EXPECT_GT(model_.size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, RandomWritesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Exclusive" : "Shared";
                         });

}  // namespace
}  // namespace torvik
