/*
 * Drives inserts, deletes and replacements through the index file and judges the result in three
 * ways: by single pages copied with View, by the fixture's list of problems, which must be empty,
 * and by the leaf entries in order. The fixed scenarios bring a tree to the exact key at which a
 * page splits, merges, evens out or is freed. The random one plays the same operations on the
 * index and on a std::map and compares the two. An operation can move the root, so the tests ask
 * for the current root again after changes instead of keeping its offset.
 */
#include "engine/index/index_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "engine/index/index_test_fixture.h"

namespace torvik {
namespace {

using IndexTreeTest = IndexFileTest;

// The page at the offset, read through the cache and unpinned again.
struct TPageView {
  TPageType type;
  uint16_t entries;
  uint32_t left, right;
  // Parallel lists, both empty for a leaf. Page entries count from 1, so children[0] and counts[0]
  // belong to entry 1.
  std::vector<uint32_t> children, counts;
};

// Copies the values before the page is unpinned, so a view is a snapshot: it stays usable after
// eviction and still shows the old state once later operations have changed the page. The tests
// rely on this for their before and after comparisons.
TPageView View(TIndexFile& file, uint32_t offset) {
  bool changed = false;
  TPage* page = file.FetchPage(offset, false, changed);
  TPageView view{
      page->Type(), page->EntryCount(), page->LeftSibling(), page->RightSibling(), {}, {}};
  if (!page->IsLeaf()) {
    for (uint16_t i = 1; i <= page->EntryCount(); ++i) {
      view.children.push_back(page->Pointer(i));
      view.counts.push_back(page->SubtreeCount(i));
    }
  }
  file.UnpinPage(page);
  return view;
}

TEST_P(IndexTreeTest, FirstInsertCreatesARootLeafAndTheLastDeleteFreesIt) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  const TKey key = NumberKey(index, 9);
  file.InsertKey(key.data(), 3);
  const uint32_t root = file.CurrentRoot();
  // The first page starts at 4096 and takes the file's end to 8192, so it is 4096 bytes long.
  EXPECT_EQ(root, 4096u);
  EXPECT_EQ(View(file, root).type, TPageType::RootLeaf);
  EXPECT_EQ(file.Header().EndOffset(), 8192u);

  file.DeleteKey(key.data());
  // Root 0 marks an empty index. The freed page becomes the head of the free list and the file
  // keeps its length.
  EXPECT_EQ(file.CurrentRoot(), 0u);
  EXPECT_EQ(file.Header().Descriptor(0).free_list_head, root);
  EXPECT_TRUE(Problems(file).empty());
  EXPECT_EQ(file.GetSize(), 8192);

