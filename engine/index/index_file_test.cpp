/*
 * Tests the index file at three levels: the bytes of its header and pages, two open files sharing
 * one table, and the limits of the page cache. The format tests build a file through the normal
 * interface, close it, read or overwrite raw bytes at fixed offsets and open it again to see which
 * error or checker message results. The sharing test follows the update counter from one writer to
 * the other user. The cache tests work with pins, dirty pages and the table write lock, and judge
 * the outcome by list sizes and the file's size.
 */
#include "engine/index/index_file.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "engine/base/little_endian.h"
#include "engine/index/index_test_fixture.h"

namespace torvik {
namespace {

using Block = std::array<uint8_t, kPageSize>;

// Works on the file beneath the index layer, through a plain TFileHandler, so no header check,
// page cache or scrambling comes between the test and the bytes. The index file must be closed
// first; otherwise pages or header fields still in memory would not be in what is read, or could
// later overwrite a patch.
class IndexFileFormatTest : public IndexFileTest {
 protected:
  // Reads or patches the raw bytes of the closed index file.
  Block ReadRaw(uint32_t offset) {
    // The handler needs the same storage mode as the index file under test, or it would look for
    // the table in the other kind of storage.
    TFileHandler raw;
    raw.SetInMemory(InMemory());
    raw.SetFileName(scratch_.Directory() + "/table.IDX");
    raw.Open();
    Block block{};
    raw.Seek(offset, 0);
    raw.Read(block.data(), kPageSize, true);
    return block;
  }
  // Changes just the given bytes. The update counter and all related fields stay as they were, so
  // each patch is an isolated inconsistency.
  void Patch(uint32_t offset, const std::vector<uint8_t>& bytes) {
    TFileHandler raw;
    raw.SetInMemory(InMemory());
    raw.SetFileName(scratch_.Directory() + "/table.IDX");
    raw.Open();
    raw.Seek(offset, 0);
    raw.Write(bytes.data(), uint32_t(bytes.size()));
  }
};

// No indexes are defined here, so the block shows the bare state of a new file. CreateNew leaves
// the changed flag set, which is why an unforced WriteHeader still writes and moves the counter
// from 0 to 1.
TEST_P(IndexFileFormatTest, NewFileIsOneHeaderBlock) {
  TFakeIndexHost host;
  TIndexFile& file = AddFile(host, true);
  file.CreateNew();
  EXPECT_TRUE(file.Header().Changed());
  file.WriteHeader(false);
  EXPECT_FALSE(file.Header().Changed());
  EXPECT_EQ(file.GetSize(), 4096);
  file.Close();

  const Block block = ReadRaw(0);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(&block[0]), 1u);  // counted up by the write
  EXPECT_EQ(LoadLittleEndian<uint32_t>(&block[4]), 0u);
  EXPECT_EQ(block[8], 3);
  EXPECT_EQ(LoadLittleEndian<uint32_t>(&block[9]), 4096u);
  EXPECT_EQ(block[13], 0);
  // Descriptor 31 starts at 14 + 120 * 31 = 3734. Its name is stored as a length byte followed by
  // the characters, and its key size is at byte 31 of the descriptor.
  const uint8_t* sys = &block[14 + 120 * 31];
  EXPECT_EQ(std::string(sys + 1, sys + 1 + sys[0]), "Sys Deleted");
  EXPECT_EQ(LoadLittleEndian<uint16_t>(sys + 31), 5);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(LoadLittleEndian<uint32_t>(&block[14 + 120 * i + 86]), 0u) << "root of " << i;
  }
  EXPECT_EQ(LoadLittleEndian<uint32_t>(&block[3974]), 0u);
  EXPECT_EQ(block[3978], 0);
}

// The second name has a dot only in its directory. That dot must not be taken for the start of an
// extension, so ".IDX" is appended instead.
TEST_P(IndexFileFormatTest, BuildsTheNameFromTheTableName) {
  TIndexFile file;
  EXPECT_EQ(file.BuildFileName("/data/base2.DAT"), "/data/base2.IDX");
  EXPECT_EQ(file.BuildFileName("/data.v1/base2"), "/data.v1/base2.IDX");
}

