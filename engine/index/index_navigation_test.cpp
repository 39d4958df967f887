/*
 * Checks cursor movement in an index against answers known in advance. The parameterised tests
 * fill an index at random, keep a model beside it and take the model's sorted keys as a plain
 * array, so that the entry with ordinal n must be element n - 1 of that array. The remaining tests
 * insert a few chosen keys by hand, where each expected record and position can be worked out on
 * paper. Range tests set the bounds, switch the range on and then call ComputeRangeBounds, since
 * counts and positions rest on the ordinals it computes.
 */
#include "engine/index/index_navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/index/navigation_test_support.h"

namespace torvik {
namespace {

// One index layout to run the model tests on; the name becomes the last part of the test's name.
struct NavigationCase {
  const char* name;
  TTestIndex index;
  // Values are drawn from 1 to this; a small range gives duplicates in the
  // non-unique index.
  uint32_t value_range;
};

class NavigationModelTest : public IndexFileFixture,
                            public ::testing::WithParamInterface<NavigationCase> {
 protected:
  bool InMemory() const override { return false; }

  // The order counts: the range ordinals are computed after the fill, when the entries are in the
  // index, and the sorted keys are copied last. A test that inserted more entries would have to
  // refresh both.
  void SetUp() override {
    IndexFileFixture::SetUp();
    file_ = &CreateFile(GetParam().index);
    table_ = std::make_unique<TModelIndex>(*file_, GetParam().index);
    table_->FillAtRandom(2600, 900, GetParam().value_range, 7);
    nav().ComputeRangeBounds();
    ordered_ = table_->Ordered();
  }

  TIndexNavigation& nav() { return file_->Navigation(); }
  const TKeyLayout& keys() { return file_->CurrentKeys(); }
  uint32_t Count() const { return uint32_t(ordered_.size()); }
  // Keys of random values that are not in the index, and the two extremes.
  std::vector<TKey> Probes() {
    // Random values run from 0 to value_range + 1, one step outside the filled values on either
    // side: 0 to 401 for a range of 400. Keys present in the model are drawn again. In the
    // non-unique index nearly every value may be in use, so the random suffix is what makes a
    // missing key likely there.
    std::vector<TKey> probes = {TKey(GetParam().index.key_size, 0x00),
                                TKey(GetParam().index.key_size, 0xFF)};
    std::mt19937 random(11);
    while (probes.size() < 60) {
      const TKey key = NumberKey(GetParam().index, random() % (GetParam().value_range + 2),
                                 GetParam().index.HasSuffix() ? random() % 4000 : 0);
      if (table_->Model().count(key) == 0) probes.push_back(key);
    }
    return probes;
  }

  TIndexFile* file_ = nullptr;
  std::unique_ptr<TModelIndex> table_;
  // Element i has ordinal i + 1. The tests use this as the expected order, in place of asking the
  // index itself.
  std::vector<TKey> ordered_;
};

TEST_P(NavigationModelTest, WalksBothWaysWithTheModelsOrderAndOrdinals) {
  ASSERT_EQ(nav().ViewCount(), Count());
  nav().GoFirst();
  for (uint32_t i = 0; i < Count(); ++i) {
    ASSERT_EQ(nav().CurrentKey(), ordered_[i]) << i;
    ASSERT_EQ(nav().CurrentPosition(), i + 1);
    ASSERT_EQ(nav().CurrentRecordNumber(), table_->RecordOf(ordered_[i]));
    ASSERT_FALSE(nav().Bof() || nav().Eof());
    // The step past the end is left out here, because it sets EOF and is checked on its own below.
    if (i + 1 < Count()) nav().Skip(+1);
  }
  // A step past the last entry sets EOF and keeps the cursor on it.
  nav().Skip(+1);
  EXPECT_TRUE(nav().Eof());
  EXPECT_EQ(nav().CurrentKey(), ordered_.back());
  EXPECT_EQ(nav().CurrentPosition(), Count());
  // At EOF the cursor rests on the last entry, so one step back reaches the entry before it,
  // element Count() - 2.
  nav().Skip(-1);
  EXPECT_FALSE(nav().Eof());
  EXPECT_EQ(nav().CurrentKey(), ordered_[Count() - 2]);

  nav().GoLast();
  for (uint32_t i = Count(); i >= 1; --i) {
    ASSERT_EQ(nav().CurrentKey(), ordered_[i - 1]) << i;
    ASSERT_EQ(nav().CurrentPosition(), i);
    if (i > 1) nav().Skip(-1);
  }
  nav().Skip(-1);
  EXPECT_TRUE(nav().Bof());
  EXPECT_EQ(nav().CurrentKey(), ordered_.front());
  EXPECT_EQ(nav().CurrentPosition(), 1u);

  // Long steps cross several leaves at once.
  nav().Skip(+1000);
  // BOF left the cursor on ordinal 1, so 1000 steps lead to ordinal 1001, which is element 1000.
  // Going back 333 gives ordinal 668, element 667.
  EXPECT_EQ(nav().CurrentKey(), ordered_[1000]);
  EXPECT_EQ(nav().CurrentPosition(), 1001u);
  nav().Skip(-333);
  EXPECT_EQ(nav().CurrentKey(), ordered_[667]);
  // A step far longer than the index stops at the last entry with EOF set; it neither fails nor
  // wraps round.
  nav().Skip(int32_t(Count()) * 2);
  EXPECT_TRUE(nav().Eof());
  EXPECT_EQ(nav().CurrentPosition(), Count());
}

TEST_P(NavigationModelTest, FindsExactKeysAndTheNearestForMisses) {
  std::mt19937 random(3);
  for (int i = 0; i < 80; ++i) {
    // Ordinals start at 1, hence the + 1 after the modulo.
    const uint32_t ordinal = random() % Count() + 1;
    ASSERT_TRUE(nav().FindKey(ordered_[ordinal - 1], false, false));
    EXPECT_EQ(nav().CurrentPosition(), ordinal);
    EXPECT_EQ(nav().CurrentKey(), ordered_[ordinal - 1]);
  }
  for (const TKey& probe : Probes()) {
    // A miss without nearest leaves the cursor where it was.
    nav().GoToPosition(5);
    // Position 5 is a known starting place, so a failed search that moved the cursor would show.
    EXPECT_FALSE(nav().FindKey(probe, false, false));
    EXPECT_EQ(nav().CurrentPosition(), 5u);

    EXPECT_FALSE(nav().FindKey(probe, true, false));
    // The model answers 0 when no key is at or after the probe, as happens with a key beyond the
    // last entry.
    const uint32_t expected = table_->OrdinalAtOrAfter(probe);
    if (expected == 0) {
      // Beyond the last key: EOF, resting on the last entry.
      EXPECT_TRUE(nav().Eof());
      EXPECT_EQ(nav().CurrentKey(), ordered_.back());
    } else {
      EXPECT_FALSE(nav().Eof());
      EXPECT_EQ(nav().CurrentPosition(), expected);
      EXPECT_EQ(nav().CurrentKey(), ordered_[expected - 1]);
    }
  }
}

TEST_P(NavigationModelTest, GoesToOrdinalPositions) {
  std::mt19937 random(5);
  for (int i = 0; i < 80; ++i) {
    const uint32_t ordinal = random() % Count() + 1;
    nav().GoToPosition(ordinal);
    ASSERT_EQ(nav().CurrentKey(), ordered_[ordinal - 1]);
    EXPECT_EQ(nav().CurrentPosition(), ordinal);
    EXPECT_FALSE(nav().Bof() || nav().Eof());
  }
  // Both positions lie one outside the valid range of 1 to Count(). The cursor still gets a
  // current entry at the near end, and the crack flag tells that the request went too far.
  nav().GoToPosition(0);
  EXPECT_TRUE(nav().Bof());
  EXPECT_EQ(nav().CurrentKey(), ordered_.front());
  nav().GoToPosition(Count() + 1);
  EXPECT_TRUE(nav().Eof());
  EXPECT_EQ(nav().CurrentKey(), ordered_.back());
}

TEST_P(NavigationModelTest, BookmarksFindTheirEntryAgain) {
  std::mt19937 random(9);
  for (int i = 0; i < 40; ++i) {
    const uint32_t ordinal = random() % Count() + 1;
    nav().GoToPosition(ordinal);
    // A copy of the key, which must outlive the move to the last entry; CurrentKeyView() would no
    // longer be valid after it. The key includes the record id suffix where the index has one, so
    // entries with equal field values are told apart.
    const std::vector<uint8_t> bookmark = nav().CurrentKey();
    nav().GoLast();
    ASSERT_TRUE(nav().FindKey(bookmark, true, false));
    EXPECT_EQ(nav().CurrentPosition(), ordinal);
  }
  nav().ClearPosition();
  EXPECT_TRUE(nav().CurrentKey().empty());
}

TEST_P(NavigationModelTest, CountsKeysInRangesAsTheModel) {
  std::vector<TKey> bounds = Probes();
  // Existing keys join the missing ones, so that bounds fall both on entries and into gaps between
  // them.
  for (uint32_t i = 0; i < Count(); i += 97) bounds.push_back(ordered_[i]);
  std::mt19937 random(13);
  for (int i = 0; i < 150; ++i) {
    const TKey& low = bounds[random() % bounds.size()];
    const TKey& high = bounds[random() % bounds.size()];
    // The bounds are not put in order here: a low key above the high one must count 0 in the index
    // and in the model alike.
    ASSERT_EQ(nav().CountKeysInRange(low.data(), high.data()), table_->CountBetween(low, high));
  }
}

TEST_P(NavigationModelTest, RangesLimitEveryMoveToTheirKeys) {
  std::vector<TKey> bounds = Probes();
  for (uint32_t i = 0; i < Count(); i += 131) bounds.push_back(ordered_[i]);
  std::mt19937 random(17);
  for (int round = 0; round < 25; ++round) {
    TKey low = bounds[random() % bounds.size()];
    TKey high = bounds[random() % bounds.size()];
    // The model's own comparison decides which bound is lower, so this also holds for the
    // descending index.
    if (table_->Model().key_comp()(high, low)) std::swap(low, high);
    SCOPED_TRACE(round);
    nav().SetRangeStart(low);
    nav().SetRangeEnd(high);
    nav().ActivateRange();
    nav().ComputeRangeBounds();
    const uint32_t inside = table_->CountBetween(low, high);
    ASSERT_EQ(nav().ViewCount(), inside);
    EXPECT_EQ(nav().CountKeysInRange(low.data(), high.data()), inside);

    nav().GoFirst();
    if (inside == 0) {
      EXPECT_EQ(nav().CurrentRecordNumber(), 0u);
      // With nothing in the range there is no record to read, and the moves that follow would have
      // no entry to compare with.
      EXPECT_TRUE(nav().Bof() && nav().Eof());
      continue;
    }
    // At least one entry is inside, so this is not 0, and first - 1 is the element of the range's
    // first entry.
    const uint32_t first = table_->OrdinalAtOrAfter(low);
    for (uint32_t i = 0; i < inside; ++i) {
      ASSERT_EQ(nav().CurrentKey(), ordered_[first - 1 + i]);
      ASSERT_EQ(nav().CurrentPosition(), i + 1);
      // The last pass steps from the range's last entry across its end, which is what sets EOF for
      // the check after the loop.
      nav().Skip(+1);
    }
    EXPECT_TRUE(nav().Eof());
    // Further steps stay put, and one step back is the range's last entry.
    nav().Skip(+1);
    EXPECT_TRUE(nav().Eof());
    // True when the index has an entry after the range. With 5 entries, first 2 and inside 3 it is
    // 4 < 5, and the cursor rests on ordinal 5. A range that reaches the end of the index leaves
    // the cursor on its own last entry, where a step back would go one further.
    if (first - 1 + inside < Count()) {
      // Resting beyond the range, one step back is its last entry.
      nav().Skip(-1);
      EXPECT_FALSE(nav().Eof());
      EXPECT_EQ(nav().CurrentKey(), ordered_[first - 1 + inside - 1]);
    }

    nav().GoLast();
    EXPECT_EQ(nav().CurrentPosition(), inside);
    // From position inside, inside - 1 steps reach the first entry and the last step crosses the
    // start.
    nav().Skip(-int32_t(inside));
    EXPECT_TRUE(nav().Bof());
    // The cursor may rest on the entry before the range or, when the range starts with the index,
    // on its first entry, so both 0 and 1 are accepted.
    EXPECT_LE(nav().CurrentPosition(), 1u);
    nav().Skip(-1);
    EXPECT_TRUE(nav().Bof());
    EXPECT_LE(nav().CurrentPosition(), 1u);

    // A nearest find inside the range never lands outside it.
    const TKey& probe = bounds[random() % bounds.size()];
    // The probe may itself lie outside the range. EOF is a valid answer too, since the next entry
    // after a probe inside the range can lie beyond its end.
    nav().FindKey(probe, true, false);
    if (!nav().Eof()) {
      EXPECT_GE(nav().CurrentPosition(), 1u);
      EXPECT_LE(nav().CurrentPosition(), inside);
    }
  }
  nav().CancelRange();
  // Cancelling is followed by a new computation, so that the count covers the whole index again.
  nav().ComputeRangeBounds();
  EXPECT_EQ(nav().ViewCount(), Count());
}

using NonUniqueNavigationTest = NavigationModelTest;

TEST_P(NonUniqueNavigationTest, FindsOnTheFieldsIgnoreTheRecordIdSuffix) {
  for (uint32_t value = 1; value <= GetParam().value_range + 1; value += 7) {
    // The suffix starts at its highest value, which sorts after the entries of this value.
    // MakeSearchKey has to rewrite it for the search to land on the first of them, the place that
    // a suffix of 0 gives in the model.
    TKey search = NumberKey(GetParam().index, value, 0xFFFFFFFF);
    const uint16_t match_length = keys().MakeSearchKey(search, 0, 0);
    nav().FindKey(search, true, false);
    const TKey lowest = NumberKey(GetParam().index, value, 0);
    const uint32_t expected = table_->OrdinalAtOrAfter(lowest);
    // Compares all but the last 4 bytes, the record id suffix, to tell whether the value occurs at
    // all or the entry belongs to a higher value.
    const bool present =
        expected != 0 && std::equal(ordered_[expected - 1].begin(),
                                    ordered_[expected - 1].end() - 4, lowest.begin());
    if (expected == 0) {
      EXPECT_TRUE(nav().Eof());
      continue;
    }
    EXPECT_EQ(nav().CurrentPosition(), expected);
    EXPECT_EQ(keys().KeyMatches(nav().CurrentKey().data(), search.data(), match_length), present);
  }
}

// The non-unique row draws from only 400 values to force duplicates; the others draw from 100000.
const NavigationCase kNavigationCases[] = {
    {"Primary", {20, TPageCompression::None, false, true, false}, 100000},
    {"PrimaryCompressed", {20, TPageCompression::PrefixTrailing, false, true, false}, 100000},
    {"NonUniqueSecondary", {12, TPageCompression::Prefix, true, false, false}, 400},
    {"Descending", {16, TPageCompression::None, false, true, true}, 100000},
};

INSTANTIATE_TEST_SUITE_P(Indexes, NavigationModelTest, ::testing::ValuesIn(kNavigationCases),
                         [](const auto& info) { return std::string(info.param.name); });
// Picks the non-unique row by its place in the array, so rows must not be inserted before it or
// moved. The test needs keys that end in a 4-byte suffix.
INSTANTIATE_TEST_SUITE_P(Indexes, NonUniqueNavigationTest, ::testing::Values(kNavigationCases[2]),
                         [](const auto& info) { return std::string(info.param.name); });

// Small hand-made indexes.
class NavigationTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }
};

