#include "engine/data/read_batch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

#include "engine/data/data_file_testing.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

constexpr uint16_t kKeyField = 1;
constexpr uint16_t kNameField = 2;
constexpr int32_t kRecords = 400;

// Record n carries the key n * 919 mod 1000: the keys are unique and their
// order is not the order of the slots, so reading in key order finds few
// records in the slots the cache read ahead.
int32_t KeyOf(int32_t record_number) { return record_number * 919 % 1000; }

class ReadBatchTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                           {PrimaryIndex({kKeyField}), Index("ByName", {kNameField})}));
    TDataFile& loader = OpenCursor(true);
    for (int32_t n = 1; n <= kRecords; ++n) {
      std::vector<uint8_t> record = BlankRecord(loader);
      PutInteger(loader, record, kKeyField, KeyOf(n));
      PutText(loader, record, kNameField, "name " + std::to_string(n));
      loader.AppendRecord(record);
    }
    loader.Close();
  }

  // The lock calls the operating-system layer sees while the steps run
  // (releases are not counted).
  static uint64_t LockCalls(const std::function<void()>& steps) {
    platform::os::FaultPlan plan;
    plan.operations = static_cast<unsigned>(platform::os::FileOperation::Lock);
    plan.fail_at = std::numeric_limits<uint64_t>::max();
    const platform::os::ScopedFaultInjection counting(plan);
    steps();
    return platform::os::FaultInjectionCallCount();
  }

  // The search of a keystroke and the nine rows after it.
  static void Keystroke(TDataFile& cursor, int32_t key) {
    std::vector<uint8_t> search = BlankRecord(cursor);
    PutInteger(cursor, search, kKeyField, key);
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.FindKey(false, search, record, 0, true, 1);
    for (int i = 0; i < 9; ++i) ASSERT_EQ(cursor.ReadNext(record), 0);
  }

  static std::optional<std::string> CurrentName(TDataFile& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    if (cursor.ReadCurrent(record, false) != 0) return std::nullopt;
    return TextOf(cursor, record, kNameField);
  }

  static void FindExact(TDataFile& cursor, int32_t key) {
    std::vector<uint8_t> search = BlankRecord(cursor);
    PutInteger(cursor, search, kKeyField, key);
    ASSERT_TRUE(cursor.FindKey(false, search, {}, 0, false, 0));
  }

  static void Rename(TDataFile& cursor, int32_t key, std::string_view name) {
    FindExact(cursor, key);
    std::vector<uint8_t> record(cursor.RecordSize());
    ASSERT_EQ(cursor.ReadCurrent(record, true), 0);
    PutText(cursor, record, kNameField, name);
    cursor.ModifyRecord(record, true, true);
  }

  // Whether a writer could take the index file's write lock now, tried once
  // from a handle of its own: false while any reader holds its bracket.
  bool WriterGetsIn() const {
    TFileHandler probe;
    probe.SetFileName(IndexPath());
    probe.Open();
    const bool locked = probe.LockRegion(kIndexWriteLockOffset, kIndexWriteLockLength, true);
    if (locked) probe.LockRegion(kIndexWriteLockOffset, kIndexWriteLockLength, false);
    return locked;
  }
};

TEST_F(ReadBatchTest, BatchTakesTheLockOnceForSeveralOperations) {
  TDataFile& unbatched = OpenCursor();
  const uint64_t one_by_one = LockCalls([&] { Keystroke(unbatched, 500); });
  // Each operation that reads the disk takes and drops the bracket.
  EXPECT_GT(one_by_one, 1u);

  TDataFile& batched = OpenCursor();
  std::optional<TReadBatch> batch;
  EXPECT_EQ(LockCalls([&] {
              batch.emplace(batched);
              Keystroke(batched, 500);
            }),
            1u);
  EXPECT_TRUE(batched.ReadBracketHeld());
  EXPECT_FALSE(WriterGetsIn());
  batch->End();
  EXPECT_FALSE(batched.ReadBracketHeld());
  EXPECT_TRUE(WriterGetsIn());
  batch.reset();

  // A cursor that takes no locks takes none for a batch either.
  unbatched.Close();
  batched.Close();
  TDataFile& exclusive = OpenCursor(true);
  EXPECT_EQ(LockCalls([&] {
              TReadBatch exclusive_batch(exclusive);
              Keystroke(exclusive, 500);
            }),
            0u);
}