TEST_P(IndexFileFormatTest, HeaderWriteCountsAndClearsTheChangedFlag) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  const uint32_t counter = file.Header().UpdateCounter();
  file.WriteHeader(false);  // unchanged: nothing written
  EXPECT_EQ(file.Header().UpdateCounter(), counter);
  // Two increments and one decrement leave one record, the count expected after reopening. They
  // only set the flag, so the three changes cost a single write and a single step of the counter.
  file.IncRecordCount();
  file.IncRecordCount();
  file.DecRecordCount();
  EXPECT_TRUE(file.Header().Changed());
  file.WriteHeader(false);
  EXPECT_EQ(file.Header().UpdateCounter(), counter + 1);
  // Forced with nothing changed, the write still adds 1 to the counter. Writers rely on this to
  // announce page changes that left the header fields alone.
  file.WriteHeader(true);
  EXPECT_EQ(file.Header().UpdateCounter(), counter + 2);
  file.Close();
  file.Open();
  EXPECT_EQ(file.RecordCount(), 1u);
  EXPECT_EQ(file.Header().UpdateCounter(), counter + 2);
  EXPECT_FALSE(file.Header().Changed());
}

// One way to spoil a header: the bytes to put at a file offset, and the error code Open must then
// raise. The name labels the case in a failure message.
struct HeaderDamage {
  const char* name;
  uint32_t offset;
  std::vector<uint8_t> bytes;
  uint16_t code;
};

// Offsets of the primary index's descriptor fields.
constexpr uint32_t kPrimary = 14;

// Numbers are little-endian, and the patched file has no pages, so its end offset is 4096.
// RootBeyondEnd stores 0x1000 = 4096, a page boundary but not below the end, while RootNotAPage
// stores 16. EndOffsetNotAPage stores 4097. SecondaryIndexWithoutFields raises the count to 1,
// which brings the all-zero descriptor 1 into use. A key size of 21 and field number 9 can only be
// judged against the table's fields, which the header's Validate does not know.
const HeaderDamage kHeaderDamage[] = {
    {"Version", 8, {2}, kErrWrongVersion},
    {"EndOffsetNotAPage", 9, {0x01, 0x10, 0, 0}, kErrHeaderCorrupt},
    {"EndOffsetZero", 9, {0, 0, 0, 0}, kErrHeaderCorrupt},
    {"TooManySecondaryIndexes", 13, {31}, kErrHeaderCorrupt},
    {"SecondaryIndexWithoutFields", 13, {1}, kErrHeaderCorrupt},
    {"NameTooLong", kPrimary, {31}, kErrHeaderCorrupt},
    {"KeySizeNotOfTheFields", kPrimary + 31, {21, 0}, kErrHeaderCorrupt},
    {"UnknownCompression", kPrimary + 36, {4}, kErrHeaderCorrupt},
    {"TooManyFields", kPrimary + 37, {17}, kErrHeaderCorrupt},
    // Key size 0 and field count 0 agree with each other, yet such an index
    // would hold keys of no bytes.
    {"PrimaryIndexWithoutFields", kPrimary + 31, {0, 0, 0, 0, 0, 0, 0}, kErrHeaderCorrupt},
    {"FieldNumberNotOfTheTable", kPrimary + 54, {9, 0}, kErrHeaderCorrupt},
    {"RootNotAPage", kPrimary + 86, {0x10, 0, 0, 0}, kErrHeaderCorrupt},
    {"RootBeyondEnd", kPrimary + 86, {0, 0x10, 0, 0}, kErrHeaderCorrupt},
    {"FreeHeadBeyondEnd", kPrimary + 90, {0, 0x20, 0, 0}, kErrHeaderCorrupt},
    {"SysDeletedKeySize", 14 + 120 * 31 + 31, {6, 0}, kErrHeaderCorrupt},
    {"RecordCountBeyondLimit", 3974, {0xFF, 0xFF, 0xFF, 0x7F}, kErrHeaderCorrupt},
    {"NoPrimaryFlag", 3978, {2}, kErrHeaderCorrupt},
};

TEST_P(IndexFileFormatTest, DamagedHeaderIsRefusedAndLeavesTheFileClosed) {
  for (const HeaderDamage& damage : kHeaderDamage) {
    SCOPED_TRACE(damage.name);
    // Files go before hosts, because each file holds a pointer to its host.
    files_.clear();
    hosts_.clear();
    const TTestIndex index;
    CreateFile(index).Close();
    Patch(damage.offset, damage.bytes);
    TIndexFile& file = AddFile(*hosts_.back(), false);
    EXPECT_EQ(CodeOf([&] { file.Open(); }), damage.code);
    EXPECT_FALSE(file.IsOpen());
  }
}

