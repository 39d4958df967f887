/*
 * Tests that build index trees in bulk and compare them with trees filled by single inserts. A
 * fake table gives records in shuffled order; their keys are collected, sorted and packed into
 * pages, and the result is read back through the leaf chain and put before the structure checker.
 * Further tests add, drop and rebuild indexes by name and follow where their pages go. Failing
 * operations are bracketed by a flush and a byte copy of the file, so that a refused change must
 * leave the file's bytes equal. The index files, their hosts and the scratch directory are held by
 * the fixture, and the helpers work on whichever index is selected.
 */
#include "engine/index/index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_test_fixture.h"

namespace torvik {
namespace {

using TBytes = std::vector<uint8_t>;
using TEntries = std::vector<std::pair<TKey, uint32_t>>;

// The most significant byte goes first (shifts 24, 16, 8, 0), so 256 becomes 00 00 01 00.
// Comparing such bytes from the left gives the same order as comparing the numbers, which keeps
// key order and value order alike.
void PutBigEndian(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Record images of the test table of one test index (see MakeHost): field 1
// carries the record's own key (index 0) or the record number (index 1),
// field 2 the secondary value. Values are big-endian in the first four bytes,
// the rest zero, so that the keys compress at both ends.
class TTestRecords {
 public:
  // Keeps its own copy of the index description, so the caller's may go away and one set of
  // records can be assigned over another, as the definitions fixture does.
  explicit TTestRecords(const TTestIndex& index) : index_(index) {}

  // Appends one slot; slots are numbered from 1 in the order of the calls. The value need not be
  // unique, which is how the duplicate tests provoke their error.
  void Add(uint32_t value, int32_t record_id, bool deleted = false) {
    // The field sizes are worked back from the key size, so that the key comes out at exactly that
    // size. One byte goes to the field's leading byte, and in a non-unique index four more go to
    // the record ID. With 20-byte keys the second field is 19 bytes in a unique index and 15 in a
    // non-unique one; the first is 19 bytes in a primary index and 4 otherwise.
    const uint16_t primary_size = index_.secondary ? 4 : index_.key_size - 1;
    const uint16_t secondary_size = index_.key_size - 1 - (index_.HasSuffix() ? 4 : 0);
    // The vector starts zeroed, so the field bytes behind the four of the value stay zero without
    // further work.
    TBytes record(kRecordPrefixSize + 1 + primary_size +
                  (index_.secondary ? 1 + secondary_size : 0));
    const uint32_t record_number = static_cast<uint32_t>(images_.size() + 1);
    SetRecordStatus(record, deleted ? TRecordStatus::Deleted : TRecordStatus::Live);
    SetRecordLink(record, record_number);
    SetRecordId(record, record_id);
    uint8_t* field = record.data() + kRecordPrefixSize;
    field[0] = 1;
    // For a secondary index the first field holds the record number, which differs from record to
    // record even where the value repeats. An index over both fields can therefore be unique.
    PutBigEndian(field + 1, index_.secondary ? record_number : value);
    if (index_.secondary) {
      field += 1 + primary_size;
      field[0] = 1;
      PutBigEndian(field + 1, value);
    }
    images_.push_back(std::move(record));
  }

  // Visits the slots in a fixed shuffled order, so that the builder sorts.
  TRecordSource Source() const {
    // The function captures this object by address, so the records must outlive it and must not be
    // moved while it is in use. Records added later are seen by the next visit, because the order
    // is made anew on each call.
    return [this](const TRecordVisitor& visit) {
      std::vector<size_t> order(images_.size());
      std::iota(order.begin(), order.end(), 0);
      // The generator is seeded with a constant, so repeated builds from the same records see the
      // same order. The slot keeps its own number i + 1 whatever its turn in the visit.
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
      for (size_t i : order) visit(static_cast<uint32_t>(i + 1), images_[i]);
    };
  }

  const std::vector<TBytes>& Images() const { return images_; }

 private:
  TTestIndex index_;
  std::vector<TBytes> images_;
};

// N records; in a non-unique index every value is shared by three records,
// and record IDs run against the record numbers.
TTestRecords MakeRecords(const TTestIndex& index, uint32_t count) {
  // With a count of 300, record 1 gets ID 300 and record 300 gets ID 1. Within one shared value
  // the IDs thus fall while the record numbers rise, so a sort that used the record number in
  // place of the ID would show up.
  TTestRecords records(index);
  for (uint32_t n = 1; n <= count; ++n) {
    // Integer division makes the groups: records 3, 4 and 5 share the value 1, and records 1 and 2
    // have 0. The other indexes get n * 11, so no value repeats and there are gaps between them.
    const uint32_t value = index.HasSuffix() ? n / 3 : n * 11;
    records.Add(value, static_cast<int32_t>(count + 1 - n));
  }
  return records;
}

// Joins the file fixture with the two ways of filling an index, Build and InsertOneByOne, which
// take the same records so that their results can be compared entry by entry.
class IndexBuilderFixture : public IndexFileFixture {
 protected:
  // Files on disk are needed because the damage test patches bytes through the path while the
  // index file is closed.
  bool InMemory() const override { return false; }

  // A new index file of the test index under its own name.
  TIndexFile& CreateNamed(const TTestIndex& index, const std::string& name) {
    // The host is stored before the file is made on it, because the file goes on using it. The
    // name must be set before CreateNew, and the indexes defined before one can be selected.
    hosts_.push_back(MakeHost(index));
    TIndexFile& file = AddFile(*hosts_.back(), true);
    file.SetFileName(scratch_.Directory() + "/" + name);
    file.CreateNew();
    file.DefineIndexes(false, Descriptors(index));
    file.WriteHeader(false);
    file.SelectIndex(index.IndexNumber());
    return file;
  }

  // Finds the host by the address of its file. A file that was not added through the fixture has
  // none, and the exception then ends the test instead of letting it go on with the wrong host.
  TFakeIndexHost& HostOf(const TIndexFile& file) {
    for (auto& host : hosts_) {
      if (host->file == &file) return *host;
    }
    throw std::logic_error("no host");
  }

  // The selection comes first because CurrentKeys gives the layout of the selected index. Collect
  // raises on equal keys before the builder is even constructed, so no page is touched in that
  // case.
  void Build(TIndexFile& file, uint8_t index_number, const TTestRecords& records) {
    file.SelectIndex(index_number);
    const TIndexKeys keys =
        TIndexKeys::Collect(file.CurrentKeys(), records.Source(), file.FileName());
    TIndexBuilder(file, HostOf(file)).Build(keys);
  }

  // The same entries added one by one, in record order.
  static void InsertOneByOne(TIndexFile& file, uint8_t index_number, const TTestRecords& records) {
    file.SelectIndex(index_number);
    const TKeyLayout& keys = file.CurrentKeys();
    TKey key(keys.KeySize());
    for (size_t i = 0; i < records.Images().size(); ++i) {
      const TBytes& image = records.Images()[i];
      // Deleted records have no entry in an ordinary index, whereas "Sys Deleted" takes them too.
      // This is the rule Collect follows, and without it the two trees would differ as soon as a
      // record is deleted.
      if (index_number != kSysDeletedIndex && RecordStatusByte(image) != 0) continue;
      keys.BuildKey(image, key);
      file.InsertKey(key.data(), static_cast<uint32_t>(i + 1));
    }
  }

  // Changes the current index of the file as a side effect; callers that go on with another index
  // must select it again.
  static TEntries EntriesOf(TIndexFile& file, uint8_t index_number) {
    file.SelectIndex(index_number);
    return LeafEntries(file);
  }

  // The leaves of the current index, left to right.
  static std::vector<uint32_t> LeafOffsets(TIndexFile& file) {
    // Goes down through the first pointer of each internal page to the leftmost leaf and then
    // follows the right links. An index without a root gives an empty list, since the first fetch
    // then yields no page. The result depends on the links, not on the internal pages beyond the
    // first of each level.
    std::vector<uint32_t> leaves;
    bool changed = false;
    TPage* page = file.FetchPage(file.CurrentRoot(), false, changed);
    while (page != nullptr && !page->IsLeaf()) {
      // The child's offset is read while the page is still pinned; once unpinned, the page may be
      // evicted and its content replaced. The right link below is handled the same way.
      const uint32_t child = page->Pointer(1);
      file.UnpinPage(page);
      page = file.FetchPage(child, false, changed);
    }
    while (page != nullptr) {
      leaves.push_back(page->Offset());
      const uint32_t next = page->RightSibling();
      file.UnpinPage(page);
      page = file.FetchPage(next, false, changed);
    }
    return leaves;
  }

  // Reads the whole file as it stands, so changes still held in cached pages are not seen. Callers
  // comparing two states flush before each reading.
  static TBytes FileBytes(TIndexFile& file) {
    TBytes bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, 0);
    file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    return bytes;
  }

  // Overwrites bytes in place without truncating the file, which is why the stream is opened for
  // both reading and writing. The index file should be closed meanwhile, or its cached pages would
  // hide the change.
  static void Patch(const std::string& path, uint32_t offset, const TBytes& bytes) {
    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Runs the operation and hands back the engine error it raised, so that code and message can be
  // checked afterwards. If nothing is raised the test is marked failed and an error with code 0 is
  // returned, which lets a loop over cases carry on. Exceptions of other types pass through.
  template <typename Operation>
  static ETorvikEngineError Raised(Operation operation) {
    try {
      operation();
    } catch (const ETorvikEngineError& error) {
      return error;
    }
    ADD_FAILURE() << "no engine error raised";
    return ETorvikEngineError(0);
  }
};

// Builder against one-by-one inserts.

enum class IndexKind { Primary, Unique, NonUnique };

// One combination for the parameterised test. A count of 157 just fills one uncompressed leaf and
// 158 forces a second leaf and thereby a root internal page.
struct BuildCase {
  TPageCompression compression;
  IndexKind kind;
  // 0, 1, a mode-0 leaf's capacity, one more, or many.
  uint32_t count;
  bool descending = false;
};

// Everything but the primary kind is secondary, and the non-unique kind alone carries the record
// ID in its keys. The key size is fixed at 20 because the expected leaf counts are worked out from
// it.
TTestIndex IndexOf(const BuildCase& c) {
  TTestIndex index;
  index.key_size = 20;  // mode-0 leaves hold 157 entries, internal pages 136
  index.compression = c.compression;
  index.secondary = c.kind != IndexKind::Primary;
  index.unique = c.kind != IndexKind::NonUnique;
  index.descending = c.descending;
  return index;
}

// Each of the four modes gets three kinds with five counts and one descending case, so 4 x (15 +
// 1) = 64 cases.
std::vector<BuildCase> BuildCases() {
  std::vector<BuildCase> cases;
  for (const auto mode : {TPageCompression::None, TPageCompression::Prefix,
                          TPageCompression::Trailing, TPageCompression::PrefixTrailing}) {
    for (const auto kind : {IndexKind::Primary, IndexKind::Unique, IndexKind::NonUnique}) {
      for (const uint32_t count : {0u, 1u, 157u, 158u, 5000u}) cases.push_back({mode, kind, count});
    }
    cases.push_back({mode, IndexKind::NonUnique, 5000, true});
  }
  return cases;
}

// The test framework needs names that are unique and made of letters, digits and underscores. The
// Descending ending separates the two non-unique cases of 5000 records in one mode, as in
// Mode3NonUnique5000Descending. The array must keep the order of IndexKind, whose value is the
// subscript.
std::string BuildCaseName(const ::testing::TestParamInfo<BuildCase>& info) {
  const char* kinds[] = {"Primary", "Unique", "NonUnique"};
  return "Mode" + std::to_string(static_cast<int>(info.param.compression)) +
         kinds[static_cast<int>(info.param.kind)] + std::to_string(info.param.count) +
         (info.param.descending ? "Descending" : "");
}

class IndexBuildTest : public IndexBuilderFixture,
                       public ::testing::WithParamInterface<BuildCase> {};

// Fills one file by the builder and one by inserts and expects equal entries, then looks at the
// shape of the built tree, where the two may differ: inserts are free to leave pages partly empty,
// the builder is not.
TEST_P(IndexBuildTest, TreeHoldsWhatInsertsGiveFullyPackedAndSound) {
  const BuildCase& c = GetParam();
  const TTestIndex index = IndexOf(c);
  const TTestRecords records = MakeRecords(index, c.count);
  TIndexFile& built = CreateNamed(index, "built.DAT");
  TIndexFile& inserted = CreateNamed(index, "inserted.DAT");
  Build(built, index.IndexNumber(), records);
  InsertOneByOne(inserted, index.IndexNumber(), records);

  const TEntries entries = EntriesOf(built, index.IndexNumber());
  EXPECT_EQ(entries.size(), c.count);
  EXPECT_EQ(entries, EntriesOf(inserted, index.IndexNumber()));
  EXPECT_EQ(Problems(built), std::vector<std::string>{});

  // CurrentRoot and LeafOffsets below work on the current index, so the index under test is
  // selected again after the checker has run.
  built.SelectIndex(index.IndexNumber());
  // Without entries no page may be taken: the root stays 0 and the end offset keeps the value it
  // has in a file with no index pages.
  if (c.count == 0) {
    EXPECT_EQ(built.CurrentRoot(), 0u);
    EXPECT_EQ(built.Header().EndOffset(), kPageSize);
    return;
  }
  const std::vector<uint32_t> leaves = LeafOffsets(built);
  bool changed = false;
  TPage* root = built.FetchPage(built.CurrentRoot(), false, changed);
  EXPECT_EQ(root->Type(), leaves.size() == 1 ? TPageType::RootLeaf : TPageType::RootInternal);
  built.UnpinPage(root);
  if (c.compression == TPageCompression::None) {
    // Rounds up to whole leaves: 157 entries give 313 / 157 = 1 leaf, 158 give 2 and 5000 give 32.
    // Compressed leaves hold a number that depends on their keys, so they are checked by trial
    // instead.
    EXPECT_EQ(leaves.size(), (c.count + 156) / 157);
    return;
  }
  // Every compressed leaf but the last is full: the first entry of the next
  // leaf would not fit behind its last.
  for (size_t i = 0; i + 1 < leaves.size(); ++i) {
    // The trial is made on a separate page of the same format, so the pinned leaf stays unchanged.
    // The leaf's own entries must fit first; if they did not, the overflow after one more entry
    // would prove nothing. The last leaf has no successor and may be partly empty.
    TPage* leaf = built.FetchPage(leaves[i], false, changed);
    TPage* next = built.FetchPage(leaves[i + 1], false, changed);
    TPage probe;
    probe.Reset(leaf->Format());
    probe.SetType(TPageType::Leaf);
    probe.AppendEntriesFrom(*leaf, 1, leaf->EntryCount());
    EXPECT_FALSE(probe.Overflows());
    probe.AppendEntriesFrom(*next, 1, 1);
    EXPECT_TRUE(probe.Overflows()) << "leaf " << i << " could take one more entry";
    built.UnpinPage(leaf);
    built.UnpinPage(next);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexBuildTest, ::testing::ValuesIn(BuildCases()), BuildCaseName);

using IndexBuilderTest = IndexBuilderFixture;

// Three levels are needed to see counts summed over more than one step: a root entry must total
// the entries of all leaves below its child, not the number of child pages.
TEST_F(IndexBuilderTest, LevelsAreChainedAndCountsExactAcrossThreeLevels) {
  // 157 entries per leaf and 136 per internal page: 25000 entries take 160
  // leaves, two internal pages and a root.
  const TTestIndex index;
  TIndexFile& file = CreateNamed(index, "deep.DAT");
  Build(file, 0, MakeRecords(index, 25000));
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  // 159 full leaves hold 24963 entries and the last one the remaining 37.
  EXPECT_EQ(LeafOffsets(file).size(), 160u);
  bool changed = false;
  TPage* root = file.FetchPage(file.CurrentRoot(), false, changed);
  ASSERT_EQ(root->EntryCount(), 2);
  // The first internal page is full with 136 leaves of 157 entries, 21352 in all. The second has
  // the other 24 leaves with 3648 entries.
  EXPECT_EQ(root->SubtreeCount(1), 136u * 157u);
  EXPECT_EQ(root->SubtreeCount(2), 25000u - 136u * 157u);
  file.UnpinPage(root);
  // The leading 1 is the end offset of a file without index pages, as in the case of no entries;
  // then come 160 leaves, two internal pages and the root. A page allocated and left unused would
  // make the sum larger.
  EXPECT_EQ(file.Header().EndOffset(), kPageSize * (1 + 160 + 2 + 1));
}

TEST_F(IndexBuilderTest, PagesComeFromTheFreeListBeforeTheFileGrows) {
  const TTestIndex index;
  TIndexFile& file = CreateNamed(index, "reuse.DAT");
  // 400 inserts and deletes leave the index empty with its pages free.
  const TTestRecords records = MakeRecords(index, 400);
  InsertOneByOne(file, 0, records);
  const uint32_t end_offset = file.Header().EndOffset();
  // The keys are copied out before the first deletion, because deleting changes the very pages
  // that LeafEntries walks.
  for (const TKey& key : [&] {
         std::vector<TKey> keys;
         for (const auto& entry : LeafEntries(file)) keys.push_back(entry.first);
         return keys;
       }()) {
    file.DeleteKey(key.data());
  }
  // Both conditions must hold for the test to mean anything: the builder needs an index without a
  // root, and there must be free pages for it to take.
  ASSERT_EQ(file.CurrentRoot(), 0u);
  ASSERT_NE(file.Header().Descriptor(0).free_list_head, 0u);

  Build(file, 0, records);
  // The packed tree needs no more pages than the inserts had used, so an unchanged end offset
  // shows that nothing was appended.
  EXPECT_EQ(file.Header().EndOffset(), end_offset);
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  EXPECT_EQ(EntriesOf(file, 0).size(), 400u);
}

// Every fourth of 600 records is deleted, which makes 450 live and 150 deleted slots. The key
// begins with the status byte, so positions 0 to 449 are live and position 450 is the first
// deleted one.
TEST_F(IndexBuilderTest, SysDeletedHasAnEntryForEverySlot) {
  const TTestIndex index;
  TTestRecords records(index);
  for (uint32_t n = 1; n <= 600; ++n) records.Add(n, static_cast<int32_t>(n), n % 4 == 0);
  TIndexFile& built = CreateNamed(index, "slots.DAT");
  TIndexFile& inserted = CreateNamed(index, "slots2.DAT");
  Build(built, kSysDeletedIndex, records);
  InsertOneByOne(inserted, kSysDeletedIndex, records);
  const TEntries entries = EntriesOf(built, kSysDeletedIndex);
  ASSERT_EQ(entries.size(), 600u);
  EXPECT_EQ(entries, EntriesOf(inserted, kSysDeletedIndex));
  // Live slots (status 0) come first.
  EXPECT_EQ(entries[449].first[0], 0);
  EXPECT_EQ(entries[450].first[0], 1);
  EXPECT_EQ(Problems(built), std::vector<std::string>{});
}

// The file is set up by hand here because the host must be marked encrypted before CreateNew,
// ahead of the first header write. The entries are taken once before closing and compared after
// reopening, so both the header and the pages must survive the round trip.
TEST_F(IndexBuilderTest, EncryptedFileIsBuiltScrambledAndReadsBack) {
  const TTestIndex index;
  hosts_.push_back(MakeHost(index));
  hosts_.back()->encrypted = true;
  TIndexFile& file = AddFile(*hosts_.back(), true);
  file.CreateNew();
  file.DefineIndexes(false, Descriptors(index));
  file.WriteHeader(false);
  const TTestRecords records = MakeRecords(index, 1000);
  Build(file, 0, records);
  const TEntries entries = EntriesOf(file, 0);
  file.Close();
  file.Open();
  EXPECT_EQ(EntriesOf(file, 0), entries);
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
}

// Tries both routes to the error, Collect alone and a rebuild by name. The rebuild matters more:
// it has an existing tree to replace and must find the duplicate before giving up any of that
// tree's pages.
TEST_F(IndexBuilderTest, EqualKeysRaise9729NamingTheIndexAndLeaveTheFileAsItWas) {
  struct DuplicateCase {
    const char* name;
    TTestIndex index;
    // Two records alike in value and record ID, else one that repeats the
    // value of another.
    bool same_record_id;
  };
  const DuplicateCase cases[] = {
      {"Primary", TTestIndex{}, false},
      {"UniqueSecondary", TTestIndex{20, TPageCompression::Prefix, true, true, false}, false},
      {"NonUniqueSameRecordId", TTestIndex{20, TPageCompression::None, true, false, false}, true},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIndexFile& file = CreateNamed(c.index, std::string(c.name) + ".DAT");
    TTestRecords records = MakeRecords(c.index, 300);
    Build(file, c.index.IndexNumber(), records);
    Flush(file);
    const TBytes before = FileBytes(file);
    if (c.same_record_id) {
      // In a non-unique index a shared value is allowed, so the two records must also share the
      // ID. Records 15 to 17 have the value 5 as well, but with IDs 286, 285 and 284, so the clash
      // is between the two added records.
      records.Add(5, 1);
      records.Add(5, 1);
    } else {
      // The value 77 is taken by record 7, while ID 900 is outside the 1 to 300 in use. The equal
      // value is thus the sole cause of the error.
      records.Add(7 * 11, 900);  // the value of record 7
    }

    file.SelectIndex(c.index.IndexNumber());
    const ETorvikEngineError error =
        Raised([&] { TIndexKeys::Collect(file.CurrentKeys(), records.Source(), file.FileName()); });
    EXPECT_EQ(error.Code(), kErrDuplicateKey);
    EXPECT_EQ(error.Errors()[0].Message, "Duplicate key found in index " +
                                             std::string(c.index.secondary ? "I2" : "Primary") +
                                             " of data file " + file.FileName());

    TIndexDefinitions definitions(file, HostOf(file));
    EXPECT_EQ(Raised([&] {
                // The primary index goes by the name "Primary" here, and "i2" finds the index
                // named I2, so names are matched without regard to case.
                definitions.RebuildIndex(c.index.secondary ? "i2" : "Primary", records.Source());
              }).Code(),
              kErrDuplicateKey);
    Flush(file);
    EXPECT_EQ(FileBytes(file), before);
  }
}

// Adding, dropping and rebuilding.

class IndexDefinitionsTest : public IndexBuilderFixture {
 protected:
  // The table of the non-unique secondary test index (fields 1 and 2) with
  // a BLOB field, a calculated field and a long string field after them.
  void SetUp() override {
    IndexBuilderFixture::SetUp();
    CreateTable();
  }

  // The table's index file with the primary index and index 1 built; the
  // same file every time.
  void CreateTable() {
    // Fixed records and a fixed visiting order give the same pages at the same offsets on every
    // call. The damage test relies on this when it applies offsets taken from an earlier copy.
    index_ = TTestIndex{20, TPageCompression::PrefixTrailing, true, false, false};
    records_ = MakeRecords(index_, 2000);
    file_ = &CreateNamed(index_, "table.DAT");
    TFakeIndexHost& host = HostOf(*file_);
    // The last argument is the field's offset, and each stored field starts one leading byte plus
    // its data size after the one before: 39 + 1 + 4 = 44, then 44 + 1 + 251 = 296. The record
    // images end after field 2, so fields 3 to 6 may appear only in definitions that are refused
    // or merely checked, not in an index that is built.
    TFieldDescriptor blob = BytesField(3, 0, 39);
    blob.type_code = eftBlob;
    blob.data_size = 4;
    TFieldDescriptor calculated = BytesField(4, 4, 0);
    calculated.expression = "F1";
    TFieldDescriptor text = BytesField(5, 250, 44);
    text.type_code = eftString;
    text.data_size = 251;
    host.fields.push_back(blob);
    host.fields.push_back(calculated);
    host.fields.push_back(text);
    host.fields.push_back(BytesField(6, 27, 296));
    definitions_.emplace(*file_, host);
    // The primary index is built first, so its pages come before those of index 1 in the file.
    Build(*file_, 0, records_);
    Build(*file_, 1, records_);
  }

  static TIndexDescriptor Definition(const std::string& name, std::vector<uint16_t> fields,
                                     bool unique = false) {
    TIndexDescriptor definition;
    definition.name = name;
    definition.unique = unique;
    definition.compression = 1;
    definition.field_count = static_cast<uint8_t>(fields.size());
    // The count keeps the full number of fields, while the copy stops at the size of the array. A
    // definition with 17 fields can thus be handed to the check without writing past the end.
    for (size_t i = 0; i < fields.size() && i < kMaxIndexFields; ++i) {
      definition.field_numbers[i] = fields[i];
    }
    return definition;
  }

  std::string Text(const std::string& middle) const { return middle + file_->FileName(); }

  // A new index file of the host's table that holds no index yet.
  TIndexFile& CreateWithoutIndexes(TFakeIndexHost& host) {
    TIndexFile& file = AddFile(host, true);
    file.SetFileName(scratch_.Directory() + "/natural.DAT");
    file.CreateNew();
    // The single empty descriptor holds the place of the missing primary index, so the first
    // secondary index added is still number 1.
    file.DefineIndexes(true, std::vector<TIndexDescriptor>(1));
    file.WriteHeader(false);
    return file;
  }

  TTestIndex index_;
  // Starts as an empty set of records, since the class has no default constructor; CreateTable
  // assigns the real ones.
  TTestRecords records_{TTestIndex{}};
  TIndexFile* file_ = nullptr;
  // Optional because it can be made only when the file and its host exist, and must be given up
  // before they are destroyed.
  std::optional<TIndexDefinitions> definitions_;
};

TEST_F(IndexDefinitionsTest, AddBuildsTheNextSecondaryIndexOverTheRecords) {
  // Values in field 2 repeat in groups of three, but field 1 holds the record number, so the two
  // together make unique keys and the index can be built as unique.
  definitions_->AddIndex(false, Definition("ByValue", {2, 1}, true), records_.Source());
  ASSERT_EQ(file_->SecondaryIndexCount(), 2);
  const TIndexDescriptor& added = file_->Header().Descriptor(2);
  EXPECT_EQ(added.name, "ByValue");
  // Field 2 takes 15 bytes and field 1 takes 4, each with its leading byte: 16 + 5 = 21.
  EXPECT_EQ(added.key_size, 16 + 5);  // no record ID suffix: the index is unique
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});

  TIndexFile& reference = CreateNamed(index_, "reference.DAT");
  std::vector<TIndexDescriptor> descriptors = {file_->Header().Descriptor(0),
                                               file_->Header().Descriptor(1), added};
  // The copied descriptors name root pages of the other file. They are set to 0 so that the
  // reference file starts with empty trees and grows its own.
  for (TIndexDescriptor& descriptor : descriptors) descriptor.root_page = 0;
  reference.DefineIndexes(false, descriptors);
  InsertOneByOne(reference, 2, records_);
  EXPECT_EQ(EntriesOf(*file_, 2), EntriesOf(reference, 2));
}

// Each definition breaks one rule, and the file must stay byte for byte the same over the whole
// series. An empty text means that the code alone is compared.
TEST_F(IndexDefinitionsTest, DefinitionErrorsRaiseTheirMessagesAndChangeNothing) {
  struct ErrorCase {
    const char* name;
    bool primary;
    TIndexDescriptor definition;
    uint16_t code;
    std::string text;
  };
  const std::string file_name = file_->FileName();
  TIndexDescriptor bad_mode = Definition("Mode", {2});
  // The modes run from 0 to 3, so 4 is the first value out of range; it is reported with the same
  // code as a key that is too long.
  bad_mode.compression = 4;
  const ErrorCase cases[] = {
      {"PrimaryExists", true, Definition("", {1}), kErrPrimaryIndexExists,
       "A primary index is already defined for data file " + file_name +
           " and cannot be added again"},
      {"NoFields", false, Definition("None", {}), kErrIndexLimits,
       "Maximum or minimum limits on number of indexes or fields in an index exceeded in data "
       "file " +
           file_name},
      {"SeventeenFields", false, Definition("Many", std::vector<uint16_t>(17, 1)), kErrIndexLimits,
       ""},
      {"NoName", false, Definition("", {2}), kErrSecondaryIndexNameMissing,
       "The secondary index name is missing or not specified for data file " + file_name},
      {"LongName", false, Definition(std::string(31, 'n'), {2}), kErrInvalidIndexName,
       "Invalid secondary index name " + std::string(31, 'n') + " specified for data file " +
           file_name},
      {"NameInOtherCase", false, Definition("i2", {1}), kErrIndexExists,
       "The secondary index i2 already exists for data file " + file_name},
      {"SysDeletedName", false, Definition("SYS DELETED", {1}), kErrIndexExists, ""},
      {"PrimaryName", false, Definition("primary", {1}), kErrIndexExists, ""},
      {"FieldZero", false, Definition("Zero", {0}), kErrInvalidIndexField,
       "Invalid field number 0 specified in index Zero for data file " + file_name},
      {"FieldBeyond", false, Definition("Beyond", {2, 7}), kErrInvalidIndexField, ""},
      {"BlobField", false, Definition("Blob", {3}), kErrInvalidIndexFieldType,
       "Invalid field type specified for index Blob in data file " + file_name},
      {"CalculatedField", false, Definition("Calc", {1, 4}), kErrInvalidIndexFieldType, ""},
      // Four long strings (4 x 252) and 28 bytes, with the record ID: 1040.
      {"KeyTooLong", false, Definition("Long", {5, 5, 5, 5, 6}), kErrInvalidKeySize,
       "Invalid key size specified in index Long for data file " + file_name},
      {"CompressionMode", false, bad_mode, kErrInvalidKeySize, ""},
  };
  Flush(*file_);
  const TBytes before = FileBytes(*file_);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ETorvikEngineError error =
        Raised([&] { definitions_->AddIndex(c.primary, c.definition, records_.Source()); });
    EXPECT_EQ(error.Code(), c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(error.Errors()[0].Message, c.text);
    }
  }
  // Without the record ID the same key takes 1036 bytes, which is allowed.
  EXPECT_EQ(CheckNewIndexDefinition(*file_, HostOf(*file_).fields, false,
                                    Definition("Widest", {5, 5, 5, 5, 6}, true))
                .key_size,
            1036);
  Flush(*file_);
  EXPECT_EQ(FileBytes(*file_), before);
}

// The table starts with one secondary index and the loop adds 29, numbered 2 to 30. The next
// number, 31, belongs to "Sys Deleted", so there is no place for another.
TEST_F(IndexDefinitionsTest, TheThirtyFirstSecondaryIndexIsRefused) {
  for (int i = 2; i <= 30; ++i) {
    definitions_->AddIndex(false, Definition("X" + std::to_string(i), {1}), records_.Source());
  }
  EXPECT_EQ(file_->SecondaryIndexCount(), 30);
  EXPECT_EQ(Raised([&] {
              definitions_->AddIndex(false, Definition("X31", {1}), records_.Source());
            }).Code(),
            kErrIndexLimits);
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});
}

