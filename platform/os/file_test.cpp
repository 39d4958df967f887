/*
 * Exercises the POSIX file layer against real files in a temporary directory that the fixture
 * makes before a test and removes after it. Tests reach files through an owning handle wrapper, so
 * descriptors close at scope end, and fixture helpers that use plain streams prepare and inspect
 * contents without going through the layer under test. A refused call is usually checked in two
 * steps: the failing result first, then LastOsError() before another call can replace the reason.
 * Sharing and locking are tried between handles of one process, between racing threads and across
 * a fork, because the locks belong to open file descriptions. The mapped view is checked for what
 * it serves and for how much memory it keeps resident.
 */
#include "platform/os/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "platform/os/os_error.h"
#include "platform/os/resident_testing.h"

namespace platform::os {
namespace {

// The engine's lock tokens: the data file write token and one record byte.
constexpr uint64_t kWriteToken = 0x7FFFFFFF;
// 0x7FFFFFED, which is 18 below kWriteToken, so tests can also lock the next byte without reaching
// the write token.
constexpr uint64_t kRecordByte = 0x7FFFFFFE - 17;

// Closes the handle it holds.
class Handle {
 public:
  // Takes ownership of the descriptor. An invalid one is accepted, so the result of a failed open
  // can be wrapped directly and asked for valid().
  explicit Handle(FileHandle fd = kInvalidFileHandle) : fd_(fd) {}
  Handle(Handle&& other) noexcept : fd_(std::exchange(other.fd_, kInvalidFileHandle)) {}
  // The descriptor held so far is closed before the other's is taken over. The source is left
  // invalid, so only one of the two closes it.
  Handle& operator=(Handle&& other) noexcept {
    Reset();
    fd_ = std::exchange(other.fd_, kInvalidFileHandle);
    return *this;
  }
  ~Handle() { Reset(); }
  void Reset() {
    // An invalid handle makes no call here. A test can therefore drop a refused temporary Handle
    // and still read the reason of the open in LastOsError().
    if (fd_ >= 0) {
      // A close that fails counts as a test failure, even when it happens in the destructor.
      EXPECT_TRUE(CloseFile(fd_));
    }
    fd_ = kInvalidFileHandle;
  }
  // Lends the descriptor; the Handle still owns it and will close it.
  FileHandle get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  FileHandle fd_;
};

// Options not passed keep their defaults: no write-through, random access advised. The result may
// be invalid, so callers check valid().
Handle Open(const std::string& path, FileAccess access, FileShare share) {
  FileOpenOptions options;
  options.access = access;
  options.share = share;
  return Handle(OpenExistingFile(path, options));
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
    // same string then holds the directory's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "platform_os_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing out of TearDown.
    // Handles local to the test body are already closed by now.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string MakeFile(const std::string& name, const std::string& contents = "data") const {
    // The temporary stream is flushed and closed at the end of this statement, so the contents are
    // in the file and no descriptor is left open when the path is returned.
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }

