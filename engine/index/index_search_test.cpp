#include "engine/index/index_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/index/navigation_test_support.h"

namespace torvik {
namespace {

// A cursor whose every read bracket reports a change by another user.
class TAlwaysChangedHost : public TFakeIndexHost {
 public:
  bool BeginRead() override {
    ++brackets_taken;
    file->DiscardPages();
    return true;
  }
};

class IndexSearchTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return false; }

  void Patch(uint32_t offset, const std::vector<uint8_t>& bytes) {
    TFileHandler raw;
    raw.SetFileName(scratch_.Directory() + "/table.IDX");
    raw.Open();
    raw.Seek(offset, 0);
    raw.Write(bytes.data(), uint32_t(bytes.size()));
  }

  // Keys 10, 20, ... of records 1, 2, ..., flushed and closed.
  TFakeIndexHost& CreateClosedFile(const TTestIndex& index, uint32_t count) {
    TIndexFile& file = CreateFile(index);
    TModelIndex table(file, index);
    for (uint32_t n = 1; n <= count; ++n) table.Insert(NumberKey(index, 10 * n), n);
    Flush(file);
    EXPECT_TRUE(Problems(file).empty());
    file.Close();
    return *hosts_.back();
  }
};

TEST_F(IndexSearchTest, AnotherFilesChangeDuringAWalkRestartsFromTheCurrentKey) {
  const TTestIndex index;
  // Ascending keys fill leaves of 79 entries: 38 leaves, more than the 31
  // pages a list keeps, so that the walk reads leaves from disk.
  TFakeIndexHost& host_a = CreateClosedFile(index, 3000);
  hosts_.push_back(MakeHost(index));
  TFakeIndexHost& host_b = *hosts_.back();
  TIndexFile& a = AddFile(host_a, false);
  TIndexFile& b = AddFile(host_b, false);
  a.Open();
  b.Open();
  TIndexNavigation& nav = a.Navigation();
  nav.GoFirst();
  nav.Skip(+99);
  ASSERT_EQ(nav.CurrentRecordNumber(), 100u);  // key 1000, in the second leaf
  host_a.EndRead();

  // b changes the index before a's place and in leaves a has not read.
  TKeyModel model;
  for (uint32_t n = 1; n <= 3000; ++n) model.insert(NumberKey(index, 10 * n));
  for (uint32_t value : {15u, 1595u, 24005u, 30005u}) {
    b.InsertKey(NumberKey(index, value).data(), 5000 + value);
    model.insert(NumberKey(index, value));
  }
  for (uint32_t value : {2000u, 2010u, 29990u}) {
    b.DeleteKey(NumberKey(index, value).data());
    model.erase(NumberKey(index, value));
  }
  Flush(b);
  b.WriteHeader(true);
  host_b.EndRead();

  const std::vector<TKey> ordered(model.begin(), model.end());
  size_t expected = std::distance(model.begin(), model.find(NumberKey(index, 1000))) + 1;
  for (nav.Skip(+1); !nav.Eof(); nav.Skip(+1), ++expected) {
    ASSERT_LT(expected, ordered.size());
    ASSERT_EQ(nav.CurrentKey(), ordered[expected]);
    // Once the change is seen, positions are those of the new tree.
    if (host_a.changes_seen > 0) {
      ASSERT_EQ(nav.Position(), expected + 1);
    }
  }
  EXPECT_EQ(expected, ordered.size());
  EXPECT_EQ(host_a.changes_seen, 1);
}

TEST_F(IndexSearchTest, AWalkWhoseKeyAnotherFileReplacedGoesOnFromTheNextKey) {
  const TTestIndex index;
  TFakeIndexHost& host_a = CreateClosedFile(index, 3000);
  hosts_.push_back(MakeHost(index));
  TFakeIndexHost& host_b = *hosts_.back();
  TIndexFile& a = AddFile(host_a, false);
  TIndexFile& b = AddFile(host_b, false);
  a.Open();
  b.Open();
  auto replace = [&](uint32_t old_value, uint32_t new_value, uint32_t record_number) {
    b.DeleteKey(NumberKey(index, old_value).data());
    b.InsertKey(NumberKey(index, new_value).data(), record_number);
    Flush(b);
    b.WriteHeader(true);
    host_b.EndRead();
  };
  // Record r has key 10 r, and leaf k holds records 79 (k - 1) + 1 to 79 k.
  // Each step starts at a different leaf boundary, so that its first move
  // reads the neighbouring leaf from disk and finds b's change.
  struct Step {
    int32_t n;
    uint32_t start;
    uint32_t reached;
  } steps[] = {{+1, 158, 5000}, {+2, 237, 238}, {-1, 317, 5000}, {-2, 396, 395}};
  TIndexNavigation& nav = a.Navigation();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.n);
    a.DiscardPages();
    nav.GoToPosition(step.start);
    ASSERT_EQ(nav.CurrentRecordNumber(), step.start);
    host_a.EndRead();
    const int changes = host_a.changes_seen;
    // b replaces a's key by one just beyond it in the walk's direction.
    const uint32_t value = 10 * step.start;
    const uint32_t replacement = step.n > 0 ? value + 5 : value - 5;
    replace(value, replacement, 5000);
    nav.Skip(step.n);
    EXPECT_EQ(host_a.changes_seen, changes + 1);
    EXPECT_EQ(nav.CurrentRecordNumber(), step.reached);
    replace(replacement, value, step.start);
    host_a.EndRead();
  }
}

