// The cursor under failing I/O: a change check that fails gives back every
// lock the bracket took; an operation that fails anywhere leaves no bracket,
// record lock or pin held; a writer that stops part way through writing back
// never leaves a record whose BLOB value is not on disk.
#include <gtest/gtest.h>

#include "engine/data/data_file_testing.h"
#include "engine/data/read_batch.h"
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

// Each file operation of a shared cursor operation fails in turn (reads,
// writes, sizes and lock calls), on a table whose files are put back before
// every try and whose caches are empty, so every operation goes to the
// disk. Whatever the operation reported, the cursor holds neither bracket,
// no other handle finds a lock byte of the cursor taken, and no cached
// record is pinned but the current record, once.
TEST_F(BracketFaultTest, FailedOperationsLeaveNoBracketLockOrPin) {
  constexpr int32_t kRecords = 60;
  CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                         {PrimaryIndex({1}), Index("ByName", {2})}));
  {
    TDataFile& loader = OpenCursor(true);
    for (int32_t key = 1; key <= kRecords; ++key) {
      std::vector<uint8_t> record = BlankRecord(loader);
      PutInteger(loader, record, 1, key * 10);
      PutText(loader, record, 2, "name " + std::to_string(key));
      loader.AppendRecord(record);
    }
    loader.Close();
  }
  const std::vector<uint8_t> sound_data = ReadFile(DataPath());
  const std::vector<uint8_t> sound_index = ReadFile(IndexPath());
  const auto find = [](TDataFile& cursor, int32_t key) {
    std::vector<uint8_t> search = BlankRecord(cursor);
    PutInteger(cursor, search, 1, key);
    cursor.FindKey(false, search, {}, 0, true, 1);
  };
  struct TCase {
    const char* name;
    // Run before the faults are armed.
    std::function<void(TDataFile&)> prepare;
    std::function<void(TDataFile&)> operation;
  };
  const std::vector<TCase> cases = {
      {"insert", [](TDataFile&) {},
       [](TDataFile& cursor) {
         std::vector<uint8_t> record = BlankRecord(cursor);
         PutInteger(cursor, record, 1, 5);
         PutText(cursor, record, 2, "new");
         cursor.AppendRecord(record);
       }},
      {"modify", [&](TDataFile& cursor) { find(cursor, 200); },
       [](TDataFile& cursor) {
         std::vector<uint8_t> record(cursor.RecordSize());
         cursor.ReadCurrent(record, true);
         PutText(cursor, record, 2, "renamed");
         cursor.ModifyRecord(record, true, true);
       }},
      {"delete", [&](TDataFile& cursor) { find(cursor, 300); },
       [](TDataFile& cursor) { cursor.DeleteRecord(true); }},
      {"keystroke in a read batch", [](TDataFile&) {},
       [&](TDataFile& cursor) {
         TReadBatch batch(cursor);
         find(cursor, 255);
         std::vector<uint8_t> record(cursor.RecordSize());
         for (int i = 0; i < 9; ++i) cursor.ReadNext(record);
         batch.End();
       }},
      {"fetch", [](TDataFile&) {},
       [](TDataFile& cursor) {
         bool changed = false;
         for (uint32_t n = 1; n <= kRecords; n += 7) {
           const TRecordPin record(
               cursor.FetchRecord(n, TReadAhead::None, TReadDirection::Forward, changed));
         }
       }},
  };
  // Whether a handle of its own could lock the range now, tried once.
  const auto range_free = [](const std::string& path, uint32_t offset, uint32_t length) {
    TFileHandler probe;
    probe.SetFileName(path);
    probe.Open();
    const bool locked = probe.LockRegion(offset, length, true);
    if (locked) probe.LockRegion(offset, length, false);
    return locked;
  };
  const unsigned operations =
      (FileOperation::Read | FileOperation::Write) | (FileOperation::Size | FileOperation::Lock);
  for (const TCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    int failures = 0;
    for (uint64_t k = 1;; ++k) {
      SCOPED_TRACE("file operation " + std::to_string(k));
      WriteFile(DataPath(), sound_data);
      WriteFile(IndexPath(), sound_index);
      TDataFile cursor;
      cursor.SetFileName(TableName());
      cursor.Open();
      test_case.prepare(cursor);
      cursor.DiscardCaches(true);
      bool fired = false;
      {
        platform::os::ScopedFaultInjection fault(FaultPlan{operations, k});
        if (CodeOf([&] { test_case.operation(cursor); }) != 0) ++failures;
        fired = platform::os::FaultInjectionFired();
      }
      EXPECT_FALSE(cursor.ReadBracketHeld());
      EXPECT_FALSE(cursor.WriteBracketHeld());
      // The index read and write locks, the write token and every record's
      // lock byte.
      EXPECT_TRUE(range_free(IndexPath(), kIndexWriteLockOffset, kIndexWriteLockLength + 1));
      EXPECT_TRUE(range_free(DataPath(), kRecordLockBase - kRecords - 1, kRecords + 3));
      const TRecordCache& cache = cursor.RecordCache();
      for (uint32_t n = 1; n <= cursor.Header().next_record_number; ++n) {
        const TRecord* entry = cache.Peek(n);
        if (entry == nullptr) continue;
        EXPECT_EQ(entry->PinCount(), entry == cursor.CurrentRecord() ? 1 : 0) << "record " << n;
      }
      CodeOf([&] { cursor.Close(); });
      if (!fired) break;
    }
    EXPECT_GT(failures, 0);
  }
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
