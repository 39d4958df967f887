// The cursor's brackets under failing reads: a change check that fails gives
// back every lock the bracket took.
#include <gtest/gtest.h>

#include "engine/data/data_file_testing.h"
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
  const unsigned reads = FileOperation::Read | FileOperation::Seek;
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

}  // namespace
}  // namespace torvik