// The primary index is protected under both its general name and its own name I1. "Sys Deleted"
// can be rebuilt but not dropped, and is answered like an unknown name.
TEST_F(IndexDefinitionsTest, DropAndRebuildErrors) {
  struct ErrorCase {
    const char* name;
    bool drop;
    std::string index_name;
    uint16_t code;
    std::string text;
  };
  const std::string file_name = file_->FileName();
  const ErrorCase cases[] = {
      {"DropPrimary", true, "Primary", kErrPrimaryIndexRequired,
       "The primary index cannot be removed from data file " + file_name},
      {"DropPrimaryByOwnName", true, "I1", kErrPrimaryIndexRequired, ""},
      {"DropUnknown", true, "Nope", kErrInvalidIndexName,
       "Invalid secondary index name Nope specified for data file " + file_name},
      {"DropSysDeleted", true, "Sys Deleted", kErrInvalidIndexName, ""},
      {"RebuildUnknown", false, "Nope", kErrInvalidIndexName, ""},
  };
  Flush(*file_);
  const TBytes before = FileBytes(*file_);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ETorvikEngineError error = Raised([&] {
      if (c.drop) {
        definitions_->DropIndex(c.index_name);
      } else {
        definitions_->RebuildIndex(c.index_name, records_.Source());
      }
    });
    EXPECT_EQ(error.Code(), c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(error.Errors()[0].Message, c.text);
    }
  }
  Flush(*file_);
  EXPECT_EQ(FileBytes(*file_), before);
}