// Covers four kinds of uninterpreted bytes: the gap after the update counter, the first byte past
// the descriptors (14 + 120 * 32 = 3854), a byte inside a descriptor and the last byte of the
// block. Descriptor 31 is always in use and is encoded anew by each header write, so its byte 94
// has to come through that as well.
TEST_P(IndexFileFormatTest, ReservedBytesAreWrittenBack) {
  const TTestIndex index;
  CreateFile(index).Close();
  Patch(4, {0xA1, 0xA2});
  Patch(3854, {0xB1});
  Patch(14 + 120 * 31 + 94, {0xC1});
  Patch(4095, {0xD1});
  TIndexFile& file = AddFile(*hosts_.back(), true);
  file.Open();
  file.WriteHeader(true);
  file.Close();
  const Block block = ReadRaw(0);
  EXPECT_EQ(block[4], 0xA1);
  EXPECT_EQ(block[5], 0xA2);
  EXPECT_EQ(block[3854], 0xB1);
  EXPECT_EQ(block[14 + 120 * 31 + 94], 0xC1);
  EXPECT_EQ(block[4095], 0xD1);
}

TEST_P(IndexFileFormatTest, DamagedPageRaises8965AndIsNotCached) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  file.InsertKey(NumberKey(index, 1).data(), 1);
  Flush(file);
  file.Close();
  Patch(4096, {7});  // page type
  file.Open();
  file.SelectIndex(0);
  EXPECT_EQ(CodeOf([&] { file.KeyExists(NumberKey(index, 1).data()); }),
            kErrIndexPageBuffersCorrupt);
  // The same call must fail again. A damaged page left in the cache would be found there the
  // second time, and the key lookup would go on with its contents.
  EXPECT_EQ(CodeOf([&] { file.KeyExists(NumberKey(index, 1).data()); }),
            kErrIndexPageBuffersCorrupt);
}

TEST_P(IndexFileFormatTest, EncryptedTableScramblesHeaderAndPages) {
  const TTestIndex index;
  hosts_.push_back(MakeHost(index));
  hosts_.back()->encrypted = true;
  TIndexFile& file = AddFile(*hosts_.back(), true);
  file.CreateNew();
  file.DefineIndexes(false, Descriptors(index));
  file.InsertKey(NumberKey(index, 42).data(), 7);
  Flush(file);
  file.Close();

  EXPECT_NE(ReadRaw(0)[8], 3);     // the version byte is scrambled
  EXPECT_NE(ReadRaw(4096)[0], 3);  // and so is the root leaf's type
  file.Open();
  EXPECT_TRUE(file.KeyExists(NumberKey(index, 42).data()));
  // The counter on disk is scrambled too. Compared without being restored first, it would differ
  // from the one in memory and look like another user's change.
  EXPECT_FALSE(file.CheckForChanges());
}

// One way to spoil a sound tree, with a piece of the text that at least one of the checker's
// messages must contain.
struct TreeDamage {
  const char* name;
  uint32_t offset;
  std::vector<uint8_t> bytes;
  const char* reported;
};