TEST_F(NavigationTest, RangeTwentyToThirtyOverFiveKeys) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TModelIndex table(file, index);
  for (uint32_t n : {10, 20, 25, 30, 40}) table.Insert(NumberKey(index, n), n);
  TIndexNavigation& nav = file.Navigation();
  nav.SetRangeStart(NumberKey(index, 20));
  nav.SetRangeEnd(NumberKey(index, 30));
  nav.ActivateRange();
  nav.ComputeRangeBounds();
  // Of 10, 20, 25, 30, 40 the range holds ordinals 2 to 4, and 4 - 2 + 1 gives the count of 3.
  EXPECT_EQ(nav.Range().StartPosition(), 2u);
  EXPECT_EQ(nav.Range().EndPosition(), 4u);
  EXPECT_EQ(nav.ViewCount(), 3u);
  nav.GoFirst();
  EXPECT_EQ(nav.CurrentRecordNumber(), 20u);
  EXPECT_EQ(nav.CurrentPosition(), 1u);
  // The steps go from 20 to 25, to 30, and then to 40, which is outside and therefore sets EOF
  // while it remains the current record.
  for (int i = 0; i < 3; ++i) nav.Skip(+1);
  EXPECT_TRUE(nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 40u);
  // Nearest finds: below the range go to its first entry, above it to its
  // last, and into a gap at its end to EOF.
  EXPECT_FALSE(nav.FindKey(NumberKey(index, 5), true, false));
  EXPECT_EQ(nav.CurrentRecordNumber(), 20u);
  EXPECT_FALSE(nav.FindKey(NumberKey(index, 35), true, false));
  EXPECT_EQ(nav.CurrentRecordNumber(), 30u);
  // The range is still active, so a changed bound needs only a new computation. The key 27 lies
  // inside 20 to 28, but the next entry is 30, beyond the end.
  nav.SetRangeEnd(NumberKey(index, 28));
  nav.ComputeRangeBounds();
  EXPECT_FALSE(nav.FindKey(NumberKey(index, 27), true, false));
  EXPECT_TRUE(nav.Eof());

  // A reversed range holds nothing.
  nav.SetRangeStart(NumberKey(index, 30));
  nav.SetRangeEnd(NumberKey(index, 20));
  nav.ComputeRangeBounds();
  EXPECT_EQ(nav.ViewCount(), 0u);
  nav.GoFirst();
  EXPECT_TRUE(nav.Bof() && nav.Eof());
}