// A single operation is one bracket: however many pages and records it
// reads from the disk, it takes the read lock once, and none when it finds
// everything in the caches.
TEST_F(ReadBatchTest, SingleOperationTakesTheLockOnce) {
  TDataFile& cursor = OpenCursor();
  for (const int32_t key : {KeyOf(1), KeyOf(200), KeyOf(399)}) {
    SCOPED_TRACE(key);
    cursor.IndexFile().DiscardPages();
    cursor.DiscardCaches(true);
    EXPECT_EQ(LockCalls([&] { FindExact(cursor, key); }), 1u);
    EXPECT_FALSE(cursor.ReadBracketHeld());
    EXPECT_EQ(LockCalls([&] { FindExact(cursor, key); }), 0u);
  }
}

TEST_F(ReadBatchTest, NestedBatchesReleaseAtTheOutermostEnd) {
  TDataFile& cursor = OpenCursor();
  std::optional<TReadBatch> outer;
  const uint64_t calls = LockCalls([&] {
    outer.emplace(cursor);
    {
      TReadBatch inner(cursor);
      Keystroke(cursor, 100);
      inner.End();
      // Ending twice changes nothing.
      inner.End();
    }
    Keystroke(cursor, 700);
  });
  EXPECT_EQ(calls, 1u);
  EXPECT_TRUE(cursor.ReadBracketHeld());
  EXPECT_FALSE(WriterGetsIn());
  outer.reset();
  EXPECT_FALSE(cursor.ReadBracketHeld());
  EXPECT_TRUE(WriterGetsIn());
}

TEST_F(ReadBatchTest, LongWalkTakesTheLockOncePerBatch) {
  TDataFile& cursor = OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  int32_t read = 0;
  TReadBatches batches(cursor, 100);
  const uint64_t calls = LockCalls([&] {
    batches.Step();
    cursor.First();
    for (;;) {
      batches.Step();
      if (cursor.ReadNext(record) != 0) break;
      ++read;
    }
  });
  EXPECT_EQ(read, kRecords);
  // First and 401 reads, the last one at the end: 402 steps in 5 batches.
  EXPECT_EQ(calls, 5u);
  EXPECT_FALSE(WriterGetsIn());
  batches.End();
  EXPECT_TRUE(WriterGetsIn());
}

TEST_F(ReadBatchTest, LongWalkGivesAWriterThatHoldsTheTokenOneTurn) {
  TDataFile& cursor = OpenCursor();
  EXPECT_FALSE(cursor.WriteTokenHeldElsewhere());
  // The cursor's own token is no other writer's.
  cursor.StartTransaction();
  Rename(cursor, KeyOf(1), "in a transaction");
  EXPECT_TRUE(cursor.TableWriteLockHeld());
  EXPECT_FALSE(cursor.WriteTokenHeldElsewhere());
  cursor.EndTransaction();

  // A writer of its own handle holds the token, as while it waits for the
  // readers or keeps the table for a transaction.
  TFileHandler writer;
  writer.SetFileName(DataPath());
  writer.Open();
  ASSERT_TRUE(writer.LockRegion(kDataWriteTokenOffset, 1, true));
  EXPECT_TRUE(cursor.WriteTokenHeldElsewhere());
  std::vector<uint8_t> record(cursor.RecordSize());
  int32_t read = 0;
  const auto start = std::chrono::steady_clock::now();
  TReadBatches batches(cursor, 100);
  batches.Step();
  cursor.First();
  for (;;) {
    batches.Step();
    if (cursor.ReadNext(record) != 0) break;
    ++read;
  }
  batches.End();
  // One turn at the first batch; a holder that outlasts it is not waited
  // for again.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kWriterTurnMilliseconds));
  EXPECT_EQ(read, kRecords);
  ASSERT_TRUE(writer.LockRegion(kDataWriteTokenOffset, 1, false));
  EXPECT_FALSE(cursor.WriteTokenHeldElsewhere());
}

