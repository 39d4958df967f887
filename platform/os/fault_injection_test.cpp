/*
 * Runs real file operations on a temporary file while plans are armed, and checks both the results
 * and the reported errors. The fixture opens its file before a test arms anything, so that open is
 * never counted. Plans are process-wide state, which is why they are disarmed by a scope, by the
 * test or by the teardown.
 */
#include "platform/os/fault_injection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/os/file.h"
#include "platform/os/os_error.h"

namespace platform::os {
namespace {

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fault_injection_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/file.dat";
    handle_ = CreateAlwaysFile(path_, FileOpenOptions{});
    ASSERT_NE(handle_, kInvalidFileHandle);
  }
  void TearDown() override {
    // Comes first so that no plan left armed by a test outlives it.
    DisarmFaultInjection();
    CloseFile(handle_);
    std::filesystem::remove_all(directory_);
  }

  std::string directory_;
  std::string path_;
  FileHandle handle_ = kInvalidFileHandle;
};

TEST_F(FaultInjectionTest, TheKthCountedCallFailsOnceThenCallsProceed) {
  ScopedFaultInjection injection(
      FaultPlan{.operations = static_cast<unsigned>(FileOperation::Write), .fail_at = 2});
  const char data[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(WriteFileAt(handle_, 0, data, 4), 4);
  EXPECT_EQ(GetFileSize(handle_), 4);  // not counted
  EXPECT_EQ(WriteFileAt(handle_, 0, data, 4), -1);
  EXPECT_EQ(LastOsError(), kErrorOther);
  EXPECT_TRUE(FaultInjectionFired());
  EXPECT_EQ(WriteFileAt(handle_, 0, data, 4), 4);
  // Three writes were counted, the failed one included; the size query is not in the plan's
  // operations.
  EXPECT_EQ(FaultInjectionCallCount(), 3u);
}

TEST_F(FaultInjectionTest, PersistentPlanFailsEveryCallFromItsStart) {
  ScopedFaultInjection injection(FaultPlan{
      .operations = FileOperation::Read | FileOperation::Size, .fail_at = 2, .persistent = true});
  char buffer[4];
  // The file is still empty, so a read that proceeds gives 0 bytes, distinct from the -1 of a
  // failure.
  EXPECT_EQ(ReadFileAt(handle_, 0, buffer, 4), 0);  // first counted call proceeds
  // Both operations share one count, so this size query is call 2 and starts the failures.
  EXPECT_EQ(GetFileSize(handle_), -1);
  EXPECT_EQ(ReadFileAt(handle_, 0, buffer, 4), -1);
  EXPECT_EQ(ReadFileAt(handle_, 0, buffer, 4), -1);
}

TEST_F(FaultInjectionTest, ShortWriteTransfersHalfAndOtherFaultsReportTheirErrors) {
  const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  {
    // The plan keeps its defaults, all operations and fail_at 1, so the very next call is hit: 10
    // / 2 = 5 bytes.
    ScopedFaultInjection injection(FaultPlan{.fault = InjectedFault::ShortWrite});
    EXPECT_EQ(WriteFileAt(handle_, 0, data, 10), 5);
  }
  // Asked after the scope has ended, so it reports the real size and shows that the half did reach
  // the file.
  EXPECT_EQ(GetFileSize(handle_), 5);

  ScopedFaultInjection injection(FaultPlan{.fault = InjectedFault::LockRefused});
  // No other handle holds this range; the refusal comes from the plan alone.
  EXPECT_FALSE(LockFileRange(handle_, 0x7FFFFFFF, 1, LockMode::Exclusive));
  EXPECT_EQ(LastOsError(), kErrorLockViolation);

  // Arming again replaces the plan and restarts the count, so the flush is call 1 and fails. The
  // scope object above still disarms whichever plan is last.
  ArmFaultInjection(FaultPlan{.fault = InjectedFault::NoSpace});
  EXPECT_FALSE(FlushFile(handle_));
  EXPECT_EQ(LastOsError(), kErrorOther);
  ArmFaultInjection(FaultPlan{});
  EXPECT_EQ(OpenExistingFile(path_, FileOpenOptions{}), kInvalidFileHandle);
}

TEST_F(FaultInjectionTest, DisarmedInjectionCountsNothing) {
  ArmFaultInjection(FaultPlan{.fail_at = 100});
  DisarmFaultInjection();
  const char data[1] = {'x'};
  EXPECT_EQ(WriteFileAt(handle_, 0, data, 1), 1);
  EXPECT_FALSE(FaultInjectionFired());
}

}  // namespace
}  // namespace platform::os