TEST_F(NavigationTest, EmptyIndexLeavesNoCurrentEntry) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();
  const TKey key = NumberKey(index, 1);
  // Each way of moving runs against the same empty index, and each must leave both cracks set and
  // no entry, including the nearest find, which has nothing to land on.
  const std::function<void()> moves[] = {
      [&] { nav.GoFirst(); }, [&] { nav.GoLast(); },        [&] { nav.FindKey(key, true, false); },
      [&] { nav.Skip(+1); },  [&] { nav.GoToPosition(1); },
  };
  for (const auto& move : moves) {
    move();
    EXPECT_TRUE(nav.Bof() && nav.Eof());
    EXPECT_EQ(nav.Position(), 0u);
    EXPECT_EQ(nav.CurrentRecordNumber(), 0u);
  }
}

TEST_F(NavigationTest, KeepCrackStaysBeforeTheFirstEntry) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TModelIndex table(file, index);
  // Key 10 * n belongs to record n, so the search for 30 must give record 3.
  for (uint32_t n = 1; n <= 5; ++n) table.Insert(NumberKey(index, 10 * n), n);
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();
  // Clearing sets BOF, which puts the cursor at the crack that the next search is asked to keep.
  nav.ClearPosition();
  // Found at the first entry: the cursor stays at BOF.
  EXPECT_TRUE(nav.FindKey(NumberKey(index, 10), false, true));
  EXPECT_TRUE(nav.Bof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 1u);
  // Found further on: the crack is left.
  nav.GoFirst();
  nav.Skip(-1);
  ASSERT_TRUE(nav.Bof());
  EXPECT_TRUE(nav.FindKey(NumberKey(index, 30), false, true));
  EXPECT_FALSE(nav.Bof() || nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 3u);
  // Without keep-crack the flags go.
  nav.GoFirst();
  nav.Skip(-1);
  EXPECT_TRUE(nav.FindKey(NumberKey(index, 10), false, false));
  EXPECT_FALSE(nav.Bof());
}