  // The free page is reused; the file does not grow.
  file.InsertKey(key.data(), 3);
  EXPECT_EQ(file.CurrentRoot(), root);
  // The list held this one page, so taking it leaves the head at 0.
  EXPECT_EQ(file.Header().Descriptor(0).free_list_head, 0u);
  EXPECT_EQ(file.Header().EndOffset(), 8192u);
  EXPECT_TRUE(Problems(file).empty());
  EXPECT_EQ(file.GetSize(), 8192);
}

TEST_P(IndexTreeTest, AscendingInsertsSplitTheFullLeafInHalves) {
  const TTestIndex index;  // K = 20, mode 0: 157 entries per leaf
  TIndexFile& file = CreateFile(index);
  // Exactly fills the root leaf: the 157th key must still fit without a split.
  for (uint32_t n = 1; n <= 157; ++n) file.InsertKey(NumberKey(index, n).data(), n);
  EXPECT_EQ(View(file, file.CurrentRoot()).type, TPageType::RootLeaf);
  EXPECT_EQ(View(file, file.CurrentRoot()).entries, 157);

  // One key too many: 158 entries are shared out as 79 and 79 under a new internal root, whose
  // counts must match the entries of its two leaves.
  file.InsertKey(NumberKey(index, 158).data(), 158);
  const TPageView root = View(file, file.CurrentRoot());
  EXPECT_EQ(root.type, TPageType::RootInternal);
  ASSERT_EQ(root.entries, 2);
  EXPECT_EQ(root.counts, (std::vector<uint32_t>{79, 79}));
  const TPageView left = View(file, root.children[0]);
  const TPageView right = View(file, root.children[1]);
  EXPECT_EQ(left.type, TPageType::Leaf);
  EXPECT_EQ(right.type, TPageType::Leaf);
  EXPECT_EQ(left.entries, 79);
  EXPECT_EQ(right.entries, 79);
  // The split also has to chain the new leaves to each other, since a walk along the leaves uses
  // the sibling links and not the parent.
  EXPECT_EQ(left.right, root.children[1]);
  EXPECT_EQ(right.left, root.children[0]);
  EXPECT_TRUE(Problems(file).empty());
}

struct UnderflowCase {
  const char* name;
  // Keys added to the left leaf after the split (79/79).
  uint32_t added_left;
  bool merges;
  // After a merge only left_after is checked, against the one remaining page; right_after is then
  // unused.
  uint16_t left_after, right_after;
};

class UnderflowTest : public IndexFileFixture, public ::testing::WithParamInterface<UnderflowCase> {
 protected:
  // The test parameter carries the underflow case here, so the storage is fixed instead of being
  // varied.
  bool InMemory() const override { return false; }
};

TEST_P(UnderflowTest, MergesWhenBothFitElseEvensOut) {
  const UnderflowCase& c = GetParam();
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  // Multiples of ten leave gaps. The split puts 10 to 790 in the left leaf and 800 to 1580 in the
  // right one.
  for (uint32_t n = 1; n <= 158; ++n) file.InsertKey(NumberKey(index, 10 * n).data(), n);
  // The keys 11, 12 and so on fall between 10 and 20, hence into the left leaf. added_left has to
  // stay below 10, as the tenth key would be 20, which exists already.
  for (uint32_t n = 1; n <= c.added_left; ++n) file.InsertKey(NumberKey(index, 10 + n).data(), n);
  // Two deletions bring the right leaf from 79 to 77, below 157 div 2.
  file.DeleteKey(NumberKey(index, 10 * 158).data());
  // The first deletion leaves 78 entries, which is not below 157 div 2 = 78, so only this second
  // one triggers the repair.
  file.DeleteKey(NumberKey(index, 10 * 157).data());

  const TPageView root = View(file, file.CurrentRoot());
  if (c.merges) {
    EXPECT_EQ(root.type, TPageType::RootLeaf);  // the root collapsed onto the merged leaf
    EXPECT_EQ(root.entries, c.left_after);
    EXPECT_NE(file.Header().Descriptor(0).free_list_head, 0u);
  } else {
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(View(file, root.children[0]).entries, c.left_after);
    EXPECT_EQ(View(file, root.children[1]).entries, c.right_after);
    EXPECT_EQ(root.counts, (std::vector<uint32_t>{c.left_after, c.right_after}));
  }
  EXPECT_TRUE(Problems(file).empty());
  // 158 keys less the two deleted make 156, whichever way the leaves were repaired.
  EXPECT_EQ(LeafEntries(file).size(), 156u + c.added_left);
}

// A leaf holds 157 entries. With nothing added, 79 + 77 = 156 fit in one page and merge. With two
// added, 81 + 77 = 158 do not fit and become 79 and 79. With three, 82 + 77 = 159 is odd and the
// left leaf keeps the extra entry.
INSTANTIATE_TEST_SUITE_P(Cases, UnderflowTest,
                         ::testing::Values(UnderflowCase{"Merge", 0, true, 156, 0},
                                           UnderflowCase{"Redistribute", 2, false, 79, 79},
                                           UnderflowCase{"RedistributeUneven", 3, false, 80, 79}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IndexTreeTest, CompressedLeafIsUnlinkedOnlyWhenEmpty) {
  TTestIndex index;
  index.compression = TPageCompression::Prefix;
  TIndexFile& file = CreateFile(index);
  uint32_t n = 0;
  auto leaf_count = [&] { return View(file, file.CurrentRoot()).children.size(); };
  // How many compressed entries fit depends on the keys, so the loop inserts until the root has
  // three leaves rather than counting to a fixed number. The middle leaf then has a neighbour on
  // both sides.
  do {
    ++n;
    file.InsertKey(NumberKey(index, n).data(), n);
  } while (View(file, file.CurrentRoot()).type == TPageType::RootLeaf || leaf_count() < 3);
  const TPageView root = View(file, file.CurrentRoot());
  const uint32_t middle = root.children[1];
  const TPageView left_before = View(file, root.children[0]);
  const TPageView right_before = View(file, root.children[2]);
  const std::vector<std::pair<TKey, uint32_t>> all = LeafEntries(file);
  // The keys of the middle leaf follow the left leaf's.
  const size_t first = left_before.entries;
  const size_t last = first + View(file, middle).entries;
  // Stops one short of the leaf's end, so one entry remains. Even then the neighbours must keep
  // their entry counts: a compressed leaf is neither merged nor refilled while it holds anything.
  for (size_t i = first; i + 1 < last; ++i) file.DeleteKey(all[i].first.data());
  EXPECT_EQ(View(file, middle).entries, 1);
  EXPECT_EQ(View(file, root.children[0]).entries, left_before.entries);
  EXPECT_EQ(View(file, root.children[2]).entries, right_before.entries);
  EXPECT_TRUE(Problems(file).empty());

  // Takes the last entry. Now the page must go to the free list, its neighbours must point at each
  // other and the root must lose its entry.
  file.DeleteKey(all[last - 1].first.data());
  EXPECT_EQ(file.Header().Descriptor(0).free_list_head, middle);
  EXPECT_EQ(View(file, root.children[0]).right, root.children[2]);
  EXPECT_EQ(View(file, root.children[2]).left, root.children[0]);
  EXPECT_EQ(View(file, file.CurrentRoot()).children.size(), 2u);
  EXPECT_TRUE(Problems(file).empty());
}

TEST_P(IndexTreeTest, DuplicatesAndMissingKeysLeaveTheIndexUnchanged) {
  TTestIndex index;
  index.secondary = true;  // a unique secondary index, named I2
  TIndexFile& file = CreateFile(index);
  for (uint32_t n = 1; n <= 300; ++n) file.InsertKey(NumberKey(index, n).data(), n);
  const auto before = LeafEntries(file);
  const TKey present = NumberKey(index, 7);
  const TKey missing = NumberKey(index, 1000);

  try {
    file.CheckUnique(present.data());
    FAIL() << "no 9729";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrDuplicateKey);
    EXPECT_NE(std::string(error.what()).find("Duplicate key found in index I2 of data file"),
              std::string::npos)
        << error.what();
  }
  file.CheckUnique(missing.data());
  // The refused calls run one after another without a reset; the comparison with the earlier
  // entries afterwards shows that none of them left a partial change.
  EXPECT_EQ(CodeOf([&] { file.InsertKey(present.data(), 9); }), kErrDuplicateKey);
  EXPECT_EQ(CodeOf([&] { file.DeleteKey(missing.data()); }), kErrKeyNotFound);
  EXPECT_EQ(CodeOf([&] { file.ReplaceKey(missing.data(), NumberKey(index, 2000).data(), 1); }),
            kErrKeyNotFound);
  // Key 8 is taken, so the replacement must fail with key 7 still in place.
  EXPECT_EQ(CodeOf([&] { file.ReplaceKey(present.data(), NumberKey(index, 8).data(), 1); }),
            kErrDuplicateKey);
  EXPECT_EQ(LeafEntries(file), before);

  // The new key equals the old one, which must not count as a duplicate. Record number 7 is the
  // one it had, so the entries stay equal.
  file.ReplaceKey(present.data(), present.data(), 7);  // replaced by itself
  EXPECT_EQ(LeafEntries(file), before);
  EXPECT_TRUE(Problems(file).empty());

  // The error text has to name the index selected now, Primary, and no longer I2.
  file.SelectIndex(0);
  try {
    file.DeleteKey(missing.data());
    FAIL() << "no 8708";
  } catch (const ETorvikEngineError& error) {
    EXPECT_NE(std::string(error.what()).find("Key not found in index Primary of data file"),
              std::string::npos)
        << error.what();
  }
}

// Random insert, delete and replace sequences against a std::map model.
struct PropertyCase {
  TPageCompression compression;
  bool unique;
  uint16_t key_size;
};

class IndexPropertyTest : public IndexFileFixture,
                          public ::testing::WithParamInterface<std::tuple<bool, PropertyCase>> {
 protected:
  bool InMemory() const override { return std::get<0>(GetParam()); }
};

TEST_P(IndexPropertyTest, RandomOperationsKeepTheTreeSoundAndEqualToTheModel) {
  const PropertyCase& c = std::get<1>(GetParam());
  TTestIndex index;
  index.key_size = c.key_size;
  index.compression = c.compression;
  index.secondary = true;
  index.unique = c.unique;
  TIndexFile& file = CreateFile(index);

  // Setting the variable to any value, even an empty one, selects the long run.
  const int operations = std::getenv("TORVIK_INDEX_SOAK") ? 200000 : 3000;
  // The seed depends on the case alone, so a failure can be repeated, and the storage is not part
  // of it: both storages see the same sequence.
  std::mt19937 random(20261220u + c.key_size + uint32_t(c.compression) * 7 + c.unique);
  std::map<TKey, uint32_t> model;
  uint32_t next_id = 1;
  // Values share prefixes and end in zeros, with a random tail now and then,
  // so that every compression mode has something to do; a non-unique index
  // gets many equal values told apart by the record ID.
  auto new_key = [&] {
    const uint32_t n = random() % (c.unique ? 5000 : 300);
    std::vector<uint8_t> value = {uint8_t(n >> 8), uint8_t(n), uint8_t(n % 3)};
    for (uint32_t tail = random() % 4; tail > 0; --tail) value.push_back(uint8_t(random()));
    return MakeKey(index, value, next_id++);
  };
  // Needs a model that is not empty, since the remainder by a size of 0 is undefined; the step
  // loop inserts whenever the model is empty.
  auto existing_key = [&] {
    auto it = model.begin();
    std::advance(it, random() % model.size());
    return it->first;
  };

  for (int step = 1; step <= operations; ++step) {
    // Of 100 choices, 50 insert, 30 delete, 15 replace and 5 delete a missing key, so the index
    // tends to grow and pages split as well as merge.
    const uint32_t choice = random() % 100;
    if (model.empty() || choice < 50) {
      const TKey key = new_key();
      if (model.count(key)) {
        EXPECT_EQ(CodeOf([&] { file.InsertKey(key.data(), 1); }), kErrDuplicateKey);
      } else {
        // new_key has already moved next_id on, so a key made with ID 5 is stored with record
        // number 6. The model keeps the same number.
        file.InsertKey(key.data(), next_id);
        model[key] = next_id;
      }
    } else if (choice < 80) {
      const TKey key = existing_key();
      file.DeleteKey(key.data());
      model.erase(key);
    } else if (choice < 95) {
      const TKey old_key = existing_key();
      // About one replacement in eight keeps its key and changes only the record number.
      const TKey new_key_value = random() % 8 == 0 ? old_key : new_key();
      if (new_key_value != old_key && model.count(new_key_value)) continue;
      file.ReplaceKey(old_key.data(), new_key_value.data(), next_id);
      // Erasing comes first: when both keys are equal, the opposite order would drop the entry
      // just written.
      model.erase(old_key);
      model[new_key_value] = next_id;
    } else {
      const TKey key = new_key();
      if (!model.count(key)) {
        EXPECT_EQ(CodeOf([&] { file.DeleteKey(key.data()); }), kErrKeyNotFound);
      }
    }
    if (step % 250 == 0 || step == operations) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::vector<std::string> problems = Problems(file);
      ASSERT_TRUE(problems.empty()) << problems.front();
      const auto entries = LeafEntries(file);
      // Equal sizes are asserted before the walk, so the model's iterator cannot run past its end.
      // The walk then checks order, keys and record numbers together.
      ASSERT_EQ(entries.size(), model.size());
      auto expected = model.begin();
      for (const auto& [key, record] : entries) {
        ASSERT_EQ(key, expected->first);
        ASSERT_EQ(record, expected->second);
        ++expected;
      }
    }
  }
  // Emptying the index leaves no page in any tree.
  while (!model.empty()) {
    // Deletes through the smallest key each time, so the leftmost leaf is the one that keeps
    // running empty. The key's bytes belong to the model, so the model entry is erased only
    // afterwards.
    file.DeleteKey(model.begin()->first.data());
    model.erase(model.begin());
  }
  EXPECT_EQ(file.CurrentRoot(), 0u);
  EXPECT_TRUE(Problems(file).empty());
}