// Each case breaks one rule that the checker compares across pages. RightLink makes the first leaf
// point to 0x3000 = 12288, the root, instead of the leaf at 8192. KeyOrder raises the second key
// byte of the third entry above its successors. LeakedPage moves the end offset to 0x5000 = 20480,
// which adds a page at 16384 that nothing refers to. FreeListIntoTree makes 4096, a leaf in use,
// the head of the free list.
TEST_P(IndexFileFormatTest, CheckerReportsDamagedTrees) {
  // 158 ascending keys: leaves at 4096 and 8192, root at 12288.
  const TreeDamage cases[] = {
      {"RightLink", 4096 + 7, {0, 0x30, 0, 0}, "links right"},
      {"SubtreeCount", 12288 + 13 + 24, {80}, "subtree count"},
      {"KeyOrder", 4096 + 13 + 2 * 24 + 1, {0xFF}, "out of order"},
      {"LeakedPage", 9, {0, 0x50, 0, 0}, "belongs to no tree"},
      {"FreeListIntoTree", 14 + 90, {0, 0x10, 0, 0}, "both in"},
  };
  for (const TreeDamage& damage : cases) {
    SCOPED_TRACE(damage.name);
    files_.clear();
    hosts_.clear();
    const TTestIndex index;
    TIndexFile& file = CreateFile(index);
    for (uint32_t n = 1; n <= 158; ++n) file.InsertKey(NumberKey(index, n).data(), n);
    ASSERT_TRUE(Problems(file).empty());
    file.Close();
    // Writing the last byte of the page at 16384 makes the file 20480 bytes long, equal to the
    // patched end offset. The page then really exists, and the case tests an unreferenced page
    // rather than an end offset beyond the file.
    if (std::string(damage.name) == "LeakedPage") Patch(16384 + 4095, {0});
    Patch(damage.offset, damage.bytes);
    file.Open();
    const std::vector<std::string> problems = TIndexChecker(file).Check();
    ASSERT_FALSE(problems.empty());
    // One damaged value can lead to several messages in no order the test depends on, so any of
    // them may carry the expected text.
    bool found = false;
    for (const std::string& problem : problems) {
      found = found || problem.find(damage.reported) != std::string::npos;
    }
    EXPECT_TRUE(found) << problems.front();
  }
}

TEST_P(IndexFileFormatTest, CheckerWalksOnlyThePagesTheFileHolds) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  for (uint32_t n = 1; n <= 158; ++n) file.InsertKey(NumberKey(index, n).data(), n);
  ASSERT_TRUE(Problems(file).empty());
  file.Close();
  // The value is 0x70000000 = 1,879,048,192, a multiple of 4096 below the append limit. The header
  // check therefore accepts it, and only a comparison with the real file size shows that it is
  // wrong.
  Patch(9, {0x00, 0x00, 0x00, 0x70});  // an end offset far beyond the file
  file.Open();
  const std::vector<std::string> problems = TIndexChecker(file).Check();
  // Exactly one message: a checker that believed the end offset would also report the hundreds of
  // thousands of pages the file does not have.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("the end offset is"), std::string::npos) << problems[0];
}

TEST_P(IndexFileFormatTest, CheckerCountsTheEntryProblemsOfAPageBeyondTheFirstFew) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  for (uint32_t n = 1; n <= 158; ++n) file.InsertKey(NumberKey(index, n).data(), n);
  ASSERT_TRUE(Problems(file).empty());
  file.Close();
  // Record number 0 in the first 30 entries of the leaf at 4096 (24 bytes
  // an entry: 20 key bytes, then the record number).
  for (uint32_t entry = 0; entry < 30; ++entry) Patch(4096 + 13 + entry * 24 + 20, {0, 0, 0, 0});
  file.Open();
  const std::vector<std::string> problems = TIndexChecker(file).Check();
  // Eight entries are reported singly and the ninth message sums up the rest: 30 - 8 = 22.
  ASSERT_EQ(problems.size(), 9u);
  EXPECT_NE(problems[0].find("entry 1: record number 0"), std::string::npos) << problems[0];
  EXPECT_NE(problems[8].find("22 more entry problems"), std::string::npos) << problems[8];
}

// Appending is bounded by the file's size when the header was read, not by the end offset the
// header claims. The split must fail, and the file must stay at the header and one leaf, 8192
// bytes, instead of growing to the claimed offset.
TEST_P(IndexFileFormatTest, AnEndOffsetBeyondTheFileAppendsNoPage) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  file.InsertKey(NumberKey(index, 1).data(), 1);
  ASSERT_TRUE(Problems(file).empty());
  file.Close();
  Patch(9, {0x00, 0x00, 0x00, 0x70});  // an end offset far beyond the file
  file.Open();
  // The root leaf splits at the 158th key, which needs a new page.
  EXPECT_EQ(CodeOf([&] {
              for (uint32_t n = 2; n <= 200; ++n) file.InsertKey(NumberKey(index, n).data(), n);
            }),
            kErrIndexPageBuffersCorrupt);
  EXPECT_LE(file.GetSize(), 2 * kPageSize);
}