TEST_F(NavigationTest, ReadAheadCountsConsecutiveRecordsWithinThePage) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TModelIndex table(file, index);
  // Records 1 to 6 in key order, then a gap, then 9.
  for (uint32_t n : {1, 2, 3, 4, 5, 6, 9}) table.Insert(NumberKey(index, n), n);
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();
  nav.GoFirst();
  // The first count is cut off by the maximum of 4, the second by the gap between records 6 and 9.
  // Backward from the first entry only that entry itself counts.
  EXPECT_EQ(nav.ReadAheadCount(4, TStepDirection::Forward), 4u);
  EXPECT_EQ(nav.ReadAheadCount(10, TStepDirection::Forward), 6u);
  EXPECT_EQ(nav.ReadAheadCount(10, TStepDirection::Backward), 1u);
  nav.GoToPosition(6);
  EXPECT_EQ(nav.ReadAheadCount(10, TStepDirection::Backward), 6u);
  EXPECT_EQ(nav.ReadAheadCount(0, TStepDirection::Backward), 0u);
}

// A table whose index is on a string field, or on two fields.
class FieldIndexTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }

  // The host is stored in hosts_ before the file is made from a reference to it, so it stays alive
  // after this call and keeps its address when hosts_ grows.
  TIndexFile& CreateTable(std::vector<TFieldDescriptor> fields, TIndexDescriptor descriptor) {
    hosts_.push_back(std::make_unique<TFakeIndexHost>());
    hosts_.back()->fields = std::move(fields);
    TIndexFile& file = AddFile(*hosts_.back(), true);
    file.CreateNew();
    file.DefineIndexes(false, std::vector<TIndexDescriptor>{descriptor});
    return file;
  }

  // Takes the field layout from the host added last, so the file passed in must be the one created
  // last.
  TKey KeyOf(TIndexFile& file, const std::vector<std::vector<uint8_t>>& values) {
    const std::vector<uint8_t> record = MakeRecord(hosts_.back()->fields, 1, values);
    TKey key(file.CurrentKeys().KeySize());
    file.CurrentKeys().BuildKey(record, key);
    return key;
  }
};

