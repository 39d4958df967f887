#include "engine/data/table_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_creation.h"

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
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 1;
      try {
        TDataFile cursor;
        cursor.SetFileName(TableName());
        cursor.SetExclusive(true);
        cursor.Open();
        auto* journal = new TTableJournal(TableName());
        for (int key = 301; key <= 900; ++key) Append(cursor, key, "new " + std::to_string(key));
        for (uint32_t n = 1; n <= 200; n += 2) {
          GoTo(cursor, n);
          cursor.DeleteRecord(true);
        }
        cursor.Close();
        (void)journal;  // the process dies under it
        status = 0;
      } catch (...) {
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(TableJournalName(TableName())));
    ASSERT_NE(ReadFile(DataPath()), before_[0]);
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

}  // namespace
}  // namespace torvik
