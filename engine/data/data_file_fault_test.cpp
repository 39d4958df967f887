// The cursor under failing I/O: a change check that fails gives back every
// lock the bracket took; a writer that stops part way through writing back
// never leaves a record whose BLOB value is not on disk.
#include <gtest/gtest.h>

#include "engine/data/data_file_testing.h"
#include "engine/data/table_repair.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;
using platform::os::FaultPlan;
using platform::os::FileOperation;

class BracketFaultTest : public DataFileTest {};

// Every read and seek of a shared record write fails in turn; whatever the
// write reported, another cursor then gets the table's write token at once.
TEST_F(BracketFaultTest, FailedChangeCheckReleasesTheBracket) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Memo", eftBlob, 0, estMemo)},
                         {PrimaryIndex({1})}));
  TDataFile& writer = OpenCursor();
  TDataFile& other = OpenCursor();
  other.SetLockRetryCount(0);
  const unsigned reads = FileOperation::Read | FileOperation::Size;
  int failed_writes = 0;
  for (uint64_t k = 1;; ++k) {
    SCOPED_TRACE("read or seek " + std::to_string(k));
    std::vector<uint8_t> record = BlankRecord(writer);
    PutInteger(writer, record, 1, static_cast<int32_t>(k));
    bool fired = false;
    {
      platform::os::ScopedFaultInjection fault(FaultPlan{reads, k});
      if (CodeOf([&] { writer.AppendRecord(record); }) != 0) ++failed_writes;
      fired = platform::os::FaultInjectionFired();
    }
    EXPECT_FALSE(writer.ReadBracketHeld());
    EXPECT_FALSE(writer.WriteBracketHeld());
    EXPECT_EQ(CodeOf([&] { other.LockTableWrite(); }), 0);
    other.UnlockTableWrite();
    if (!fired) break;
  }
  EXPECT_GT(failed_writes, 0);
}

// Every write of a shared insert with a BLOB value in turn is the last that
// reaches the files, as when the writer is killed there.
TEST_F(BracketFaultTest, StoppedWriteBackNeverLosesABlobValue) {
  CreateTable(Definition({Field("Key", eftInteger), Field("Memo", eftBlob, 0, estMemo)},
                         {PrimaryIndex({1})}));
  const std::vector<uint8_t> value(1500, 0x6B);
  const auto insert = [&](TDataFile& cursor, int32_t key) {
    std::vector<uint8_t> record = BlankRecord(cursor);
    PutInteger(cursor, record, 1, key);
    ASSERT_EQ(cursor.OpenBlob(TFieldList::FieldList, 2, 2, record), 0);
    ASSERT_EQ(cursor.WriteBlob(TFieldList::FieldList, 2, static_cast<uint32_t>(value.size()),
                               value.data(), 0, record),
              0);
    cursor.AppendRecord(record);
  };
  const std::vector<std::string> extensions = {".DAT", ".IDX", ".BLB"};
  std::vector<std::vector<uint8_t>> sound;
  {
    TDataFile& cursor = OpenCursor();
    insert(cursor, 1);
    cursor.Close();
    for (const std::string& extension : extensions)
      sound.push_back(ReadFile(TableName() + extension));
  }
  const unsigned writes = static_cast<unsigned>(FileOperation::Write);
  for (uint64_t k = 1;; ++k) {
    SCOPED_TRACE("writes stop at " + std::to_string(k));
    for (size_t i = 0; i < extensions.size(); ++i) WriteFile(TableName() + extensions[i], sound[i]);
    bool fired = false;
    {
      TDataFile& cursor = OpenCursor();
      platform::os::ScopedFaultInjection stop(
          FaultPlan{writes, k, platform::os::InjectedFault::IoError, true});
      CodeOf([&] { insert(cursor, 2); });
      CodeOf([&] { cursor.Close(); });
      fired = platform::os::FaultInjectionFired();
    }
    if (!fired) break;
    const TRepairOutcome outcome = RepairTable(TableName(), TableName("backup"));
    EXPECT_EQ(outcome.blob_values_lost, 0u);
    EXPECT_EQ(CheckTable(TableName()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace torvik
