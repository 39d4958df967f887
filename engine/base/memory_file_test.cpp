/*
 * Checks the in-memory files in two groups: single files driven directly through handles, and the
 * list that creates, opens, renames, deletes and copies them by name. Every test builds its own
 * file or list, so no state passes between tests. Within a test the order matters, since later
 * expectations build on the positions, locks and open handles left by earlier steps.
 */
#include "engine/base/memory_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/base/engine_error.h"

namespace torvik {
namespace {

// Moves the handle to the start and leaves it at the end of the file. The result is cut to the
// count Read returned, so a failed read shows up as missing bytes instead of zeros.
std::vector<uint8_t> ReadAll(TMemoryFile& file, int32_t handle) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  file.Seek(handle, 0, 0);
  bytes.resize(file.Read(handle, bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

TEST(MemoryFileTest, CapacityIsAMultipleOf65535) {
  struct Case {
    int64_t size;
    int32_t capacity;
  };
  // The sizes run on one file in this order, so the block both grows and shrinks. 131071 is two
  // steps and one byte, which needs a third step: 196605. The last case gives the storage back
  // entirely.
  const Case cases[] = {{1, 65535},       {65535, 65535}, {65536, 131070}, {131070, 131070},
                        {131071, 196605}, {100, 65535},   {0, 0}};
  TMemoryFile file("a");
  for (const Case& c : cases) {
    file.SetSize(c.size);
    EXPECT_EQ(file.Size(), c.size);
    EXPECT_EQ(file.Capacity(), c.capacity) << c.size;
  }
}

TEST(MemoryFileTest, SizesBeyondTheCapacityRangeAre11017) {
  TMemoryFile file("a");
  // One size below the range, the first above it, and one that fits an int32_t but whose rounded
  // capacity would not: 32769 steps make 2147516415.
  for (int64_t size : {int64_t{-1}, kMaxMemoryFileSize + 1, int64_t{INT32_MAX}}) {
    try {
      file.SetSize(size);
      // Reached only when SetSize accepts the size without raising.
      ADD_FAILURE() << size;
    } catch (const ETorvikEngineError& error) {
      EXPECT_EQ(error.Code(), kErrInvalidMemoryFileLength);
    }
  }
  EXPECT_EQ(file.Size(), 0);
}

TEST(MemoryFileTest, WritesExtendAndZeroLengthWritesTruncate) {
  TMemoryFile file("a");
  const int32_t handle = file.OpenHandle();
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Writing at 100 in an empty file leaves a gap at 0..99, which has to read as zeros.
  file.Seek(handle, 100, 0);
  EXPECT_EQ(file.Write(handle, ten, 10), 10u);
  EXPECT_EQ(file.Size(), 110);
  std::vector<uint8_t> bytes = ReadAll(file, handle);
  ASSERT_EQ(bytes.size(), 110u);
  EXPECT_EQ(std::accumulate(bytes.begin(), bytes.begin() + 100, 0), 0);
  EXPECT_EQ(bytes[109], 10);

  file.Seek(handle, 5, 0);
  // The null buffer is allowed because a count of 0 returns before the buffer is used.
  EXPECT_EQ(file.Write(handle, nullptr, 0), 0u);
  EXPECT_EQ(file.Size(), 5);
  // Extending again shows zeros, not the bytes cut off, as a disk file would.
  file.Seek(handle, 0, 2);
  // The seek before put the position at the end, 5, so 105 further gives 110, the size before the
  // cut.
  file.Seek(handle, 105, 1);
  file.Write(handle, nullptr, 0);
  EXPECT_EQ(file.Size(), 110);
  bytes = ReadAll(file, handle);
  // Bytes 100..109 held 1 to 10 before the cut; they must not come back.
  EXPECT_EQ(std::accumulate(bytes.begin() + 5, bytes.end(), 0), 0);
}

TEST(MemoryFileTest, ReadsStopAtTheSize) {
  TMemoryFile file("a");
  const int32_t handle = file.OpenHandle();
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  file.Write(handle, data, 8);
  uint8_t buffer[16] = {};
  file.Seek(handle, 6, 0);
  EXPECT_EQ(file.Read(handle, buffer, 16), 2u);
  EXPECT_EQ(buffer[1], 8);
  EXPECT_EQ(file.Seek(handle, 0, 1), 8);  // the position stopped at the size
  EXPECT_EQ(file.Read(handle, buffer, 16), 0u);
  file.Seek(handle, 50, 0);
  EXPECT_EQ(file.Read(handle, buffer, 16), 0u);
  // Seek stores the negative position as it is, so it is Read and Write that have to refuse it.
  file.Seek(handle, -3, 0);
  EXPECT_EQ(file.Read(handle, buffer, 16), 0u);
  EXPECT_EQ(file.Write(handle, data, 8), 0u);  // nothing lands before the start
  EXPECT_EQ(file.Size(), 8);
}

TEST(MemoryFileTest, UnknownHandlesDoNothing) {
  TMemoryFile file("a");
  // The only open handle, so the id one above it is surely unknown.
  const int32_t handle = file.OpenHandle();
  const uint8_t data[4] = {1, 2, 3, 4};
  file.Write(handle, data, 4);
  uint8_t buffer[4] = {};
  EXPECT_EQ(file.Read(handle + 1, buffer, 4), 0u);
  EXPECT_EQ(file.Write(handle + 1, data, 4), 0u);
  // The result is 0 and not the requested 2, since there is no handle whose position could move.
  EXPECT_EQ(file.Seek(handle + 1, 2, 0), 0);
  file.CloseHandle(handle + 1);
  EXPECT_EQ(file.OpenCount(), 1);
  EXPECT_EQ(file.Size(), 4);
}

TEST(MemoryFileTest, LocksHaveNoOwnerAndMustNotOverlap) {
  TMemoryFile file("a");
  // No handle is opened in this test: the lock calls take none and work on the file alone.
  ASSERT_TRUE(file.LockRange(0, 10));
  struct Case {
    uint32_t start;
    uint32_t length;
    bool locks;
  };
  const Case cases[] = {
      {5, 10, false},                                // starts inside 0..9
      {0, 10, false},                                // the same range again
      {2, 3, false},                                 // inside
      {0, 1, false},  {9, 1, false}, {10, 5, true},  // just after
  };
  // The last case succeeds and keeps its lock, so 0..9 and 10..14 are both held from here on.
  for (const Case& c : cases) {
    EXPECT_EQ(file.LockRange(c.start, c.length), c.locks) << c.start << "+" << c.length;
  }
  EXPECT_FALSE(file.LockRange(8, 4));  // covers the start of 10..14
  // The start matches but the length does not, so the lock on 0..9 stays for the next line to
  // release.
  EXPECT_FALSE(file.UnlockRange(0, 9));
  EXPECT_TRUE(file.UnlockRange(0, 10));
  EXPECT_FALSE(file.UnlockRange(0, 10));
  // Fits exactly between the released start and the lock on 10..14.
  EXPECT_TRUE(file.LockRange(5, 5));
  // The lock map's regions at the top of the 31-bit range.
  EXPECT_TRUE(file.LockRange(0x7FFF0000, 0xFFFF));
  // The lock before covers 0x7FFF0000 up to and including 0x7FFFFFFE, so this hits its last byte
  // while the next byte is still free.
  EXPECT_FALSE(file.LockRange(0x7FFFFFFE, 1));
  EXPECT_TRUE(file.LockRange(0x7FFFFFFF, 1));
}

TEST(MemoryFileTest, ClosingTheLastHandleDropsTheLocks) {
  TMemoryFile file("a");
  const int32_t first = file.OpenHandle();
  const int32_t second = file.OpenHandle();
  ASSERT_TRUE(file.LockRange(7, 1));
  file.CloseHandle(first);
  EXPECT_FALSE(file.LockRange(7, 1));  // the other handle may still hold it
  file.CloseHandle(second);
  EXPECT_TRUE(file.LockRange(7, 1));
}

TEST(MemoryFileTest, HandlesKeepTheirOwnPositions) {
  TMemoryFileList list;
  TMemoryFileOpenResult created = list.CreateMemFile("t.DAT");
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  created.file->Write(created.handle, data, 6);
  // The creating handle is exclusive, so the shared opens below would fail without this close.
  created.file->CloseHandle(created.handle);

  const TMemoryFileOpenResult first = list.OpenMemFile("t.DAT", false);
  const TMemoryFileOpenResult second = list.OpenMemFile("t.DAT", false);
  ASSERT_GT(first.handle, 0);
  ASSERT_GT(second.handle, 0);
  EXPECT_NE(first.handle, second.handle);
  first.file->CloseHandle(first.handle);
  // Takes over the id freed by the first handle, but must not collide with the second, which is
  // still open.
  const TMemoryFileOpenResult third = list.OpenMemFile("t.DAT", false);
  ASSERT_GT(third.handle, 0);
  EXPECT_NE(third.handle, second.handle);
  EXPECT_EQ(third.file->OpenCount(), 2);

  // Only the second handle moves. The third still reads the first byte, 1, while the second reads
  // the byte at index 4, which is 5.
  second.file->Seek(second.handle, 4, 0);
  uint8_t byte = 0;
  third.file->Read(third.handle, &byte, 1);
  EXPECT_EQ(byte, 1);
  second.file->Read(second.handle, &byte, 1);
  EXPECT_EQ(byte, 5);
}

TEST(MemoryFileListTest, NamesMatchIgnoringCaseAndBlanks) {
  TMemoryFileList list;
  TMemoryFileOpenResult created = list.CreateMemFile("Dir/Base.DAT");
  ASSERT_GT(created.handle, 0);
  created.file->CloseHandle(created.handle);
  EXPECT_TRUE(list.MemFileExists("  dir/base.dat "));
  const TMemoryFileOpenResult opened = list.OpenMemFile("DIR/BASE.DAT  ", false);
  // Compares the pointers, so it proves that both names lead to one object and not to equal
  // copies.
  EXPECT_EQ(opened.file, created.file);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(list.MemFileExists("Dir/Base.IDX"));
}

TEST(MemoryFileListTest, NamesWithoutABareNameAreInvalid) {
  TMemoryFileList list;
  // Each name has nothing left once directory, extension and blanks are taken away.
  for (const char* name : {"", "   ", ".DAT", "dir/.DAT", "dir\\ .IDX", "dir/"}) {
    EXPECT_EQ(list.CreateMemFile(name).handle, -kErrInvalidPath) << "'" << name << "'";
  }
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.OpenMemFile("missing.DAT", false).handle, -kErrInvalidPath);
}

TEST(MemoryFileListTest, OpeningFollowsTheSharingRules) {
  TMemoryFileList list;
  TMemoryFileOpenResult created = list.CreateMemFile("s.DAT");
  EXPECT_TRUE(created.file->Exclusive());
  EXPECT_EQ(list.OpenMemFile("s.DAT", false).handle, -kErrAccessDenied);
  EXPECT_EQ(list.CreateMemFile("s.DAT").handle, -kErrAccessDenied);
  // Ends the exclusive hold; the next open finds no handles and sets the mode to shared.
  created.file->CloseHandle(created.handle);

  const TMemoryFileOpenResult shared = list.OpenMemFile("s.DAT", false);
  ASSERT_GT(shared.handle, 0);
  EXPECT_GT(list.OpenMemFile("s.DAT", false).handle, 0);
  EXPECT_EQ(list.OpenMemFile("s.DAT", true).handle, -kErrAccessDenied);
}

TEST(MemoryFileListTest, CreatingAnExistingClosedFileEmptiesIt) {
  TMemoryFileList list;
  TMemoryFileOpenResult created = list.CreateMemFile("e.DAT");
  const uint8_t data[3] = {1, 2, 3};
  created.file->Write(created.handle, data, 3);
  created.file->CloseHandle(created.handle);
  TMemoryFileOpenResult again = list.CreateMemFile("e.dat");
  // The new name differs only in case, so the list hands back the same object, emptied, and does
  // not add a second one.
  EXPECT_EQ(again.file, created.file);
  EXPECT_EQ(again.file->Size(), 0);
  EXPECT_EQ(list.Count(), 1);
}

TEST(MemoryFileListTest, DeleteAndRenameNeedAClosedExistingFile) {
  TMemoryFileList list;
  TMemoryFileOpenResult a = list.CreateMemFile("a.DAT");
  TMemoryFileOpenResult b = list.CreateMemFile("b.DAT");
  // b is closed while a stays open, so the first refusals come from the open handle, and the later
  // refusal for "B.DAT" comes from the taken name alone.
  b.file->CloseHandle(b.handle);
  EXPECT_FALSE(list.DeleteMemFile("a.DAT"));
  EXPECT_FALSE(list.RenameMemFile("a.DAT", "c.DAT"));
  EXPECT_FALSE(list.DeleteMemFile("missing.DAT"));
  EXPECT_FALSE(list.RenameMemFile("missing.DAT", "c.DAT"));
  a.file->CloseHandle(a.handle);
  EXPECT_FALSE(list.RenameMemFile("a.DAT", "B.DAT"));  // would hide b.DAT
  EXPECT_TRUE(list.RenameMemFile("a.DAT", "A.DAT"));   // its own name in other case
  EXPECT_TRUE(list.RenameMemFile("A.DAT", "c.DAT"));
  EXPECT_FALSE(list.MemFileExists("a.DAT"));
  // The pointer from the creation still refers to the renamed file, as a rename changes the object
  // in place.
  EXPECT_EQ(a.file->Name(), "c.DAT");
  EXPECT_TRUE(list.DeleteMemFile("C.DAT"));
  EXPECT_FALSE(list.MemFileExists("c.DAT"));
  EXPECT_EQ(list.Count(), 1);
}

TEST(MemoryFileListTest, CopiesInChunksOfAnySize) {
  // Covers no data, less than a chunk, exact multiples that need a final empty read, and 200000,
  // which is three full chunks and 3395 bytes.
  for (uint32_t size : {0u, 1u, 65535u, 131070u, 200000u}) {
    SCOPED_TRACE(size);
    TMemoryFileList list;
    TMemoryFileOpenResult source = list.CreateMemFile("src.DAT");
    std::vector<uint8_t> data(size);
    // Bytes one chunk apart differ by 230 or 231 modulo 256, so a chunk repeated or put in the
    // wrong place would show.
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 251);
    source.file->Write(source.handle, data.data(), size);
    // The source handle stands at the end after the write; the copy itself moves it back to the
    // start.
    ASSERT_EQ(list.CopyMemFile(*source.file, source.handle, "dst.DAT"), 0);
    TMemoryFileOpenResult copy = list.OpenMemFile("dst.DAT", false);
    ASSERT_GT(copy.handle, 0);
    EXPECT_EQ(ReadAll(*copy.file, copy.handle), data);
    // The source's own open name cannot be the destination.
    EXPECT_EQ(list.CopyMemFile(*source.file, source.handle, "SRC.DAT"), -kErrAccessDenied);
    EXPECT_EQ(list.CopyMemFile(*source.file, source.handle, "dir/.DAT"), -kErrInvalidPath);
  }
}

}  // namespace
}  // namespace torvik
