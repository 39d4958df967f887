// A fault injected at every I/O call of a small workload, one call at a
// time: open, inserts with BLOB values, a modify, a delete, close.
//
// Every injected failure must surface as an engine error, with the cursor's
// brackets and locks released and the cursor closable; afterwards the files
// verify, or the repair makes them verify. A fault that the engine absorbs
// (a refused lock it tries again) must leave the whole workload done.
#include "platform/os/fault_injection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_repair.h"
#include "tests/reliability/row_table.h"

namespace torvik::reliability {
namespace {

using platform::os::FaultPlan;
using platform::os::FileOperation;
using platform::os::InjectedFault;

// The versions each key goes through, kAbsent when deleted.
constexpr int32_t kAbsent = -1;
const std::map<int32_t, std::set<int32_t>> kHistory = {
    {1, {kAbsent, 0}}, {2, {kAbsent, 0, 2}}, {3, {kAbsent, 0}}};
const TRows kFinalRows = {{2, 2}, {3, 0}};

struct TFaultKind {
  const char* name;
  unsigned operations;
  InjectedFault fault;
};
const TFaultKind kFaultKinds[] = {
    {"I/O error", platform::os::kAllFileOperations, InjectedFault::IoError},
    {"short write", static_cast<unsigned>(FileOperation::Write), InjectedFault::ShortWrite},
    {"no space", static_cast<unsigned>(FileOperation::Write), InjectedFault::NoSpace},
    {"lock refused", static_cast<unsigned>(FileOperation::Lock), InjectedFault::LockRefused},
};

class FaultInjectionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    directory_ = MakePrivateDirectory("torvik-faults");
    table_ = directory_ + "/table";
    InitEngine();
  }
  void TearDown() override {
    platform::os::DisarmFaultInjection();
    ShutdownEngine();
    std::filesystem::remove_all(directory_);
  }

  bool Exclusive() const { return GetParam(); }

  void Workload(TDataFile& cursor) {
    cursor.SetFileName(table_);
    cursor.SetExclusive(Exclusive());
    // A refused lock is tried again at once.
    cursor.SetLockWaitTime(1);
    cursor.Open();
    cursor.SelectIndex(kPrimaryIndex);
    for (int32_t key = 1; key <= 3; ++key) {
      TRowImage image(cursor);
      image.SetFields(key, 0);
      Guarded(image, [&] {
        image.WriteMemo(RowValues(key, 0).memo);
        cursor.AppendRecord(image.Bytes());
      });
    }
    TRowImage image(cursor);
    image.SetKey(2);
    ASSERT_TRUE(cursor.FindKey(false, image.Bytes(), image.Bytes(), 0, false, 0));
    ASSERT_EQ(cursor.ReadCurrent(image.Bytes(), true), 0);
    image.SetFields(2, 2);
    Guarded(image, [&] {
      image.WriteMemo(RowValues(2, 2).memo);
      cursor.ModifyRecord(image.Bytes(), true, true);
    });
    image.SetKey(1);
    ASSERT_TRUE(cursor.FindKey(false, image.Bytes(), image.Bytes(), 0, false, 0));
    cursor.DeleteRecord(true);
    cursor.Close();
  }

  // Closes the image's BLOB handle also when the steps fail.
  static void Guarded(TRowImage& image, const std::function<void()>& steps) {
    try {
      steps();
    } catch (...) {
      image.CloseMemo();
      throw;
    }
    image.CloseMemo();
  }

  // The counted calls of the operations in a workload without faults.
  uint64_t CountCalls(unsigned operations) {
    CreateRowTable(table_);
    TDataFile cursor;
    uint64_t calls = 0;
    {
      platform::os::ScopedFaultInjection counting(FaultPlan{operations, UINT64_MAX});
      Workload(cursor);
      calls = platform::os::FaultInjectionCallCount();
    }
    EXPECT_EQ(ReadRows(table_).rows, kFinalRows);
    return calls;
  }

  // Runs the workload with the k-th call failing and checks what it left.
  void RunWithFault(const TFaultKind& kind, uint64_t k) {
    SCOPED_TRACE(std::string(kind.name) + " at call " + std::to_string(k));
    CreateRowTable(table_);
    TDataFile cursor;
    uint16_t code = 0;
    bool fired = false;
    {
      platform::os::ScopedFaultInjection fault(FaultPlan{kind.operations, k, kind.fault});
      try {
        Workload(cursor);
      } catch (const ETorvikEngineError& error) {
        code = error.Code();
      }
      fired = platform::os::FaultInjectionFired();
    }
    ASSERT_TRUE(fired);
    if (code == 0) {
      ++absorbed_;
      EXPECT_EQ(CheckTable(table_), std::vector<std::string>{});
      EXPECT_EQ(ReadRows(table_).rows, kFinalRows);
      return;
    }
    ++failed_;
    EXPECT_FALSE(cursor.ReadBracketHeld());
    EXPECT_FALSE(cursor.WriteBracketHeld());
    EXPECT_FALSE(cursor.TableWriteLockHeld());
    if (cursor.IsOpen() && !Exclusive()) ExpectOtherWriterGetsTheTable();
    try {
      cursor.Close();
    } catch (const ETorvikEngineError&) {
      // Writing back the exclusive cursor's changes may meet the damage the
      // fault left; the cursor is closed all the same.
    }
    EXPECT_FALSE(cursor.IsOpen());
    if (!CheckTable(table_).empty()) {
      ++repaired_;
      RepairTable(table_, directory_ + "/backup");
      ASSERT_EQ(CheckTable(table_), std::vector<std::string>{});
    }
    for (const auto& [key, version] : ReadRows(table_).rows) {
      EXPECT_TRUE(kHistory.contains(key) && kHistory.at(key).contains(version))
          << "record " << key << " version " << version;
    }
  }

  // The failed cursor holds no lock another writer needs.
  void ExpectOtherWriterGetsTheTable() {
    TDataFile other;
    other.SetFileName(table_);
    other.SetLockRetryCount(0);
    try {
      other.Open();
      other.LockTableWrite();
      other.UnlockTableWrite();
    } catch (const ETorvikEngineError& error) {
      // Damage the fault left is the checker's to name; a lock is not.
      EXPECT_FALSE(IsLockError(error.Code()) || error.Code() == kErrFileLocked) << error.what();
    }
  }

  std::string directory_;
  std::string table_;
  uint64_t absorbed_ = 0;
  uint64_t failed_ = 0;
  uint64_t repaired_ = 0;
};

TEST_P(FaultInjectionTest, EveryFailedCallSurfacesAsAnEngineError) {
  uint64_t points = 0;
  for (const TFaultKind& kind : kFaultKinds) {
    // An exclusive cursor takes no locks.
    const uint64_t calls = CountCalls(kind.operations);
    for (uint64_t k = 1; k <= calls; ++k) {
      RunWithFault(kind, k);
      if (HasFatalFailure()) return;
    }
    points += calls;
  }
  std::cout << (Exclusive() ? "exclusive" : "shared") << ": " << points << " injection points, "
            << failed_ << " failed with an engine error (" << repaired_ << " repaired), "
            << absorbed_ << " absorbed\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultInjectionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

}  // namespace
}  // namespace torvik::reliability