TEST_P(IndexFileFormatTest, AFreePageMustLieInsideTheFile) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  file.InsertKey(NumberKey(index, 1).data(), 1);
  ASSERT_TRUE(Problems(file).empty());
  file.Close();
  // The header claims pages up to far beyond the file, and the free list of
  // index 0 (descriptor at 14, head at 86 + 4 in it) starts at 16 MB, where
  // a read finds no bytes.
  Patch(9, {0x00, 0x00, 0x00, 0x70});
  // The head is 0x01000000 = 16,777,216, a page boundary below the claimed end offset, so the
  // header passes on opening. The damage only shows when a split tries to use the page.
  Patch(14 + 90, {0x00, 0x00, 0x00, 0x01});
  file.Open();
  // The root leaf splits at the 158th key, which takes the free list's head.
  EXPECT_EQ(CodeOf([&] {
              for (uint32_t n = 2; n <= 200; ++n) file.InsertKey(NumberKey(index, n).data(), n);
            }),
            kErrIndexPageBuffersCorrupt);
  // Whatever the flush makes of the pages the failed split left (the
  // overfull leaf cannot be written), nothing lands beyond the file.
  CodeOf([&] {
    file.UnpinAll();
    file.FlushPages();
  });
  EXPECT_LE(file.GetSize(), 2 * kPageSize);
}

// Runs every test of the suite twice, with the storage parameter false and then true.
INSTANTIATE_TEST_SUITE_P(Storage, IndexFileFormatTest, ::testing::Bool(), StorageName);

using IndexSharingTest = IndexFileTest;

// Two index files, each with its own host, stand for two users of one table. Both are opened
// before the further inserts, so b holds an outdated header and no pages, while a later holds
// outdated pages.
TEST_P(IndexSharingTest, TwoFilesSeeEachOthersChangesThroughTheUpdateCounter) {
  const TTestIndex index;
  TIndexFile& creator = CreateFile(index);
  creator.InsertKey(NumberKey(index, 1).data(), 1);
  Flush(creator);
  creator.Close();
  TFakeIndexHost& host_a = *hosts_.back();
  hosts_.push_back(MakeHost(index));
  TFakeIndexHost& host_b = *hosts_.back();
  TIndexFile& a = AddFile(host_a, false);
  TIndexFile& b = AddFile(host_b, false);
  a.Open();
  b.Open();

  // Each writer forces its header out after a record write, as the data
  // file layer does, so that the update counter moves.
  for (uint32_t n = 2; n <= 10; ++n) a.InsertKey(NumberKey(index, n).data(), n);
  Flush(a);
  // The header goes out after the pages, so a user who notices the new counter also finds the new
  // pages on disk.
  a.WriteHeader(true);
  host_a.EndRead();

  // b's first page read from disk takes the bracket, finds the counter moved,
  // drops its pages and starts again with the header read anew.
  EXPECT_TRUE(b.KeyExists(NumberKey(index, 5).data()));
  EXPECT_EQ(host_b.changes_seen, 1);
  EXPECT_EQ(host_b.brackets_taken, 1);
  b.InsertKey(NumberKey(index, 11).data(), 11);
  Flush(b);
  b.WriteHeader(true);
  host_b.EndRead();

  // a still holds its pages; its change check sees b's header write.
  EXPECT_TRUE(a.CheckForChanges());
  // CheckForChanges reads the header again but leaves the cached pages. Without this call a would
  // search its old leaf, which lacks key 11. Afterwards the leaf holds a's keys 1 to 10 and b's
  // key 11.
  a.DiscardPages();
  EXPECT_TRUE(a.KeyExists(NumberKey(index, 11).data()));
  EXPECT_EQ(LeafEntries(a).size(), 11u);
}

INSTANTIATE_TEST_SUITE_P(Storage, IndexSharingTest, ::testing::Bool(), StorageName);

using PageCacheTest = IndexFileTest;

// AllocatePage returns its page pinned, and nothing is unpinned here. With 31 pinned pages the
// list has no page to give up, and without the write lock it may not grow, so the 32nd request
// fails.
TEST_P(PageCacheTest, PinnedDirtyPagesWithoutTheWriteLockExhaustTheList) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  bool changed = false;
  for (int i = 0; i < 31; ++i) ASSERT_NE(file.AllocatePage(changed), nullptr);
  EXPECT_EQ(CodeOf([&] { file.AllocatePage(changed); }), kErrIndexPageBuffersCorrupt);
  EXPECT_EQ(file.PageCache().ListSize(0), 31u);
}