// The mode is changed between closing and opening, so that the file is really opened as shared.
// The names and records are valid, which leaves the missing exclusive access as the reason for the
// refusal.
TEST_F(IndexDefinitionsTest, ChangesNeedTheFileOpenedExclusively) {
  file_->Close();
  file_->SetExclusive(false);
  file_->Open();
  EXPECT_EQ(Raised([&] { definitions_->DropIndex("I2"); }).Code(), kErrExclusiveRequired);
  EXPECT_EQ(Raised([&] { definitions_->RebuildIndex("I2", records_.Source()); }).Code(),
            kErrExclusiveRequired);
}

// I2, Third and Fourth are numbers 1, 2 and 3. After the drop Fourth must answer as number 2 with
// the entries it had as number 3, and the pages of Third must be on the free list of "Sys Deleted"
// instead of being lost.
TEST_F(IndexDefinitionsTest, DropMovesLaterIndexesDownAndKeepsEveryPage) {
  definitions_->AddIndex(false, Definition("Third", {2, 1}, true), records_.Source());
  definitions_->AddIndex(false, Definition("Fourth", {1}, false), records_.Source());
  const TEntries fourth = EntriesOf(*file_, 3);
  const uint32_t end_offset = file_->Header().EndOffset();

  definitions_->DropIndex("third");
  ASSERT_EQ(file_->SecondaryIndexCount(), 2);
  EXPECT_EQ(file_->Header().Descriptor(2).name, "Fourth");
  EXPECT_EQ(EntriesOf(*file_, 2), fourth);
  EXPECT_EQ(file_->Header().EndOffset(), end_offset);
  EXPECT_NE(file_->Header().Descriptor(kSysDeletedIndex).free_list_head, 0u);
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});

  // The same holds after the file is opened again, and the name is free.
  file_->Close();
  file_->Open();
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});
  definitions_->AddIndex(false, Definition("Third", {2}), records_.Source());
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});
}

