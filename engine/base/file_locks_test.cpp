/*
 * Checks the lock classes by letting several handlers compete for one file and seeing which of
 * them obtain their regions. The fixture opens two handlers on lock.dat before each of its tests,
 * and the parameter runs the same cases on disk and in memory. Raw LockRegion calls probe which
 * bytes are really taken, independently of the lock objects. The last test forks a child so that
 * the conflict crosses a process boundary.
 */
#include "engine/base/file_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "engine/base/handler_test_fixture.h"

namespace torvik {
namespace {

// Few and short retries, so that failures come quickly.
constexpr TLockRetries kQuickRetries = {3, 1};

class FileLockTest : public FileHandlerTest {
 protected:
  void SetUp() override {
    FileHandlerTest::SetUp();
    CreateFile("lock.dat", {});
    first_ = MakeHandler("lock.dat");
    second_ = MakeHandler("lock.dat");
    first_->Open();
    second_->Open();
  }
  // The lock objects of a test body are already destroyed when this runs, so the handlers they
  // refer to can go.
  void TearDown() override {
    first_.reset();
    second_.reset();
    FileHandlerTest::TearDown();
  }

  std::unique_ptr<TFileHandler> first_;
  std::unique_ptr<TFileHandler> second_;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileLockTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

TEST_P(FileLockTest, WriteTokenIsHeldByOneHandleAtATime) {
  TDataWriteToken mine(*first_);
  TDataWriteToken theirs(*second_);
  EXPECT_TRUE(theirs.Unlock());  // not held: nothing to do
  ASSERT_TRUE(mine.Lock(kQuickRetries));
  EXPECT_TRUE(mine.Lock(kQuickRetries));  // held already: no second lock
  EXPECT_FALSE(theirs.Lock(kQuickRetries));
  EXPECT_FALSE(theirs.Held());
  EXPECT_TRUE(mine.Unlock());
  EXPECT_FALSE(mine.Held());
  EXPECT_TRUE(theirs.Lock(kQuickRetries));
  // The token is the last byte of the 31-bit range.
  EXPECT_FALSE(first_->LockRegion(0x7FFFFFFF, 1, true));
}

TEST_P(FileLockTest, ALockedRecordRaises10258AfterItsRetries) {
  TRecordLock mine(*first_, 5);
  mine.Lock(15, 100);
  TRecordLock same(*second_, 5);
  try {
    // One try and two retries 1 ms apart, all refused because the first handler holds byte
    // 0x7FFFFFF9.
    same.Lock(2, 1);
    FAIL() << "nothing raised";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrRecordLocked);
    EXPECT_EQ(error.Errors()[0].Message,
              "Record in data file " + Path("lock.dat") + " is in use by another user");
  }
  EXPECT_FALSE(same.Held());
  // Record 6 is the neighbouring byte 0x7FFFFFF8, which a lock one byte long must leave free.
  TRecordLock next(*second_, 6);
  next.Lock(0, 0);
  EXPECT_TRUE(next.Held());
  auto third = MakeHandler("lock.dat");
  third->Open();
  // The two bytes are held through different handlers, so a third that holds neither must find
  // both taken. This pins the formula that turns a record number into an offset.
  EXPECT_FALSE(third->LockRegion(0x7FFFFFFE - 5, 1, true));
  EXPECT_FALSE(third->LockRegion(0x7FFFFFFE - 6, 1, true));
  mine.Unlock();
  same.Lock(0, 0);
  EXPECT_TRUE(same.Held());
}

TEST_P(FileLockTest, RecordNumbersBeyondTheLockMapAreRefused) {
  // The highest number maps to offset 0. The next one would wrap the subtraction and is refused
  // before any region is tried.
  TRecordLock last(*first_, 0x7FFFFFFE);
  last.Lock(0, 0);
  EXPECT_TRUE(last.Held());
  TRecordLock beyond(*first_, 0x7FFFFFFF);
  EXPECT_EQ(CodeOf([&] { beyond.Lock(0, 0); }), kErrLockFailure);
}

TEST_P(FileLockTest, ReadersShareAndWritersExcludeEveryone) {
  std::vector<std::unique_ptr<TFileHandler>> handlers;
  // Declared after the handlers and so destroyed before them, also when an ASSERT leaves the test
  // early; each lock refers to its handler.
  std::vector<std::unique_ptr<TIndexReadLock>> readers;
  for (int i = 0; i < 20; ++i) {
    handlers.push_back(MakeHandler("lock.dat"));
    handlers.back()->Open();
    readers.push_back(std::make_unique<TIndexReadLock>(*handlers.back()));
    // A reader that draws a taken byte draws again.
    ASSERT_TRUE(readers.back()->Lock(TLockRetries{50, 0})) << i;
  }
  TIndexWriteLock writer(*first_);
  EXPECT_FALSE(writer.Lock(kQuickRetries));
  readers.clear();
  ASSERT_TRUE(writer.Lock(kQuickRetries));
  TIndexReadLock reader(*second_);
  EXPECT_FALSE(reader.Lock(kQuickRetries));
  TIndexWriteLock other_writer(*second_);
  EXPECT_FALSE(other_writer.Lock(kQuickRetries));
  writer.Unlock();
  EXPECT_TRUE(reader.Lock(kQuickRetries));
}

TEST_P(FileLockTest, AReadLockReleasesTheByteItDrew) {
  TIndexReadLock reader(*first_);
  ASSERT_TRUE(reader.Lock());
  ASSERT_TRUE(reader.Unlock());
  // Nothing of the read range stays locked after the release.
  EXPECT_TRUE(second_->LockRegion(kIndexWriteLockOffset, kIndexWriteLockLength, true));
}

TEST_P(FileLockTest, LocksGoWithTheirObjectOrWithTheClosedFile) {
  {
    TIndexWriteLock writer(*first_);
    ASSERT_TRUE(writer.Lock(kQuickRetries));
  }
  // This lock can succeed only because the destructor of the writer in the inner block has
  // released the same range.
  TIndexWriteLock writer(*second_);
  ASSERT_TRUE(writer.Lock(kQuickRetries));
  second_->Close();
  first_->Close();
  EXPECT_TRUE(writer.Unlock());  // closed: the lock is only forgotten
  EXPECT_FALSE(writer.Held());
  // The unlock above had no open file to work on, so a new lock through the other handler shows
  // that the region went with the close.
  first_->Open();
  TIndexWriteLock other(*first_);
  EXPECT_TRUE(other.Lock(kQuickRetries));
}

TEST_P(FileLockTest, ExclusiveFilesTakeEveryLock) {
  first_->Close();
  second_->Close();
  auto exclusive = MakeHandler("lock.dat", true);
  exclusive->Open();
  // The write range 0x7FFF0000..0x7FFFFFFE contains any byte the reader can draw and also record
  // 1's byte 0x7FFFFFFD. This handler must therefore be granted overlapping regions.
  TIndexWriteLock writer(*exclusive);
  TIndexReadLock reader(*exclusive);
  TRecordLock record(*exclusive, 1);
  EXPECT_TRUE(writer.Lock(kQuickRetries));
  EXPECT_TRUE(reader.Lock(kQuickRetries));
  record.Lock(0, 0);
  EXPECT_TRUE(record.Held());
}

using DiskFileLockTest = FileHandlerTest;
INSTANTIATE_TEST_SUITE_P(OnDisk, DiskFileLockTest, ::testing::Values(false));

// Two pipes fix the order: the child locks and reports one byte, the parent tries its read lock,
// and a byte sent back lets the child finish.
TEST_P(DiskFileLockTest, AWriterInAnotherProcessKeepsReadersOut) {
  CreateFile("shared.IDX", {});
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  // Both handlers are opened after the fork, so each process locks through a file it opened
  // itself, not an inherited one.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto handler = MakeHandler("shared.IDX");
    char status = 1;
    try {
      handler->Open();
      TIndexWriteLock writer(*handler);
      if (writer.Lock(kQuickRetries)) status = 0;
      // Leaving through _exit keeps the child from running the test framework's remaining work a
      // second time. The codes 2, 3 and 4 tell which step failed.
      if (write(to_parent[1], &status, 1) != 1) _exit(2);
      if (read(to_child[0], &status, 1) != 1) _exit(3);
    } catch (...) {
      _exit(4);
    }
    _exit(0);
  }
  char status = 1;
  // Blocks until the child has tried its lock; without this the reader could get in first.
  ASSERT_EQ(read(to_parent[0], &status, 1), 1);
  EXPECT_EQ(status, 0) << "the child could not lock";
  auto handler = MakeHandler("shared.IDX");
  handler->Open();
  TIndexReadLock reader(*handler);
  EXPECT_FALSE(reader.Lock(kQuickRetries));
  ASSERT_EQ(write(to_child[1], &status, 1), 1);
  int exit_status = -1;
  // Once the child has been reaped, its write lock is gone, so the last try below does not race
  // with its exit.
  ASSERT_EQ(waitpid(child, &exit_status, 0), child);
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  EXPECT_TRUE(reader.Lock(kQuickRetries));
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

}  // namespace
}  // namespace torvik
