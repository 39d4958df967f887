#include "engine/data/table_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

namespace fs = std::filesystem;

constexpr uint16_t kKey = 1;
constexpr uint16_t kName = 2;

class TableJournalTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                           {PrimaryIndex({kKey}), Index("ByName", {kName})}));
    TDataFile& cursor = OpenCursor(true);
    for (int key = 1; key <= 300; ++key) Append(cursor, key, "name " + std::to_string(key));
    cursor.Close();
    before_ = {ReadFile(DataPath()), ReadFile(IndexPath())};
  }

  static void Append(TDataFile& cursor, int32_t key, const std::string& name) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, kKey, key);
    PutText(cursor, record, kName, name);
    cursor.AppendRecord(record);
  }

  // A change under the table's journal, in a child that dies before it
  // commits, after its cursor wrote everything back.
  void ChangeAndDie() {
    ASSERT_TRUE(RanInDyingChild([this] {
      TDataFile cursor;
      cursor.SetFileName(TableName());
      cursor.SetExclusive(true);
      cursor.Open();
      new TTableJournal(TableName());  // never ended: the process dies under it
      for (int key = 301; key <= 900; ++key) Append(cursor, key, "new " + std::to_string(key));
      for (uint32_t n = 1; n <= 200; n += 2) {
        GoTo(cursor, n);
        cursor.DeleteRecord(true);
      }
      cursor.Close();
    }));
    ASSERT_TRUE(fs::exists(TableJournalName(TableName())));
    ASSERT_NE(ReadFile(DataPath()), before_[0]);
  }

  // The names of the table's records in the order of its primary index,
  // read by the cursor after it looked for changes by others.
  static std::vector<std::string> Names(TDataFile& cursor) {
    cursor.Refresh();
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.First();
    while (cursor.ReadNext(record) == 0)
      names.push_back(TextOf(cursor, record, kName).value_or(""));
    return names;
  }
  static std::vector<std::string> OriginalNames() {
    std::vector<std::string> names;
    for (int key = 1; key <= 300; ++key) names.push_back("name " + std::to_string(key));
    return names;
  }

  std::vector<std::vector<uint8_t>> before_;
};

TEST_F(TableJournalTest, OpeningATableRollsBackAChangeThatDidNotEnd) {
  ChangeAndDie();
  // A shared cursor, as the directory window opens its tables.
  TDataFile& cursor = OpenCursor(false);
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 300u);
  EXPECT_EQ(TTableChecker(cursor).Check(), std::vector<std::string>{});
  cursor.Close();
  EXPECT_EQ(ReadFile(DataPath()), before_[0]);
  EXPECT_EQ(ReadFile(IndexPath()), before_[1]);
  EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
}