// Each of the four compression modes listed runs with a unique and a non-unique index on both
// storages, sixteen runs in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexPropertyTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(PropertyCase{TPageCompression::None, true, 60},
                                         PropertyCase{TPageCompression::None, false, 200},
                                         PropertyCase{TPageCompression::Prefix, true, 40},
                                         PropertyCase{TPageCompression::Prefix, false, 40},
                                         PropertyCase{TPageCompression::Trailing, true, 120},
                                         PropertyCase{TPageCompression::Trailing, false, 40},
                                         PropertyCase{TPageCompression::PrefixTrailing, true, 40},
                                         PropertyCase{TPageCompression::PrefixTrailing, false,
                                                      200})),
    [](const auto& info) {
      // Test names must be distinct; storage, mode and uniqueness already tell the runs apart, and
      // the key size is added for reading.
      const PropertyCase& c = std::get<1>(info.param);
      return std::string(std::get<0>(info.param) ? "InMemory" : "OnDisk") + "_Mode" +
             std::to_string(int(c.compression)) + (c.unique ? "_Unique" : "_NonUnique") + "_K" +
             std::to_string(c.key_size);
    });

INSTANTIATE_TEST_SUITE_P(Storage, IndexTreeTest, ::testing::Bool(), StorageName);

}  // namespace
}  // namespace torvik