TEST_F(IndexSearchTest, AChangeFoundAgainAfterTheRestartRaises8965) {
  const TTestIndex index;
  CreateClosedFile(index, 10);
  hosts_.push_back(std::make_unique<TAlwaysChangedHost>());
  hosts_.back()->fields = MakeHost(index)->fields;
  TIndexFile& file = AddFile(*hosts_.back(), false);
  file.Open();
  EXPECT_EQ(CodeOf([&] { file.Navigation().GoFirst(); }), kErrIndexPageBuffersCorrupt);
  EXPECT_EQ(hosts_.back()->brackets_taken, 2);
}

struct Damage {
  const char* name;
  uint32_t offset;
  std::vector<uint8_t> bytes;
  std::function<void(TIndexNavigation&)> move;
};

// 158 keys: leaves at 4096 and 8192 (79 entries each), the root at 12288;
// entries of the root are 28 bytes (key 20, child 4, count 4) after the
// 13-byte page header.
constexpr uint32_t kFirstLeaf = 4096;
constexpr uint32_t kSecondLeaf = 8192;
constexpr uint32_t kRoot = 12288;
constexpr uint32_t kLeftLink = 3;
constexpr uint32_t kRightLink = 7;
constexpr uint32_t kCount = 1;
constexpr uint32_t kRootEntry2 = kRoot + 13 + 28;

TEST_F(IndexSearchTest, DamagedTreesRaise8965InsteadOfLoopingOrCrashing) {
  auto walk_forward = [](TIndexNavigation& nav) {
    nav.GoFirst();
    nav.Skip(+100000);
  };
  auto go_last = [](TIndexNavigation& nav) { nav.GoLast(); };
  auto go_first = [](TIndexNavigation& nav) { nav.GoFirst(); };
  const Damage cases[] = {
      {"RightLinkToItself", kFirstLeaf + kRightLink, {0x00, 0x10, 0, 0}, walk_forward},
      {"SiblingCycle", kSecondLeaf + kRightLink, {0x00, 0x10, 0, 0}, walk_forward},
      {"CountAboveItsLeaf", kRoot + 13 + 24, {80}, go_first},
      {"ChildIsTheRoot", kRootEntry2 + 20, {0x00, 0x30, 0, 0}, go_last},
      {"ChildBeyondTheFile", kRoot + 13 + 20, {0x00, 0x00, 0x10, 0}, go_first},
      {"EmptyLeaf", kSecondLeaf + kCount, {0, 0}, go_last},
  };
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.name);
    files_.clear();
    hosts_.clear();
    const TTestIndex index;
    TFakeIndexHost& host = CreateClosedFile(index, 158);
    Patch(damage.offset, damage.bytes);
    // The cycle links back consistently, so only the walk's bound stops it.
    if (std::string(damage.name) == "SiblingCycle") {
      Patch(kFirstLeaf + kLeftLink, {0x00, 0x20, 0, 0});
    }
    TIndexFile& file = AddFile(host, true);
    file.Open();
    EXPECT_EQ(CodeOf([&] { damage.move(file.Navigation()); }), kErrIndexPageBuffersCorrupt);
  }
}

TEST_F(IndexSearchTest, DescentsReachTheOrdinalsOfTheirKeys) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TModelIndex table(file, index);
  for (uint32_t n = 1; n <= 2000; ++n) table.Insert(NumberKey(index, 10 * n), n);
  TTreeSearch search(file);
  for (uint32_t n : {1u, 79u, 80u, 1000u, 1999u, 2000u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(search.AtOrdinal(n).RecordNumber(), n);
    EXPECT_EQ(search.SeekFirst(NumberKey(index, 10 * n).data()).Position(), n);
    EXPECT_EQ(search.FirstOrdinalAtOrAbove(NumberKey(index, 10 * n - 5).data()), n);
    EXPECT_EQ(search.LastOrdinalAtOrBelow(NumberKey(index, 10 * n + 5).data()), n);
  }
  EXPECT_EQ(search.FirstOrdinalAtOrAbove(NumberKey(index, 20005).data()), 0u);
  EXPECT_EQ(search.LastOrdinalAtOrBelow(NumberKey(index, 5).data()), 0u);
  EXPECT_EQ(CodeOf([&] { search.AtOrdinal(2001); }), kErrIndexPageBuffersCorrupt);
  // Every pin taken was given back.
  TLeafCursor last = search.Last();
  EXPECT_EQ(last.Page().PinCount(), 1);
}

}  // namespace
}  // namespace torvik