TEST_F(TableJournalTest, ATableThatCannotBeWrittenToRollBackDoesNotOpen) {
  ChangeAndDie();
  ASSERT_EQ(chmod(IndexPath().c_str(), 0444), 0);
  TDataFile cursor;
  cursor.SetFileName(TableName());
  cursor.SetReadOnly(true);
  try {
    cursor.Open();
    ADD_FAILURE() << "a half-changed table opened";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrAccessDenied);
    EXPECT_NE(std::string(error.what()).find("table.JNL"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(cursor.IsOpen());
  ASSERT_EQ(chmod(IndexPath().c_str(), 0644), 0);
  cursor.Open();
  EXPECT_EQ(cursor.IndexFile().RecordCount(), 300u);
}

TEST_F(TableJournalTest, ACommittedChangeStaysAndTheTableVerifies) {
  TDataFile& cursor = OpenCursor(true);
  {
    TTableJournal journal(TableName());
    for (int key = 301; key <= 400; ++key) Append(cursor, key, "new");
    // A second cursor of this process during the change does not roll it
    // back; exclusive use keeps it out.
    TDataFile other;
    other.SetFileName(TableName());
    EXPECT_EQ(CodeOf([&] { other.Open(); }), kErrAccessDenied);
    EXPECT_TRUE(fs::exists(TableJournalName(TableName())));
    cursor.Close();
    journal.Commit();
  }
  TDataFile& reopened = OpenCursor(false);
  EXPECT_EQ(reopened.IndexFile().RecordCount(), 400u);
  EXPECT_EQ(TTableChecker(reopened).Check(), std::vector<std::string>{});
}

TEST_F(TableJournalTest, ASharedTransactionReachesTheFilesAllAtOnceWhenCommitted) {
  TDataFile& reader = OpenCursor(false);
  EXPECT_EQ(Names(reader), OriginalNames());
  TDataFile& writer = OpenCursor(false);
  writer.StartTransaction();
  writer.LockTableWrite();
  writer.LockEveryRecord();
  TTableJournal journal(TableName());
  // More records than the record cache holds: the transaction's cache grows.
  for (int key = 301; key <= 5300; ++key) Append(writer, key, "new " + std::to_string(key));
  for (uint32_t n = 1; n <= 200; n += 2) {
    GoTo(writer, n);
    writer.DeleteRecord(true);
  }
  // Nothing reached the files yet: readers read on, and open meanwhile.
  EXPECT_EQ(ReadFile(DataPath()), before_[0]);
  EXPECT_EQ(ReadFile(IndexPath()), before_[1]);
  reader.Refresh();
  EXPECT_EQ(Names(reader), OriginalNames());
  TDataFile& late = OpenCursor(false);
  EXPECT_EQ(late.IndexFile().RecordCount(), 300u);
  EXPECT_EQ(TTableChecker(late).Check(), std::vector<std::string>{});
  // The table write lock keeps every other writer out, and no record can be
  // locked for an edit.
  EXPECT_EQ(CodeOf([&] { late.LockTableWrite({0, 1}); }), kErrLockFailure);
  late.SetLockRetryCount(0);
  EXPECT_EQ(CodeOf([&] { late.LockRecord(250); }), kErrRecordLocked);

  writer.CommitTransaction(journal);
  EXPECT_FALSE(writer.TransactionActive());
  EXPECT_FALSE(writer.TableWriteLockHeld());
  EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
  std::vector<std::string> expected;
  for (int key = 1; key <= 5300; ++key) {
    if (key > 200 || key % 2 == 0) {
      expected.push_back((key <= 300 ? "name " : "new ") + std::to_string(key));
    }
  }
  EXPECT_EQ(Names(reader), expected);
  EXPECT_EQ(Names(late), expected);
  EXPECT_EQ(TTableChecker(reader).Check(), std::vector<std::string>{});
  late.LockRecord(250);
  late.UnlockRecord(250);
  // The writer goes on outside the transaction.
  Append(writer, 9000, "after");
  late.Refresh();
  EXPECT_EQ(late.RecordCount(), expected.size() + 1);
}

TEST_F(TableJournalTest, AReaderThatMeetsAChangeThatDiedWritingRollsItBack) {
  // Open and read before the change, as the directory window holds its
  // tables all day.
  TDataFile& reader = OpenCursor(false);
  ASSERT_EQ(Names(reader), OriginalNames());
  ASSERT_TRUE(RanInDyingChild([this] {
    TDataFile cursor;
    cursor.SetFileName(TableName());
    cursor.Open();
    new TTableJournal(TableName());  // never ended
    // Each write of a shared cursor outside a transaction reaches the
    // files at once: the change dies half written.
    for (int key = 301; key <= 320; ++key) Append(cursor, key, "new");
    GoTo(cursor, 5);
    cursor.DeleteRecord(true);
  }));
  ASSERT_NE(ReadFile(DataPath()), before_[0]);
  ASSERT_TRUE(fs::exists(TableJournalName(TableName())));

  // The reader's next look at the files (Names refreshes first) finds the
  // change counter moved and the journal left: it puts the files back before
  // it reads them.
  EXPECT_EQ(Names(reader), OriginalNames());
  EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
  EXPECT_EQ(ReadFile(DataPath()), before_[0]);
  EXPECT_EQ(ReadFile(IndexPath()), before_[1]);
  EXPECT_EQ(TTableChecker(reader).Check(), std::vector<std::string>{});
}

TEST_F(TableJournalTest, ACommitThatFailsLeavesTheFilesAsTheyWere) {
  TDataFile& writer = OpenCursor(false);
  writer.StartTransaction();
  writer.LockTableWrite();
  {
    TTableJournal journal(TableName());
    for (int key = 301; key <= 700; ++key) Append(writer, key, "new");
    // A write of the write-back fails half way.
    const platform::os::ScopedFaultInjection fault(
        {static_cast<unsigned>(platform::os::FileOperation::Write), 4,
         platform::os::InjectedFault::NoSpace, false});
    EXPECT_NE(CodeOf([&] { writer.CommitTransaction(journal); }), 0);
  }
  EXPECT_FALSE(writer.TableWriteLockHeld());
  EXPECT_FALSE(fs::exists(TableJournalName(TableName())));
  EXPECT_EQ(ReadFile(DataPath()), before_[0]);
  EXPECT_EQ(ReadFile(IndexPath()), before_[1]);
  // The cursor dropped the transaction's writes and goes on.
  EXPECT_EQ(Names(writer), OriginalNames());
  Append(writer, 301, "again");
  EXPECT_EQ(OpenCursor(false).RecordCount(), 301u);
}

}  // namespace
}  // namespace torvik