// The old tree's pages have to be released before the new one is written; otherwise the rebuild
// would append a second set and the end offset would grow.
TEST_F(IndexDefinitionsTest, RebuildReusesTheIndexPages) {
  const TEntries entries = EntriesOf(*file_, 1);
  Flush(*file_);
  const uint32_t end_offset = file_->Header().EndOffset();
  definitions_->RebuildIndex("I2", records_.Source());
  EXPECT_EQ(EntriesOf(*file_, 1), entries);
  EXPECT_EQ(file_->Header().EndOffset(), end_offset);
  EXPECT_EQ(Problems(*file_), std::vector<std::string>{});
}

TEST_F(IndexDefinitionsTest, RebuildMakesADamagedIndexSound) {
  // Index 1 of 2000 entries in mode 3; its leaves and root lie after the
  // primary index's pages.
  const TEntries entries = EntriesOf(*file_, 1);
  Flush(*file_);
  file_->SelectIndex(1);
  const uint32_t root = file_->CurrentRoot();
  const std::vector<uint32_t> leaves = LeafOffsets(*file_);
  // The damage list uses leaves[2], so at least three leaves must exist before it is set up.
  ASSERT_GE(leaves.size(), 3u);
  const uint32_t end_offset = file_->Header().EndOffset();
  // A copy is needed, because the file object that holds the name is destroyed when the table is
  // made anew in the loop.
  const std::string path = file_->FileName();
  struct Damage {
    const char* name;
    uint32_t offset;
    TBytes bytes;
  };
  TBytes end_bytes(4);
  // An end offset one page further on makes the header count a page that belongs to no tree and no
  // free list.
  StoreLittleEndian<uint32_t>(end_bytes.data(), end_offset + kPageSize);
  const Damage damages[] = {
      {"SubtreeCount", root + 13 + 20 + 4, {0x55}},
      {"RightLink", leaves[0] + 7, {0, 0, 0, 0}},
      {"LeftLink", leaves[2] + 3, {0, 0x10, 0, 0}},
      {"LeakedPage", 9, end_bytes},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Torn down in the order of use: the definitions refer to the file and the file to its host.
    // Clearing the hosts first would leave references to destroyed objects.
    definitions_.reset();
    files_.clear();
    hosts_.clear();
    CreateTable();
    // Closed before patching and opened after, so that the damaged bytes are read from the file
    // and no cached page is written over them.
    file_->Close();
    if (std::string(damage.name) == "LeakedPage") Patch(path, end_offset + kPageSize - 1, {0});
    Patch(path, damage.offset, damage.bytes);
    file_->Open();
    // Confirms that the checker sees the damage. If the patch had no effect, the sound result
    // after the rebuild would say nothing.
    ASSERT_NE(TIndexChecker(*file_).Check(), std::vector<std::string>{});

    definitions_->RebuildIndex("I2", records_.Source());
    EXPECT_EQ(Problems(*file_), std::vector<std::string>{});
    EXPECT_EQ(EntriesOf(*file_, 1), entries);
  }
}