TEST_F(FieldIndexTest, PrefixFindsOnAStringFieldMatchTheLeadingCharacters) {
  TIndexDescriptor descriptor = IndexOnField(1, 13, TPageCompression::None, true, false);
  TIndexFile& file = CreateTable({StringField(1, 12, 9)}, descriptor);
  const char* names[] = {"ANNA", "ANTON", "BORIS", "BORISLAV", "BORKA", "VERA"};
  for (uint32_t i = 0; i < 6; ++i) file.InsertKey(KeyOf(file, {Text(names[i])}).data(), i + 1);
  // The keys go in through InsertKey directly, so the record count is raised separately, once for
  // each key.
  for (int i = 0; i < 6; ++i) file.IncRecordCount();
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();

  // Holds the record the search must land on and whether its leading characters equal the text.
  // "BOX" falls between BORKA and VERA and lands on record 6 without a match; "ZED" is past the
  // end and reaches record 6 through GoLast.
  struct PrefixCase {
    const char* text;
    uint16_t characters;
    bool matches;
    uint32_t record;
  } cases[] = {
      {"BOR", 3, true, 3}, {"BORIS", 5, true, 3}, {"BORK", 4, true, 5}, {"BOX", 3, false, 6},
      {"AN", 2, true, 1},  {"ANT", 3, true, 2},   {"ZED", 3, false, 6}, {"A", 1, true, 1},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.text);
    TKey search = KeyOf(file, {Text(c.text)});
    const uint16_t length = file.CurrentKeys().MakeSearchKey(search, 0, c.characters);
    nav.FindKey(search, true, false);
    if (nav.Eof()) nav.GoLast();  // as the data file layer does after a find
    EXPECT_EQ(nav.CurrentRecordNumber(), c.record);
    EXPECT_EQ(file.CurrentKeys().KeyMatches(nav.CurrentKey().data(), search.data(), length),
              c.matches);
  }
}

