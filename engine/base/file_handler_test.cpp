/*
 * Tests the file handler against real files in a test directory and against in-memory files. Tests
 * of the common behaviour run once for each kind, chosen by a boolean parameter; two aliases of
 * the same fixture hold the tests that make sense for one kind only. Typically a test creates a
 * file with known pattern bytes, drives one or more handlers over it, and then compares bytes,
 * positions or the engine code that CodeOf catches. Several handlers on one file stand for several
 * users, and one test forks to get a second process.
 */
#include "engine/base/file_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/handler_test_fixture.h"
#include "platform/os/os_error.h"
#include "platform/os/resident_testing.h"

namespace torvik {
namespace {

// A handler that adds an extension, as the data, index and blob files do.
class TDatHandler : public TFileHandler {
 public:
  // Names given to SetFileName and Rename pass through here, but a CopyTo destination does not;
  // the rename and copy tests rely on that difference.
  std::string BuildFileName(std::string_view name) const override {
    return std::string(name) + ".DAT";
  }
};

// False runs a test on disk and true in memory; the lambda puts the kind into the test's name, so
// a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileHandlerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

TEST_P(FileHandlerTest, CreateNewNeedsExclusiveUseAndAClosedFile) {
  auto shared = MakeHandler("c.dat");
  // No file has been created yet: the handler is refused for lacking exclusive use before any file
  // is touched.
  EXPECT_EQ(CodeOf([&] { shared->CreateNew(); }), kErrExclusiveRequired);
  EXPECT_FALSE(shared->IsOpen());

  CreateFile("c.dat", Pattern(10));
  auto handler = MakeHandler("c.dat", true);
  handler->CreateNew();  // empties the existing file
  EXPECT_TRUE(handler->IsOpen());
  EXPECT_EQ(handler->GetSize(), 0);
  // The handler is exclusive, so what stops it is being open. The refusal must not close the file
  // either.
  EXPECT_EQ(CodeOf([&] { handler->CreateNew(); }), kErrFileInUse);
  EXPECT_TRUE(handler->IsOpen());
}

TEST_P(FileHandlerTest, ShortReadsAreAllowedOnlyWhenAsked) {
  CreateFile("r.dat", Pattern(10));
  auto handler = MakeHandler("r.dat");
  handler->Open();
  uint8_t buffer[16] = {};
  EXPECT_EQ(handler->Seek(4, 0), 4);
  // From position 4 of 10 bytes only 6 are left, so a request for 16 gives 6 and leaves the
  // position at the end, where the next read gives 0.
  EXPECT_EQ(handler->Read(buffer, 16, true), 6u);
  EXPECT_EQ(buffer[0], Pattern(10)[4]);
  EXPECT_EQ(handler->Read(buffer, 16, true), 0u);
  handler->Seek(4, 0);
  // Written out instead of using CodeOf because the message, with the file's name in it, is
  // checked as well as the code.
  try {
    handler->Read(buffer, 7, false);
    FAIL() << "nothing raised";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrRead);
    EXPECT_EQ(error.Errors()[0].Message, "Error reading from data file " + Path("r.dat"));
  }
  // The refused read had already moved the position to 10, so it has to be set back before the 6
  // bytes can be read again.
  handler->Seek(4, 0);
  EXPECT_EQ(handler->Read(buffer, 6, false), 6u);
}

TEST_P(FileHandlerTest, ZeroLengthWriteTruncatesAtThePosition) {
  CreateFile("t.dat", Pattern(100));
  auto handler = MakeHandler("t.dat");
  handler->Open();
  handler->Seek(30, 0);
  // The file shrinks from 100 bytes to 30, and the position stays at 30. No buffer is needed,
  // since nothing is copied.
  handler->Write(nullptr, 0);
  EXPECT_EQ(handler->GetSize(), 30);
  const uint8_t tail[2] = {0xEE, 0xFF};
  handler->Write(tail, 2);  // GetSize left the position at the end
  handler->Close();
  std::vector<uint8_t> expected = Pattern(30);
  expected.insert(expected.end(), {0xEE, 0xFF});
  // 30 bytes of the old pattern and the 2 new ones: 32 in all, with nothing left of the part that
  // was cut off.
  EXPECT_EQ(Contents(Path("t.dat")), expected);
}

TEST_P(FileHandlerTest, SettingsChangeOnlyWhileClosed) {
  CreateFile("s.dat", {});
  auto handler = MakeHandler("s.dat");
  handler->Open();
  // These four pass the values the handler already has, which is allowed while open; the four
  // after them pass different ones and must raise.
  handler->SetFileName(Path("s.dat"));
  handler->SetExclusive(false);
  handler->SetReadOnly(false);
  handler->SetInMemory(InMemory());
  EXPECT_EQ(CodeOf([&] { handler->SetFileName(Path("other.dat")); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { handler->SetExclusive(true); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { handler->SetReadOnly(true); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { handler->SetInMemory(!InMemory()); }), kErrFileInUse);
  // Unlike the other settings, this one is ignored without an error while the file is open.
  handler->SetForceFlush(true);
  EXPECT_FALSE(handler->ForceFlush());
  EXPECT_EQ(handler->FileName(), Path("s.dat"));

  handler->Close();
  handler->SetForceFlush(true);
  handler->SetReadOnly(true);
  handler->SetFileName(Path("other"));
  EXPECT_TRUE(handler->ForceFlush());
  EXPECT_TRUE(handler->ReadOnly());
  EXPECT_EQ(handler->FileName(), Path("other"));
}

TEST_P(FileHandlerTest, OpeningAMissingFileLeavesTheHandlerClosed) {
  auto handler = MakeHandler("missing.dat");
  EXPECT_FALSE(handler->Exists());
  EXPECT_EQ(CodeOf([&] { handler->Open(); }), kErrInvalidPath);
  // A failed open must not leave the handler half open, or the next Open would return at once
  // without a file.
  EXPECT_FALSE(handler->IsOpen());
}

TEST_P(FileHandlerTest, DeleteRenameAndTheirFailures) {
  CreateFile("d.DAT", Pattern(5));
  auto handler = MakeHandler<TDatHandler>("d");
  EXPECT_EQ(handler->FileName(), Path("d.DAT"));
  handler->Open();
  EXPECT_EQ(CodeOf([&] { handler->Delete(); }), kErrFileInUse);
  EXPECT_EQ(CodeOf([&] { handler->Rename(Path("e")); }), kErrFileInUse);
  handler->Close();

  // The new name gets the extension as well, so "e" becomes "e.DAT" both on the file and in
  // FileName.
  handler->Rename(Path("e"));
  EXPECT_EQ(handler->FileName(), Path("e.DAT"));
  EXPECT_TRUE(handler->Exists());
  EXPECT_EQ(Contents(Path("e.DAT")), Pattern(5));
  handler->Delete();
  EXPECT_FALSE(handler->Exists());
  EXPECT_EQ(CodeOf([&] { handler->Delete(); }), kErrCannotDelete);
  EXPECT_EQ(CodeOf([&] { handler->Rename(Path("f")); }), kErrUnknownOsError);
  // The file is gone by now, so the rename to "f" failed, and the handler must keep its old name.
  EXPECT_EQ(handler->FileName(), Path("e.DAT"));
}

TEST_P(FileHandlerTest, CopyToCopiesTheWholeFileUnderTheExactName) {
  const std::vector<uint8_t> bytes = Pattern(200000);
  CreateFile("src.DAT", bytes);
  auto handler = MakeHandler<TDatHandler>("src");
  handler->CopyTo(Path("closed-copy"));  // not open: nothing happens
  handler->Open();
  // Moves away from the start, so the comparison below shows that the copy begins at byte 0 and
  // not at the position.
  handler->Seek(1234, 0);
  handler->CopyTo(Path("copy"));
  EXPECT_EQ(Contents(Path("copy")), bytes);
  // Looked up with a plain handler, because one that adds ".DAT" would ask for another name and
  // miss a file made by mistake.
  EXPECT_FALSE(MakeHandler("closed-copy")->Exists());
  // The source is open, so it cannot be replaced by its own copy.
  EXPECT_EQ(CodeOf([&] { handler->CopyTo(Path("src.DAT")); }), kErrAccessDenied);
  handler->Close();
  EXPECT_EQ(Contents(Path("src.DAT")), bytes);
}

TEST_P(FileHandlerTest, ByteLocksExcludeOtherHandlesWithoutWaiting) {
  CreateFile("l.dat", {});
  auto first = MakeHandler("l.dat");
  auto second = MakeHandler("l.dat");
  first->Open();
  second->Open();
  // This is 0x7FFFFFF9, far beyond the end of the empty file: a locked byte need not exist. Both
  // handlers live in one process, so the locks must belong to the handle; locks owned by the
  // process would let the second handler in.
  const uint32_t record = 0x7FFFFFFE - 5;
  EXPECT_TRUE(first->LockRegion(record, 1, true));
  EXPECT_FALSE(second->LockRegion(record, 1, true));
  // The range covers 0x7FFF0000 to 0x7FFFFFFE and so includes the locked byte. One taken byte is
  // enough to refuse all of it.
  EXPECT_FALSE(second->LockRegion(0x7FFF0000, 0xFFFF, true));  // a range over it
  EXPECT_TRUE(second->LockRegion(record - 1, 1, true));
  EXPECT_TRUE(first->LockRegion(record, 1, false));
  EXPECT_TRUE(second->LockRegion(record, 1, true));
  EXPECT_TRUE(second->LockRegion(record, 1, false));
}

TEST_P(FileHandlerTest, ExclusiveHandlersLockWithoutAnyFile) {
  auto handler = MakeHandler("never-opened.dat", true);
  EXPECT_TRUE(handler->LockRegion(0x7FFFFFFF, 1, true));
  // The same lock is granted twice, since an exclusive handler answers true without recording
  // anything.
  EXPECT_TRUE(handler->LockRegion(0x7FFFFFFF, 1, true));
  EXPECT_TRUE(handler->LockRegion(0x7FFFFFFF, 1, false));
}

TEST_P(FileHandlerTest, ExclusiveAndSharedOpensExcludeEachOther) {
  CreateFile("x.dat", {});
  auto exclusive = MakeHandler("x.dat", true);
  auto shared = MakeHandler("x.dat");
  auto other_shared = MakeHandler("x.dat");
  exclusive->Open();
  EXPECT_EQ(CodeOf([&] { shared->Open(); }), kErrAccessDenied);
  EXPECT_FALSE(shared->IsOpen());
  exclusive->Close();
  shared->Open();
  other_shared->Open();
  EXPECT_EQ(CodeOf([&] { exclusive->Open(); }), kErrAccessDenied);
  // Creating is held to the same rule as opening: while others have the file open it is refused,
  // and the handler stays closed, as the Open at the end needs.
  EXPECT_EQ(CodeOf([&] { exclusive->CreateNew(); }), kErrAccessDenied);
  shared->Close();
  other_shared->Close();
  exclusive->Open();
  EXPECT_TRUE(exclusive->IsOpen());
}

TEST_P(FileHandlerTest, OpenTwiceAndCloseAlwaysAreHarmless) {
  CreateFile("o.dat", Pattern(3));
  auto handler = MakeHandler("o.dat");
  // Closing a handler that was never opened must do no harm.
  handler->Close();
  handler->Open();
  handler->Seek(2, 0);
  handler->Open();  // already open: the position stays
  uint8_t byte = 0;
  handler->Read(&byte, 1, false);
  // Byte 2 shows that the second Open kept the position; a real reopening would have gone back to
  // 0.
  EXPECT_EQ(byte, Pattern(3)[2]);
  handler->Flush();
  handler->Close();
  handler->Close();
  EXPECT_FALSE(handler->IsOpen());
}

TEST(FileHandlerMapTest, OperatingSystemErrorsMapToEngineCodes) {
  namespace os = platform::os;
  // The engine codes stand here as plain numbers, so the test also fails when one of the constants
  // changes its value. The last two entries have no case of their own in MapOSError and fall to
  // its default.
  const std::pair<int, uint16_t> cases[] = {{os::kErrorFileNotFound, 11010},
                                            {os::kErrorPathNotFound, 11010},
                                            {os::kErrorTooManyOpenFiles, 11012},
                                            {os::kErrorAccessDenied, 11013},
                                            {os::kErrorSharingViolation, 11013},
                                            {os::kErrorNetworkAccessDenied, 11013},
                                            {os::kErrorInvalidHandle, 11014},
                                            {os::kErrorNotEnoughMemory, 11016},
                                            {os::kErrorInvalidDrive, 11023},
                                            {os::kErrorNotSameDevice, 11025},
                                            {os::kErrorOther, 11047},
                                            {1, 11047}};
  for (const auto& [os_error, code] : cases) {
    EXPECT_EQ(TFileHandler::MapOSError(os_error), code) << os_error;
  }
}

using DiskFileHandlerTest = FileHandlerTest;
// The alias gives the same fixture a second suite name, so tests under it run with the disk value
// only.
INSTANTIATE_TEST_SUITE_P(OnDisk, DiskFileHandlerTest, ::testing::Values(false));

TEST_P(DiskFileHandlerTest, ReadOnlyAttributeOpensForReadingEvenForRoot) {
  CreateFile("ro.dat", Pattern(4));
  // Root passes permission checks, so an attempt to open for writing could succeed in spite of
  // these bits. The handler has to look at the attribute itself, and the test holds whoever runs
  // it.
  ASSERT_EQ(chmod(Path("ro.dat").c_str(), 0444), 0);
  auto handler = MakeHandler("ro.dat");
  handler->SetForceFlush(true);
  handler->Open();
  EXPECT_TRUE(handler->AttrReadOnly());
  EXPECT_TRUE(handler->ReadOnly());
  uint8_t bytes[4] = {};
  EXPECT_EQ(handler->Read(bytes, 4, false), 4u);
  handler->Seek(0, 0);
  // The handle was opened for reading only, so the system refuses the write and the handler
  // reports it as a write error.
  EXPECT_EQ(CodeOf([&] { handler->Write(bytes, 4); }), kErrWrite);
  handler->Close();

  ASSERT_EQ(chmod(Path("ro.dat").c_str(), 0644), 0);
  // Opening the file with the attribute turned the handler's own setting on, and closing does not
  // turn it off again. Without this line the next open would still be read-only.
  handler->SetReadOnly(false);
  handler->Open();
  EXPECT_FALSE(handler->AttrReadOnly());
  EXPECT_FALSE(handler->ReadOnly());
}

// A disk file's position is the handler's own; seeking needs no system
// call, and the system's refusals are kept.
TEST_P(DiskFileHandlerTest, SeeksKeepTheHandlersOwnPosition) {
  CreateFile("s.dat", Pattern(50));
  auto first = MakeHandler("s.dat");
  auto second = MakeHandler("s.dat");
  first->Open();
  second->Open();
  uint8_t byte = 0;
  EXPECT_EQ(first->Seek(10, 0), 10);
  EXPECT_EQ(second->Seek(20, 0), 20);
  EXPECT_EQ(first->Read(&byte, 1, false), 1u);
  EXPECT_EQ(byte, Pattern(50)[10]);
  // The read moved the position from 10 to 11, and 5 more make 16.
  EXPECT_EQ(first->Seek(5, 1), 16);
  EXPECT_EQ(first->Seek(0, 2), 50);
  // The second handler still stands at 20, whatever the first one did with the same file.
  EXPECT_EQ(second->Read(&byte, 1, false), 1u);
  EXPECT_EQ(byte, Pattern(50)[20]);
  // The size is 50: the first two end at -1, before the start, and the last overflows 64 bits when
  // 50 is added.
  for (const auto& [offset, origin] : {std::pair<int64_t, int>{-1, 0}, {-51, 2}, {INT64_MAX, 2}}) {
    EXPECT_EQ(CodeOf([&] { first->Seek(offset, origin); }), kErrUnknownOsError)
        << offset << " from " << origin;
  }
  EXPECT_EQ(first->Seek(0, 1), 50);  // a refused seek leaves the position
}

// A file read often is read from a view of it: reads must show what another
// handler wrote, what it added, and nothing the file no longer holds, before
// the view is made and after.
TEST_P(DiskFileHandlerTest, ReadsShowOtherHandlersWritesAndCuts) {
  // With 0 the few reads of a round stay below the 32 that lead to a mapping, so they are system
  // calls; with 100 the view is in use before the writer changes anything.
  for (const int reads_first : {0, 100}) {
    SCOPED_TRACE(reads_first);
    CreateFile("h.dat", Pattern(200));
    auto reader = MakeHandler("h.dat");
    auto writer = MakeHandler("h.dat");
    reader->SetReadOnly(true);
    reader->Open();
    writer->Open();
    uint8_t head[4] = {};
    for (int i = 0; i < reads_first; ++i) {
      reader->Seek(0, 0);
      reader->Read(head, 4, false);
    }
    const uint8_t changed[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    writer->Write(changed, 4);
    reader->Seek(0, 0);
    reader->Read(head, 4, false);
    EXPECT_EQ(std::vector<uint8_t>(head, head + 4), std::vector<uint8_t>(changed, changed + 4));

    // Beyond the size seen so far: another handler's extension.
    writer->Seek(300, 0);
    // The file grows from 200 to 304 bytes. A mapped reader knows only the old size, so its read
    // at 300 is not covered and has to ask for the size again.
    writer->Write(changed, 4);
    reader->Seek(300, 0);
    reader->Read(head, 4, false);
    EXPECT_EQ(head[3], 0xD4);

    // A cut through the writer's own handle, then growth again from 0.
    for (int i = 0; i < reads_first; ++i) {
      writer->Seek(0, 0);
      writer->Read(head, 4, false);
    }
    writer->Seek(0, 0);
    writer->Write(nullptr, 0);
    writer->Seek(0, 0);
    EXPECT_EQ(writer->Read(head, 4, true), 0u);
    writer->Write(changed, 2);
    writer->Seek(0, 0);
    // Only the 2 bytes written after the cut may come back, not old ones from behind them.
    EXPECT_EQ(writer->Read(head, 4, true), 2u);
    EXPECT_EQ(head[1], 0xB2);
    reader->Close();
    writer->Close();
  }
}

// A walk through a whole file, as an export or a check makes, keeps only a
// few MiB of the file's view resident however long the file is, and the
// pages it gave back still read right.
TEST_P(DiskFileHandlerTest, AWalkThroughTheFileKeepsItsResidentSizeBounded) {
  constexpr size_t kBytes = 24 * platform::os::ReadWalks::kWindowBytes;
  constexpr uint32_t kRecord = 1000;
  const std::vector<uint8_t> bytes = Pattern(kBytes);
  CreateFile("w.dat", bytes);
  auto reader = MakeHandler("w.dat");
  reader->SetReadOnly(true);
  reader->Open();
  std::vector<uint8_t> record(kRecord);
  int64_t peak = 0;
  // Mismatches are counted and checked once after the loop, so a fault gives one failure and not
  // one for each record.
  size_t mismatches = 0;
  // Reads follow each other without a seek. A last piece shorter than a record is left out.
  for (size_t offset = 0; offset + kRecord <= kBytes; offset += kRecord) {
    ASSERT_EQ(reader->Read(record.data(), kRecord, false), kRecord);
    if (!std::equal(record.begin(), record.end(), bytes.begin() + offset)) ++mismatches;
    // True for the first record that starts in each 256 KiB: offset 0, then 263000, which is 856
    // past 262144. Measuring after every record would add thousands of queries.
    if (offset % (1u << 18) < kRecord) {
      peak = std::max(peak, platform::os::MappedResidentBytes(Path("w.dat")));
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(peak, 0);  // the walk was read through the view
  EXPECT_LE(peak, static_cast<int64_t>((platform::os::ReadWalks::kStepsBeforeRelease + 1) *
                                       platform::os::ReadWalks::kWindowBytes));
  // Goes back from the end of the walk to a place near the start of the file.
  reader->Seek(12345, 0);
  ASSERT_EQ(reader->Read(record.data(), kRecord, false), kRecord);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + 12345));
}

TEST_P(DiskFileHandlerTest, LocksExcludeAnotherProcess) {
  CreateFile("p.dat", {});
  int to_parent[2];
  int to_child[2];
  // Two pipes set the order: the child reports that it holds the lock, then keeps it until the
  // parent has tried. No step depends on timing.
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const uint32_t record = 0x7FFFFFFE - 9;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 1;
    TFileHandler handler;  // held open until the parent has tried
    try {
      handler.SetFileName(Path("p.dat"));
      handler.Open();
      if (handler.LockRegion(record, 1, true)) status = 0;
    } catch (...) {
    }
    char byte = static_cast<char>(status);
    // The child leaves through _exit on every path. Returning would run the rest of the test and
    // the fixture's clean-up a second time in the copied process.
    if (write(to_parent[1], &byte, 1) != 1) _exit(2);
    // Blocks until the parent's byte arrives; ending earlier would release the lock before the
    // parent has met it.
    if (read(to_child[0], &byte, 1) != 1) _exit(3);
    _exit(status);
  }
  char byte = 1;
  // Waits until the child has tried to lock; 0 means that it succeeded.
  ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
  EXPECT_EQ(byte, 0) << "the child could not lock";
  auto handler = MakeHandler("p.dat");
  handler->Open();
  EXPECT_FALSE(handler->LockRegion(record, 1, true));
  // The neighbouring byte is free, so the refusal above concerns the locked byte and not the file
  // as a whole.
  EXPECT_TRUE(handler->LockRegion(record + 1, 1, true));
  ASSERT_EQ(write(to_child[1], &byte, 1), 1);
  int status = -1;
  // The child must have ended before the lock is tried again, or the last attempt could still find
  // it held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(handler->LockRegion(record, 1, true));  // the child's lock went with it
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
}

using MemoryFileHandlerTest = FileHandlerTest;
INSTANTIATE_TEST_SUITE_P(InMemory, MemoryFileHandlerTest, ::testing::Values(true));

TEST_P(MemoryFileHandlerTest, InMemoryFilesBelongToTheirSession) {
  CreateFile("m.dat", Pattern(8));
  // In this suite the fixture creates the file in memory, so nothing of that name may show up on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(Path("m.dat")));
  TFileSession* default_session = GetCurrentSession();
  TFileSession* other = NewEngineSession();
  SetCurrentSession(other);
  auto handler = MakeHandler("m.dat");
  // Open searches the session that is current at that moment, and the other session has no such
  // file.
  EXPECT_EQ(CodeOf([&] { handler->Open(); }), kErrInvalidPath);
  SetCurrentSession(default_session);
  handler->Open();
  // Operations on an open handler keep using its file whichever session is
  // current.
  SetCurrentSession(other);
  // The size is right although the other session is current, because an open handler reaches its
  // file through its own pointer.
  EXPECT_EQ(handler->GetSize(), 8);
  SetCurrentSession(default_session);
  FreeEngineSession(other);
}

TEST_P(MemoryFileHandlerTest, AHandlerOutlivingItsSessionFailsSafely) {
  CreateFile("gone.dat", Pattern(8));
  auto handler = MakeHandler("gone.dat");
  handler->Open();
  // Ends the sessions and the in-memory files with them, while the handler still counts as open.
  ShutdownEngine();
  uint8_t byte = 0;
  // Raises even though short reads are allowed: a missing file is not the same as the end of one.
  EXPECT_EQ(CodeOf([&] { handler->Read(&byte, 1, true); }), kErrRead);
  EXPECT_EQ(CodeOf([&] { handler->Write(&byte, 1); }), kErrWrite);
  EXPECT_EQ(handler->Seek(0, 0), 0);
  // Exists asks for the current session and so reports the stopped engine, while a seek just gives
  // 0.
  EXPECT_EQ(CodeOf([&] { handler->Exists(); }), kErrNotInitialized);
  // Closing works without the file and is needed here: on a handler still marked open, the next
  // Open would return without raising.
  handler->Close();
  EXPECT_EQ(CodeOf([&] { handler->Open(); }), kErrNotInitialized);
  // Leaves the engine running again, as the test found it.
  InitEngine();
}

}  // namespace
}  // namespace torvik