// Of 700 slots every fifth is deleted, so the primary index gets 560 entries and "Sys Deleted" 700
// from the same records. The empty name is accepted here, while a secondary index without a name
// is refused.
TEST_F(IndexDefinitionsTest, AddingThePrimaryIndexAlsoBuildsSysDeleted) {
  const TTestIndex index{20, TPageCompression::None, false, true, false};
  TFakeIndexHost& host = *hosts_.emplace_back(MakeHost(index));
  TIndexFile& file = CreateWithoutIndexes(host);
  TTestRecords records(index);
  for (uint32_t n = 1; n <= 700; ++n) records.Add(n, static_cast<int32_t>(n), n % 5 == 0);

  TIndexDefinitions definitions(file, host);
  definitions.AddIndex(true, Definition("", {1}), records.Source());
  EXPECT_FALSE(file.HasNoPrimaryIndex());
  EXPECT_EQ(EntriesOf(file, 0).size(), 560u);
  EXPECT_EQ(EntriesOf(file, kSysDeletedIndex).size(), 700u);
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  EXPECT_EQ(
      Raised([&] { definitions.AddIndex(true, Definition("", {1}), records.Source()); }).Code(),
      kErrPrimaryIndexExists);
  definitions.RebuildIndex("Sys Deleted", records.Source());
  EXPECT_EQ(EntriesOf(file, kSysDeletedIndex).size(), 700u);
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
}