TEST_F(FieldIndexTest, LeadingFieldFindsAndRangesInATwoFieldIndex) {
  TIndexDescriptor descriptor = IndexOnField(1, 13, TPageCompression::None, true, false);
  descriptor.field_count = 2;
  descriptor.field_numbers[1] = 2;
  TIndexFile& file = CreateTable({BytesField(1, 2, 9), StringField(2, 9, 12)}, descriptor);
  std::map<TKey, uint32_t> model;
  uint32_t record = 0;
  for (uint8_t city = 1; city <= 40; ++city) {
    for (const char* name : {"IVANOV", "PETROV", "SIDOROV"}) {
      // City 1 keeps only IVANOV, city 2 keeps PETROV and SIDOROV, and city 3 keeps all three. The
      // pattern repeats, so ranges of one, two and three entries are covered and no city from 1 to
      // 40 is empty.
      if ((city * 7 + name[0]) % 3 == 0) continue;  // some cities lack some names
      const TKey key = KeyOf(file, {{0, city}, Text(name)});
      file.InsertKey(key.data(), ++record);
      file.IncRecordCount();
      model[key] = record;
    }
  }
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();
  const TKeyLayout& keys = file.CurrentKeys();
  // Cities 0 and 41 have no entries: the first must land on city 1 without a match, the second at
  // EOF.
  for (uint8_t city = 0; city <= 41; ++city) {
    SCOPED_TRACE(int(city));
    TKey search = KeyOf(file, {{0, city}, Text("ZZZ")});
    const uint16_t length = keys.MakeSearchKey(search, 1, 0);
    nav.FindKey(search, true, false);
    auto first = model.lower_bound(search);
    const bool present =
        first != model.end() && keys.KeyMatches(first->first.data(), search.data(), length);
    if (first == model.end()) {
      EXPECT_TRUE(nav.Eof());
      continue;
    }
    EXPECT_EQ(nav.CurrentRecordNumber(), first->second);
    EXPECT_EQ(keys.KeyMatches(nav.CurrentKey().data(), search.data(), length), present);

    // A range on the leading field holds that city's entries.
    TKey start = KeyOf(file, {{0, city}});
    // Copied before MakeRangeStart changes start, as both bounds are built from the same city.
    TKey end = start;
    keys.MakeRangeStart(start, 1);
    keys.MakeRangeEnd(end, 1);
    nav.SetRangeStart(start);
    nav.SetRangeEnd(end);
    nav.ActivateRange();
    nav.ComputeRangeBounds();
    // Counted in the model from the entry the search key leads to. A search key that passed the
    // city's first entry would make this smaller than the range.
    uint32_t expected = 0;
    for (auto it = first;
         it != model.end() && keys.KeyMatches(it->first.data(), search.data(), length); ++it) {
      ++expected;
    }
    EXPECT_EQ(nav.ViewCount(), expected);
    // Without this the next city's search would be limited to the range of this one.
    nav.CancelRange();
    nav.ComputeRangeBounds();
  }
}