TEST_F(ReadBatchTest, WriteByAnotherProcessBetweenBatchesIsSeenByTheNextBatch) {
  TDataFile& reader = OpenCursor();
  {
    TReadBatch batch(reader);
    FindExact(reader, KeyOf(7));
    EXPECT_EQ(CurrentName(reader), "name 7");
  }

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      TDataFile writer;
      writer.SetFileName(TableName());
      writer.Open();
      Rename(writer, KeyOf(7), "renamed");
      writer.Close();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child writer failed: %s\n", error.what());
      status = 1;
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Without a batch the cached record is served without a disk read, and so
  // without a look at the change.
  FindExact(reader, KeyOf(7));
  EXPECT_EQ(CurrentName(reader), "name 7");
  // The batch checks for changes when it takes the bracket, at its start.
  TReadBatch batch(reader);
  EXPECT_TRUE(reader.ReadBracketHeld());
  FindExact(reader, KeyOf(7));
  EXPECT_EQ(CurrentName(reader), "renamed");
}

TEST_F(ReadBatchTest, FailureInsideBatchReleasesTheBracket) {
  TDataFile& cursor = OpenCursor();
  EXPECT_EQ(CodeOf([&] {
              TReadBatch batch(cursor);
              Keystroke(cursor, 300);
              cursor.SelectIndex("no such index");
            }),
            kErrInvalidIndexName);
  EXPECT_FALSE(cursor.ReadBracketHeld());
  EXPECT_TRUE(WriterGetsIn());
}

TEST_F(ReadBatchTest, NoOperationLeavesTheBracketHeld) {
  TDataFile& cursor = OpenCursor();
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"fetch",
       [&] {
         bool changed = false;
         cursor.UnpinRecord(
             cursor.FetchRecord(kRecords, TReadAhead::Plain, TReadDirection::Forward, changed));
       }},
      {"record lock",
       [&] {
         cursor.LockRecord(3);
         cursor.UnlockRecord(3);
       }},
      {"keystroke", [&] { Keystroke(cursor, 900); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    cursor.IndexFile().DiscardPages();
    cursor.DiscardCaches(true);
    operation();
    EXPECT_FALSE(cursor.ReadBracketHeld());
    EXPECT_TRUE(WriterGetsIn());
  }
}

TEST_F(ReadBatchTest, WritesInsideBatchGiveTheBracketUpAndTakeItAgain) {
  TDataFile& cursor = OpenCursor();
  TDataFile& other = OpenCursor();
  TReadBatch batch(cursor);
  FindExact(cursor, KeyOf(12));
  ASSERT_TRUE(cursor.ReadBracketHeld());

  Rename(cursor, KeyOf(12), "changed");
  std::vector<uint8_t> record = BlankRecord(cursor);
  PutInteger(cursor, record, kKeyField, 1000);
  PutText(cursor, record, kNameField, "appended");
  cursor.AppendRecord(record);
  cursor.StartTransaction();
  Rename(cursor, KeyOf(13), "dropped");
  cursor.EndTransaction();
  // Between the writes nobody else is kept out.
  EXPECT_FALSE(cursor.ReadBracketHeld());
  EXPECT_TRUE(WriterGetsIn());

  // The batch's next operation takes the bracket again.
  FindExact(cursor, KeyOf(12));
  EXPECT_TRUE(cursor.ReadBracketHeld());
  EXPECT_EQ(CurrentName(cursor), "changed");
  FindExact(cursor, KeyOf(13));
  EXPECT_EQ(CurrentName(cursor), "name 13");
  FindExact(cursor, 1000);
  EXPECT_EQ(CurrentName(cursor), "appended");
  EXPECT_FALSE(WriterGetsIn());
  batch.End();

  FindExact(other, KeyOf(12));
  EXPECT_EQ(CurrentName(other), "changed");
  EXPECT_EQ(other.IndexFile().RecordCount(), static_cast<uint32_t>(kRecords + 1));
  EXPECT_EQ(TTableChecker(other).Check(), std::vector<std::string>{});
}

TEST_F(ReadBatchTest, BatchOnAClosedCursorDoesNothing) {
  TDataFile cursor;
  cursor.SetFileName(TableName());
  {
    TReadBatch batch(cursor);
    // Opened inside the batch, the cursor's operations take the bracket.
    cursor.Open();
    FindExact(cursor, KeyOf(1));
    EXPECT_TRUE(cursor.ReadBracketHeld());
    cursor.Close();
    EXPECT_FALSE(cursor.ReadBracketHeld());
  }
  EXPECT_TRUE(WriterGetsIn());
}

}  // namespace
}  // namespace torvik