// A table without a primary index keeps no "Sys Deleted" entries: rebuilding
// it builds no tree, dropped indexes leave no pages on its free list once a
// secondary index is there to take them, and the checker names both faults
// in files made before, which a rebuild mends.
TEST_F(IndexDefinitionsTest, WithoutAPrimaryIndexSysDeletedHoldsNoPages) {
  const TTestIndex index{20, TPageCompression::None, true, false, false};
  TFakeIndexHost& host = *hosts_.emplace_back(MakeHost(index));
  TIndexFile& file = CreateWithoutIndexes(host);
  TTestRecords records(index);
  for (uint32_t n = 1; n <= 700; ++n) records.Add(n, static_cast<int32_t>(n), n % 5 == 0);
  TIndexDefinitions definitions(file, host);
  // Returns a copy of the descriptor as it is at the time of the call, so each use sees the header
  // after the latest change.
  const auto sys_deleted = [&] { return file.Header().Descriptor(kSysDeletedIndex); };
  // The conditions that must hold after each step while a secondary index exists. Index 1 is not
  // the same index throughout, but whichever it is has the 560 live records.
  const auto expect_sound = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Problems(file), std::vector<std::string>{});
    EXPECT_EQ(sys_deleted().root_page, 0u);
    EXPECT_EQ(EntriesOf(file, 1).size(), 560u);
  };

  definitions.AddIndex(false, Definition("ByValue", {2}), records.Source());
  definitions.RebuildIndex("Sys Deleted", records.Source());
  expect_sound("rebuilt");
  EXPECT_EQ(sys_deleted().free_list_head, 0u);
  const uint32_t end_offset = file.Header().EndOffset();

  // With no secondary index left, the pages wait on the free list of "Sys
  // Deleted", and the next index added takes them.
  definitions.DropIndex("ByValue");
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  EXPECT_NE(sys_deleted().free_list_head, 0u);
  definitions.AddIndex(false, Definition("ByValue", {2}), records.Source());
  expect_sound("added again");
  EXPECT_EQ(sys_deleted().free_list_head, 0u);
  EXPECT_EQ(file.Header().EndOffset(), end_offset);

  // A second index dropped gives its pages to the first.
  definitions.AddIndex(false, Definition("ByNumber", {1}), records.Source());
  definitions.DropIndex("ByNumber");
  expect_sound("one of two dropped");
  EXPECT_EQ(sys_deleted().free_list_head, 0u);
  EXPECT_NE(file.Header().Descriptor(1).free_list_head, 0u);
  // ByNumber comes back as index 2 and moves down to number 1 when ByValue is dropped, so its
  // entries are the ones expect_sound then counts.
  definitions.AddIndex(false, Definition("ByNumber", {1}), records.Source());
  definitions.DropIndex("ByValue");
  expect_sound("the first of two dropped");

  // As files written before were left: a "Sys Deleted" tree, then one of
  // its pages on its free list.
  const uint32_t end_before_tree = file.Header().EndOffset();
  // Calls the builder directly, since rebuilding through the definitions makes no tree here. The
  // free list of "Sys Deleted" is empty at this point, so the pages are appended and the growth of
  // the end offset gives their number.
  Build(file, kSysDeletedIndex, records);
  Flush(file);
  const uint32_t root = sys_deleted().root_page;
  std::vector<std::string> problems = TIndexChecker(file).Check();
  // The tree, then each of its pages.
  ASSERT_EQ(problems.size(), 1u + (file.Header().EndOffset() - end_before_tree) / kPageSize);
  EXPECT_NE(problems[0].find("index 31 has a tree at page " + std::to_string(root)),
            std::string::npos)
      << problems[0];
  EXPECT_NE(problems[1].find("belongs to no tree and no free list"), std::string::npos)
      << problems[1];
  definitions.RebuildIndex("Sys Deleted", records.Source());
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  EXPECT_NE(file.Header().Descriptor(1).free_list_head, 0u);

  // FreePage puts the page on the free list of the current index, so "Sys Deleted" must be
  // selected first.
  file.SelectIndex(kSysDeletedIndex);
  bool changed = false;
  TPage* page = file.FetchPage(file.Header().EndOffset(), false, changed);
  ASSERT_NE(page, nullptr);
  file.FreePage(*page);
  file.UnpinPage(page);
  problems = Problems(file);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("index 31 has a free list"), std::string::npos) << problems[0];
  // Rebuilding the secondary index, not "Sys Deleted" itself, is enough to clear the misplaced
  // free list.
  definitions.RebuildIndex("ByNumber", records.Source());
  EXPECT_EQ(Problems(file), std::vector<std::string>{});
  EXPECT_EQ(sys_deleted().free_list_head, 0u);
}

}  // namespace
}  // namespace torvik