TEST_F(NavigationTest, IndexesAreChosenByNameInAnyLetterCase) {
  const TTestIndex index{12, TPageCompression::None, true, false, false};
  TIndexFile& file = CreateFile(index);
  TIndexNavigation& nav = file.Navigation();
  file.SelectIndex(0);
  EXPECT_TRUE(nav.SelectIndexByName("i2"));
  // The lower-case name finds I2, and the name reported is the descriptor's spelling, not the
  // requested one.
  EXPECT_EQ(file.CurrentIndex(), 1);
  EXPECT_EQ(nav.CurrentIndexName(), "I2");
  EXPECT_FALSE(nav.SelectIndexByName("Nowhere"));
  // An unknown name does not keep the former index: the selection falls back from index 1 to index
  // 0.
  EXPECT_EQ(file.CurrentIndex(), 0);
  EXPECT_EQ(nav.CurrentIndexName(), "I1");
}

TEST_F(NavigationTest, DroppedPagesTakeTheCurrentEntryWithThem) {
  const TTestIndex index;
  TIndexFile& file = CreateFile(index);
  TModelIndex table(file, index);
  for (uint32_t n = 1; n <= 3; ++n) table.Insert(NumberKey(index, n), n);
  Flush(file);  // so that dropped pages can be read again
  TIndexNavigation& nav = file.Navigation();
  nav.ComputeRangeBounds();

  nav.GoFirst();
  file.TrimCache();  // the current page is pinned and stays
  EXPECT_EQ(nav.CurrentRecordNumber(), 1u);
  const std::function<void()> drops[] = {[&] { file.DiscardPages(); }, [&] { file.UnpinAll(); },
                                         [&] { file.FreeAllPages(); }};
  for (const auto& drop : drops) {
    // Gives each way of dropping pages a current entry to lose. GoLast afterwards shows that the
    // cursor can read its way back in.
    nav.GoFirst();
    drop();
    EXPECT_FALSE(nav.HasCurrentEntry());
    EXPECT_TRUE(nav.Bof() && nav.Eof());
    EXPECT_EQ(nav.CurrentRecordNumber(), 0u);
    nav.GoLast();
    EXPECT_EQ(nav.CurrentRecordNumber(), 3u);
  }
}

}  // namespace
}  // namespace torvik