TEST_P(PageCacheTest, UnderTheWriteLockTheListGrowsBy64) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  hosts_.back()->write_lock_held = true;
  bool changed = false;
  // 31 + 64 = 95: the list is enlarged once by 64, and all the pages stay pinned and in memory.
  for (int i = 0; i < 95; ++i) ASSERT_NE(file.AllocatePage(changed), nullptr);
  EXPECT_EQ(file.PageCache().ListSize(0), 95u);
  EXPECT_EQ(file.PageCache().ListCapacity(0), 95u);
  EXPECT_EQ(file.GetSize(), 4096);  // nothing evicted, nothing written
  // The order matters: a flush skips pinned pages, and trimming frees only unpinned objects. After
  // both steps the list can shrink from 95 to its normal 31.
  file.UnpinAll();
  file.FlushPages();
  file.TrimCache();
  EXPECT_EQ(file.PageCache().ListSize(0), 31u);
  EXPECT_EQ(file.PageCache().ListCapacity(0), 31u);
}

TEST_P(PageCacheTest, WithoutTheWriteLockOneDirtyPageIsWrittenToMakeRoom) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  bool changed = false;
  for (int i = 0; i < 31; ++i) {
    TPage* page = file.AllocatePage(changed);
    // The type set here is what the block read back from disk is checked for below.
    page->SetType(TPageType::Leaf);
    file.UnpinPage(page);
  }
  ASSERT_NE(file.AllocatePage(changed), nullptr);
  EXPECT_EQ(file.PageCache().ListSize(0), 31u);
  // The least recently used page (the first one) went to disk.
  EXPECT_EQ(file.GetSize(), 8192);
  TPage page;
  ASSERT_TRUE(file.ReadPageBlock(4096, page, false));
  EXPECT_EQ(page.Type(), TPageType::Leaf);
}

// Five pages are appended at 4096 to 20480 and the first four are unpinned, so the flush writes
// those four and the file ends at 20480. The second flush returns false although the fifth page is
// still dirty, because its pin keeps it out.
TEST_P(PageCacheTest, FlushWritesDirtyUnpinnedPagesOnly) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  bool changed = false;
  std::vector<TPage*> pages;
  for (int i = 0; i < 5; ++i) pages.push_back(file.AllocatePage(changed));
  for (TPage* page : pages) page->SetType(TPageType::Leaf);
  for (int i = 0; i < 4; ++i) file.UnpinPage(pages[i]);
  EXPECT_TRUE(file.FlushPages());
  EXPECT_TRUE(pages[4]->Dirty());  // still pinned
  EXPECT_FALSE(pages[0]->Dirty());
  EXPECT_EQ(file.GetSize(), 4096 + 4 * 4096);
  EXPECT_FALSE(file.FlushPages());
}

// The insert gives the index a root page to fetch. Each fetch adds a pin to that same page, so the
// 65th is refused even though the page is in the cache.
TEST_P(PageCacheTest, PinCountIsLimitedTo64) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  file.InsertKey(NumberKey(index, 1).data(), 1);
  bool changed = false;
  for (int i = 0; i < 64; ++i)
    ASSERT_NE(file.FetchPage(file.CurrentRoot(), false, changed), nullptr);
  EXPECT_EQ(CodeOf([&] { file.FetchPage(file.CurrentRoot(), false, changed); }),
            kErrIndexPageBuffersCorrupt);
}

// An index without keys has an end offset of 4096. Offset 0 means no page and gives null without
// an error, 4097 is not a page boundary, and 8192 lies one page past the only place where a page
// could be appended.
TEST_P(PageCacheTest, FetchRejectsOffsetsOutsideTheFile) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  bool changed = false;
  EXPECT_EQ(file.FetchPage(0, false, changed), nullptr);
  EXPECT_EQ(CodeOf([&] { file.FetchPage(4097, false, changed); }), kErrIndexPageBuffersCorrupt);
  EXPECT_EQ(CodeOf([&] { file.FetchPage(8192, false, changed); }), kErrIndexPageBuffersCorrupt);
}

INSTANTIATE_TEST_SUITE_P(Storage, PageCacheTest, ::testing::Bool(), StorageName);

}  // namespace
}  // namespace torvik