  // Reads through a separate stream that takes no sharing lock, so it works while a test holds the
  // file open. A file that cannot be opened reads as an empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string dir_;
};

TEST_F(FileTest, PositionedReadsAndWritesSizesAndCuts) {
  Handle file(CreateAlwaysFile(Path("t.dat"), {}));
  ASSERT_TRUE(file.valid()) << LastOsError();
  EXPECT_GT(file.get(), 0);  // the engine reads handle 0 as "closed"
  EXPECT_EQ(WriteFileAt(file.get(), 0, "hello world", 11), 11);
  // Overwrites one byte in the middle. The size must stay 11, which the short read below and
  // GetFileSize() confirm.
  EXPECT_EQ(WriteFileAt(file.get(), 6, "W", 1), 1);

  char buffer[32] = {};
  EXPECT_EQ(ReadFileAt(file.get(), 0, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ReadFileAt(file.get(), 5, buffer, sizeof buffer), 6);  // short at the end, no error
  EXPECT_EQ(std::string(buffer, 6), " World");
  EXPECT_EQ(ReadFileAt(file.get(), 11, buffer, sizeof buffer), 0);
  // An offset far beyond the end gives 0 just as the exact end does, not a failure.
  EXPECT_EQ(ReadFileAt(file.get(), 400, buffer, sizeof buffer), 0);

  EXPECT_EQ(GetFileSize(file.get()), 11);
  EXPECT_TRUE(SetFileSize(file.get(), 5));
  EXPECT_EQ(GetFileSize(file.get()), 5);
  EXPECT_TRUE(FlushFile(file.get()));
  file.Reset();
  EXPECT_EQ(Contents(Path("t.dat")), "hello");

  Handle reader = Open(Path("t.dat"), FileAccess::Read, FileShare::ReadWrite);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(WriteFileAt(reader.get(), 0, "x", 1), -1);
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
  // Cutting needs write access just as writing does; the reader is refused before the size can
  // change.
  EXPECT_FALSE(SetFileSize(reader.get(), 0));
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
}

// The view serves only what the file is known to hold, shows what other
// handles write, and widens as the file is known to grow.
TEST_F(FileTest, ViewServesKnownBytesAndSeesOtherHandlesWrites) {
  Handle writer(CreateAlwaysFile(Path("h.dat"), {}));
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(WriteFileAt(writer.get(), 0, "abcdef", 6), 6);
  Handle reader = Open(Path("h.dat"), FileAccess::Read, FileShare::ReadWrite);
  ASSERT_TRUE(reader.valid());

  FileView view;
  EXPECT_FALSE(view.Covers(0, 1));  // nothing before it knows the file
  view.FileHolds(reader.get(), static_cast<uint64_t>(GetFileSize(reader.get())));
  EXPECT_TRUE(view.Covers(0, 6));
  // An empty range exactly at the end is covered: 6 <= 6 and 0 <= 6 - 6.
  EXPECT_TRUE(view.Covers(6, 0));
  // Starts inside but runs over the end: only 6 - 2 = 4 bytes remain and 5 are asked for.
  EXPECT_FALSE(view.Covers(2, 5));
  // The offset test has to come first in Covers(). Without it, 6 - UINT64_MAX would wrap to 7 and
  // the one byte would seem to fit.
  EXPECT_FALSE(view.Covers(UINT64_MAX, 1));

  // Written after the mapping was made and through another handle; the view must show it without a
  // further FileHolds().
  ASSERT_EQ(WriteFileAt(writer.get(), 1, "XY", 2), 2);
  char buffer[6] = {};
  EXPECT_EQ(view.Read(0, buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "aXYdef");

  // Beyond its first mapping: the view is widened and keeps its bytes.
  const uint64_t far = (uint64_t{3} << 20) + 5;
  // The write starts at 3145733, so the file grows to 3145737 bytes with a gap of zeros after the
  // first six.
  ASSERT_EQ(WriteFileAt(writer.get(), far, "tail", 4), 4);
  // The file has grown, but the view does not look at its size by itself; it serves the new bytes
  // only after FileHolds() tells it.
  EXPECT_FALSE(view.Covers(far, 4));
  view.FileHolds(reader.get(), static_cast<uint64_t>(GetFileSize(reader.get())));
  ASSERT_TRUE(view.Covers(far, 4));
  EXPECT_EQ(view.Read(far, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  EXPECT_EQ(view.Read(0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "aXY");

  // Only the view is told of a cut here; the file keeps its size. What is served drops from
  // 3145737 bytes to 3.
  view.FileCutTo(3);
  EXPECT_TRUE(view.Covers(0, 3));
  EXPECT_FALSE(view.Covers(0, 4));
  view.FileCutTo(0);
  EXPECT_FALSE(view.Covers(0, 1));
  // Serving nothing after a cut to zero is not a failed mapping, so a later FileHolds() may raise
  // the limit again.
  EXPECT_TRUE(view.Usable());
}

// A walk through a mapped file keeps only the few windows about it
// resident, while pages that searches read all over the file stay mapped.
// The resident bytes are the system's own count for the mapping.
TEST_F(FileTest, ViewKeepsAWalkThroughTheFileFromGrowingResident) {
  constexpr uint64_t kWindows = 48;
  constexpr uint64_t kBytes = kWindows * ReadWalks::kWindowBytes;
  constexpr uint32_t kPage = 4096;
  const std::string path = Path("walk.dat");
  Handle file(CreateAlwaysFile(path, {}));
  ASSERT_TRUE(file.valid());
  // Extending gives the file its full length without writing any data; the reads below return
  // zeros.
  ASSERT_TRUE(SetFileSize(file.get(), kBytes));
  FileView view;
  view.FileHolds(file.get(), kBytes);
  ASSERT_TRUE(view.Mapped());
  // Making the mapping must not bring pages in by itself, otherwise the peak measured below would
  // not come from the walk.
  ASSERT_EQ(MappedResidentBytes(path), 0);

  char page[kPage];
  int64_t peak = 0;
  for (uint64_t offset = 0; offset < kBytes; offset += kPage) {
    ASSERT_EQ(view.Read(offset, page, kPage), kPage);
    // Samples once per window, just after its first page was read, when the windows kept from
    // before are still counted.
    if (offset % ReadWalks::kWindowBytes == 0) peak = std::max(peak, MappedResidentBytes(path));
  }
  // The loop sampled the last window only at its first page, so it is measured once more now that
  // it has been read in full.
  peak = std::max(peak, MappedResidentBytes(path));
  // The walk read every page; it keeps the windows before it is sure it is
  // a walk and the one it stands in.
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak,
            static_cast<int64_t>((ReadWalks::kStepsBeforeRelease + 1) * ReadWalks::kWindowBytes));

  // Searches: one page of every window, never two neighbours in a row.
  view.Detach();
  // Detach() dropped the mapping and with it the walk's resident pages; the view has to be told of
  // the file again before it can serve reads.
  view.FileHolds(file.get(), kBytes);
  for (int round = 0; round < 2; ++round) {
    for (uint64_t i = 0; i < kWindows; ++i) {
      // 5 and 48 share no factor, so a round visits each window once: 0, 5, 10 up to 45, then 2, 7
      // and so on. Successive windows lie 5 ahead or 43 back, which keeps the reads from looking
      // like a forward walk.
      const uint64_t window = i * 5 % kWindows;
      ASSERT_EQ(view.Read(window * ReadWalks::kWindowBytes + kPage * i, page, kPage), kPage);
    }
  }
  // At least one page for each of the 48 windows, 196608 bytes. It is a lower bound because the
  // system may map neighbouring pages along with the one touched.
  EXPECT_GE(MappedResidentBytes(path), static_cast<int64_t>(kWindows * kPage));
}

TEST_F(FileTest, MissingFilesAndPathsAreTold) {
  MakeFile("plain.dat");
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"missing.dat", kErrorFileNotFound},
      {"nodir/missing.dat", kErrorPathNotFound},
      {"plain.dat/missing.dat", kErrorPathNotFound},  // ENOTDIR
  };
  // Opening and querying the attribute must give the same reason for the same path, so callers can
  // rely on either to tell a missing file from a missing directory.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Open(Path(c.name), FileAccess::Read, FileShare::ReadWrite).valid());
    EXPECT_EQ(LastOsError(), c.error);
    bool read_only = false;
    EXPECT_FALSE(GetFileReadOnlyAttribute(Path(c.name), read_only));
    EXPECT_EQ(LastOsError(), c.error);
    EXPECT_FALSE(FileExists(Path(c.name)));
  }
  // Creation makes the file but not its directory, so a missing parent is a path error and not a
  // missing file.
  EXPECT_FALSE(Handle(CreateAlwaysFile(Path("nodir/new.dat"), {})).valid());
  EXPECT_EQ(LastOsError(), kErrorPathNotFound);
  EXPECT_TRUE(FileExists(Path("plain.dat")));
  EXPECT_FALSE(FileExists(dir_));  // a directory is no file
  EXPECT_FALSE(Open(dir_, FileAccess::Read, FileShare::ReadWrite).valid());
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
}

// One pair of opens of the same file, made in this order while the first is still held, and
// whether the second must succeed.
struct SharingCase {
  FileAccess first_access;
  FileShare first_share;
  FileAccess second_access;
  FileShare second_share;
  bool second_opens;
};

TEST_F(FileTest, ExclusiveOpenShutsOthersOutInBothOrders) {
  constexpr auto R = FileAccess::Read;
  constexpr auto RW = FileAccess::ReadWrite;
  constexpr auto Shared = FileShare::ReadWrite;
  constexpr auto Exclusive = FileShare::None;
  // Only the first two rows, where both sides share, admit the second open. In the others at least
  // one side is exclusive, and access does not matter: even two readers shut each other out.
  const SharingCase cases[] = {
      {RW, Shared, RW, Shared, true},      {R, Shared, RW, Shared, true},
      {RW, Exclusive, RW, Shared, false},  {RW, Shared, RW, Exclusive, false},
      {RW, Exclusive, R, Shared, false},   {R, Shared, RW, Exclusive, false},
      {R, Exclusive, R, Shared, false},    {R, Shared, R, Exclusive, false},
      {R, Exclusive, R, Exclusive, false}, {RW, Exclusive, R, Exclusive, false},
  };
  const std::string path = MakeFile("t.dat");
  for (const SharingCase& c : cases) {
    // c refers to the array element itself, so the pointer difference is its index in the table.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    Handle first = Open(path, c.first_access, c.first_share);
    ASSERT_TRUE(first.valid()) << LastOsError();
    Handle second = Open(path, c.second_access, c.second_share);
    EXPECT_EQ(second.valid(), c.second_opens);
    if (!c.second_opens) {
      EXPECT_EQ(LastOsError(), kErrorSharingViolation);
      first.Reset();  // closing the holder lets the refused open through
      EXPECT_TRUE(Open(path, c.second_access, c.second_share).valid());
    }
  }
}

// Two openers that exclude each other, started together over and over: both
// may be refused, never both admitted.
TEST_F(FileTest, RacingOpenersAreNeverBothAdmitted) {
  const std::string path = MakeFile("t.dat");
  const FileOpenOptions exclusive_reader{.access = FileAccess::Read, .share = FileShare::None};
  const FileOpenOptions shared_reader{.access = FileAccess::Read, .share = FileShare::ReadWrite};
  const FileOpenOptions exclusive_writer{.access = FileAccess::ReadWrite, .share = FileShare::None};
  const std::pair<FileOpenOptions, FileOpenOptions> pairs[] = {
      {exclusive_reader, shared_reader}, {exclusive_reader, exclusive_writer}};
  for (const auto& [first, second] : pairs) {
    constexpr int kRounds = 300;
    // Each round passes the barrier three times: to start both opens together, to have both
    // results stored while both handles are still open, and to have both closed before the next
    // round.
    std::barrier sync(2);
    bool admitted[2] = {};
    int both = 0;
    int any = 0;
    auto racer = [&](int me, const FileOpenOptions& options) {
      for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        const FileHandle handle = OpenExistingFile(path, options);
        admitted[me] = handle >= 0;
        // Neither thread may close before this point. If one did, the other could rightly be
        // admitted after it, and the round would be counted as a double admission.
        sync.arrive_and_wait();
        // One thread does the counting, between two barrier waits during which neither writes to
        // admitted, so the plain variables need no lock.
        if (me == 0) {
          both += admitted[0] && admitted[1];
          any += admitted[0] || admitted[1];
        }
        if (handle >= 0) CloseFile(handle);
        sync.arrive_and_wait();
      }
    };
    std::thread other(racer, 1, std::cref(second));
    racer(0, first);
    other.join();
    EXPECT_EQ(both, 0);
    // Guards against an empty success: openers that were refused every time would also give a
    // count of zero for both.
    EXPECT_GT(any, 0);
  }
}

TEST_F(FileTest, CreatingOverAnOpenFileIsRefusedAndLeavesItIntact) {
  const std::string path = MakeFile("t.dat", "keep");
  {
    Handle other = Open(path, FileAccess::Read, FileShare::ReadWrite);
    ASSERT_TRUE(other.valid());
    FileOpenOptions exclusive;
    // The creation asks for exclusive use, so the shared reader above is enough to refuse it. The
    // contents are compared while that reader is still open, to show the refusal came before the
    // emptying.
    exclusive.share = FileShare::None;
    EXPECT_FALSE(Handle(CreateAlwaysFile(path, exclusive)).valid());
    EXPECT_EQ(LastOsError(), kErrorSharingViolation);
    EXPECT_EQ(Contents(path), "keep");
  }
  Handle created(CreateAlwaysFile(path, {}));
  ASSERT_TRUE(created.valid());
  EXPECT_EQ(GetFileSize(created.get()), 0);  // emptied
}

TEST_F(FileTest, TwoHandlesOfOneProcessExcludeEachOther) {
  const std::string path = MakeFile("t.dat");
  Handle a = Open(path, FileAccess::ReadWrite, FileShare::ReadWrite);
  Handle b = Open(path, FileAccess::ReadWrite, FileShare::ReadWrite);
  ASSERT_TRUE(a.valid() && b.valid());

  ASSERT_TRUE(LockFileRange(a.get(), kRecordByte, 1, LockMode::Exclusive));
  EXPECT_FALSE(LockFileRange(b.get(), kRecordByte, 1, LockMode::Exclusive));
  EXPECT_EQ(LastOsError(), kErrorLockViolation);
  EXPECT_TRUE(
      LockFileRange(b.get(), kRecordByte + 1, 1, LockMode::Exclusive));  // the neighbour is free
  EXPECT_TRUE(UnlockFileRange(a.get(), kRecordByte, 1));
  EXPECT_TRUE(LockFileRange(b.get(), kRecordByte, 1, LockMode::Exclusive));

  // The engine's lock regions never touch the sharing tokens.
  ASSERT_TRUE(UnlockFileRange(b.get(), kRecordByte, 2));
  // Covers 0x7FFF0000 to 0x7FFFFFFE, which includes the record bytes, so b's locks had to go
  // first. A new open must still succeed, since its sharing check looks at other bytes.
  ASSERT_TRUE(LockFileRange(a.get(), 0x7FFF0000, 0xFFFF, LockMode::Exclusive));
  EXPECT_TRUE(Open(path, FileAccess::Read, FileShare::ReadWrite).valid());
}

// Read-only handles can take only shared locks, which admit each other and
// keep an exclusive one out.
TEST_F(FileTest, SharedLocksAdmitEachOtherAndKeepExclusiveOnesOut) {
  const std::string path = MakeFile("t.dat");
  Handle reader1 = Open(path, FileAccess::Read, FileShare::ReadWrite);
  Handle reader2 = Open(path, FileAccess::Read, FileShare::ReadWrite);
  Handle writer = Open(path, FileAccess::ReadWrite, FileShare::ReadWrite);
  ASSERT_TRUE(reader1.valid() && reader2.valid() && writer.valid());

  EXPECT_TRUE(LockFileRange(reader1.get(), kWriteToken, 1, LockMode::Shared));
  EXPECT_TRUE(LockFileRange(reader2.get(), kWriteToken, 1, LockMode::Shared));
  EXPECT_FALSE(LockFileRange(writer.get(), kWriteToken, 1, LockMode::Exclusive));
  EXPECT_TRUE(UnlockFileRange(reader1.get(), kWriteToken, 1));
  EXPECT_TRUE(UnlockFileRange(reader2.get(), kWriteToken, 1));
  // Both shared locks have to be gone before this can succeed; releasing just one would still keep
  // the writer out.
  EXPECT_TRUE(LockFileRange(writer.get(), kWriteToken, 1, LockMode::Exclusive));
  // Exclusion works in the other direction too: the writer's lock refuses even a shared one.
  EXPECT_FALSE(LockFileRange(reader1.get(), kWriteToken, 1, LockMode::Shared));
}

TEST_F(FileTest, LockRangesAreChecked) {
  Handle file(CreateAlwaysFile(Path("t.dat"), {}));
  ASSERT_TRUE(file.valid());
  const struct {
    uint64_t offset;
    uint64_t length;
  } refused[] = {{0, 0}, {(uint64_t{1} << 62) - 1, 2}, {~uint64_t{0}, 1}};
  // The ranges are an empty one, one that ends at 2^62 + 1, just past the limit, and one whose
  // offset plus length wraps round to 0 and would look small if the end were simply added up.
  for (const auto& r : refused) {
    EXPECT_FALSE(LockFileRange(file.get(), r.offset, r.length, LockMode::Exclusive));
    EXPECT_EQ(LastOsError(), kErrorInvalidParameter);
  }
  // The range is a valid one here, so the error must name the handle.
  EXPECT_FALSE(LockFileRange(-1, kWriteToken, 1, LockMode::Exclusive));
  EXPECT_EQ(LastOsError(), kErrorInvalidHandle);
}

// The child reports through its exit code: one bit per check that failed.
TEST_F(FileTest, LocksAndSharingHoldAgainstAnotherProcess) {
  const std::string table = MakeFile("t.dat");
  const std::string held = MakeFile("held.dat");
  Handle parent = Open(table, FileAccess::ReadWrite, FileShare::ReadWrite);
  Handle exclusive = Open(held, FileAccess::Read, FileShare::None);
  ASSERT_TRUE(parent.valid() && exclusive.valid());
  ASSERT_TRUE(LockFileRange(parent.get(), kRecordByte, 1, LockMode::Exclusive));

  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  // The child inherits the parent's descriptors, and these share the parent's open file
  // descriptions. It opens the table anew, because a lock taken through an inherited descriptor
  // would not conflict with the parent's.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    int failures = 0;
    FileOpenOptions shared;
    const FileHandle own = OpenExistingFile(table, shared);
    if (own < 0) _exit(0x40);
    if (LockFileRange(own, kRecordByte, 1, LockMode::Exclusive)) failures |= 1;
    if (OpenExistingFile(held, shared) >= 0 || LastOsError() != kErrorSharingViolation) {
      failures |= 2;
    }
    char byte = 'x';
    // Tells the parent that the checks against the held lock are done, then waits for its answer,
    // so the next attempt comes after the unlock.
    if (write(to_parent[1], &byte, 1) != 1 || read(to_child[0], &byte, 1) != 1) _exit(0x40);
    if (!LockFileRange(own, kRecordByte, 1, LockMode::Exclusive)) failures |= 4;
    // _exit ends the child at once, without unwinding into the rest of the test or running the
    // destructors of the copied Handles.
    _exit(failures);
  }
  char byte;
  ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
  // The unlock has to be explicit. The child still holds an inherited descriptor of the same open
  // file description, so closing the parent's handle alone would not free the lock.
  EXPECT_TRUE(UnlockFileRange(parent.get(), kRecordByte, 1));
  ASSERT_EQ(write(to_child[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) close(fd);
  // The exit code means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: lock not excluded, 2: exclusive open not honoured, "
                                       "4: lock not released, 0x40: child setup";
}

TEST_F(FileTest, ReadOnlyAttributeIsTheAbsenceOfWriteBits) {
  const struct {
    mode_t mode;
    bool read_only;
  } cases[] = {{0444, true}, {0400, true}, {0644, false}, {0200, false}, {0020, false}};
  // One file serves all rows, since only its mode matters. The row 0020 shows that a write bit for
  // the group alone is enough to clear the attribute.
  const std::string path = MakeFile("t.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Starts as the opposite of what is expected, so a call that reports success without setting
    // it is caught.
    bool read_only = !c.read_only;
    ASSERT_TRUE(GetFileReadOnlyAttribute(path, read_only));
    EXPECT_EQ(read_only, c.read_only);
  }
}

// Tests run as root here, where access() and open() grant writing anyway.
TEST_F(FileTest, ReadOnlyFileRefusesWritingEvenToRoot) {
  const std::string path = MakeFile("t.dat", "keep");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(Open(path, FileAccess::ReadWrite, FileShare::ReadWrite).valid());
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
  EXPECT_FALSE(Handle(CreateAlwaysFile(path, {})).valid());
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
  EXPECT_FALSE(DeleteFileAt(path));
  EXPECT_EQ(LastOsError(), kErrorAccessDenied);
  EXPECT_EQ(Contents(path), "keep");
  // Reading stays allowed, and exclusive use is granted only if the refused attempts above left no
  // hold on the file.
  EXPECT_TRUE(Open(path, FileAccess::Read, FileShare::None).valid());
}

TEST_F(FileTest, DeletesAndMovesClosedFilesOnly) {
  const std::string a = MakeFile("a.dat", "a");
  const std::string b = MakeFile("b.dat", "b");
  {
    // A shared read-only open is enough to refuse both calls. The scope ends it, so the failures
    // further down have other causes than sharing.
    Handle open = Open(a, FileAccess::Read, FileShare::ReadWrite);
    ASSERT_TRUE(open.valid());
    EXPECT_FALSE(DeleteFileAt(a));
    EXPECT_EQ(LastOsError(), kErrorSharingViolation);
    EXPECT_FALSE(MoveFileTo(a, Path("c.dat")));
    EXPECT_EQ(LastOsError(), kErrorSharingViolation);
  }
  EXPECT_FALSE(MoveFileTo(a, b));  // never replaces
  EXPECT_EQ(LastOsError(), kErrorAlreadyExists);
  EXPECT_EQ(Contents(b), "b");
  EXPECT_FALSE(MoveFileTo(Path("missing.dat"), Path("c.dat")));
  EXPECT_EQ(LastOsError(), kErrorFileNotFound);
  // The source exists and is closed, so the error comes from the target's missing directory. The
  // file stays where it was and can be moved below.
  EXPECT_FALSE(MoveFileTo(a, Path("nodir/c.dat")));
  EXPECT_EQ(LastOsError(), kErrorPathNotFound);

  EXPECT_TRUE(MoveFileTo(a, Path("c.dat")));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(Contents(Path("c.dat")), "a");
  EXPECT_TRUE(DeleteFileAt(Path("c.dat")));
  EXPECT_FALSE(FileExists(Path("c.dat")));
  EXPECT_FALSE(DeleteFileAt(Path("c.dat")));
  EXPECT_EQ(LastOsError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform::os
