/*
 * Builds small index files in memory and checks which records navigation, counting and searching
 * see once a bitmap decides the view. The primary key of a record is mostly its own number, so
 * expected results can be worked out by arithmetic. RebuildBitmaps gathers the live, range and
 * filter bitmaps, and CombineBitmaps then merges them into the view that the navigation object
 * walks. Selecting the natural order brings bitmap mode on; under the primary index an active
 * filter does, once UpdateBitmapMode has been called. RecordChanged and RecordDeleted keep the
 * bitmaps current between rebuilds.
 */
#include "engine/index/record_bitmaps.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "engine/base/bitmap.h"
#include "engine/base/key_routines.h"
#include "engine/index/navigation_test_support.h"

namespace torvik {
namespace {

// A filter of a fixed rule over record numbers.
class TRuleFilter : public TRecordFilter {
 public:
  explicit TRuleFilter(std::function<bool(uint32_t)> passes) : passes_(std::move(passes)) {}

  bool Active() const override { return active; }
  void SetActive(bool value) override { active = value; }
  std::span<const uint8_t> Bitmap() const override { return bitmap_; }
  // Starts from a copy of the working bitmap and only clears bits, so a record already ruled out
  // stays out and the rule is not asked about it.
  void Evaluate(std::span<const uint8_t> working, uint32_t slot_count) override {
    bitmap_.assign(working.begin(), working.end());
    for (uint32_t r = 1; r <= slot_count; ++r) {
      if (TestBit(bitmap_, r) && !passes_(r)) ClearBit(bitmap_, r);
    }
    ++evaluations;
  }
  void RecordChanged(uint32_t r, std::span<const uint8_t>, uint32_t slot_count) override {
    // The slot count may have grown since the last call. The resize keeps the existing bits and
    // adds zero bytes, so the bit of an appended record exists before it is set or cleared.
    bitmap_.resize(BitmapByteLength(slot_count));
    passes_(r) ? SetBit(bitmap_, r) : ClearBit(bitmap_, r);
  }
  void RecordDeleted(uint32_t r) override { ClearBit(bitmap_, r); }

  bool active = true;
  // Counts whole evaluations only; RecordChanged leaves it alone, so a test can tell a rebuild
  // from an update of one record.
  int evaluations = 0;

 private:
  std::function<bool(uint32_t)> passes_;
  std::vector<uint8_t> bitmap_;
};

// The status byte comes first and the encoded record number follows, so entries of one status
// share a one-byte prefix. Deleted record 7 gives 1 followed by the integer key of 7.
std::array<uint8_t, kSysDeletedKeySize> DeletedKey(bool deleted, uint32_t record_id) {
  std::array<uint8_t, kSysDeletedKeySize> key{};
  key[0] = deleted ? 1 : 0;
  const auto id = EncodeIntegerKey(int32_t(record_id));
  std::copy(id.begin(), id.end(), key.begin() + 1);
  return key;
}

class RecordBitmapsTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }

  // Slots 1 to slots: the primary key of record r is r; the deleted ones
  // have no primary key and their "Sys Deleted" entry has status 1.
  TIndexFile& CreateSlots(uint32_t slots, const std::function<bool(uint32_t)>& deleted) {
    TIndexFile& file = CreateFile(index_);
    for (uint32_t r = 1; r <= slots; ++r) {
      // InsertKey works on the selected index, so the selection has to switch back and forth for
      // each slot.
      file.SelectIndex(kSysDeletedIndex);
      file.InsertKey(DeletedKey(deleted(r), r).data(), r);
      // A deleted slot gets its status entry but no primary key, no place in live_ and no share in
      // the record count.
      if (deleted(r)) continue;
      live_.insert(r);
      file.SelectIndex(kPrimaryIndex);
      file.InsertKey(NumberKey(index_, r).data(), r);
      file.IncRecordCount();
    }
    // The primary index is left selected; a test of the natural order has to select that itself.
    file.SelectIndex(kPrimaryIndex);
    return file;
  }

  // Splits the value into four bytes, highest first: 900 is 0x384 and gives 00 00 03 84. The value
  // is separate from r so that a test can move a record to another key. A file must have been
  // created first, since the field list comes from the newest host.
  std::vector<uint8_t> RecordWithKey(uint32_t r, uint32_t value) {
    return MakeRecord(
        hosts_.back()->fields, r,
        {{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)}});
  }

  TTestIndex index_;
  // The expected view, kept apart from the engine. Being ordered, it gives the records in natural
  // order, and the distance from its start gives their positions.
  std::set<uint32_t> live_;
};

TEST_F(RecordBitmapsTest, NaturalOrderWalksTheLiveRecordsByNumber) {
  const uint32_t slots = 300;
  TIndexFile& file =
      CreateSlots(slots, [](uint32_t r) { return r % 7 == 0 || (r > 100 && r < 141); });
  TIndexNavigation& nav = file.Navigation();
  TRecordBitmaps& bitmaps = file.Bitmaps();
  // Selecting the natural order is enough for bitmap mode here: there is no filter and no call of
  // UpdateBitmapMode.
  file.SelectIndex(kNaturalOrder);
  ASSERT_TRUE(bitmaps.BitmapMode());
  bitmaps.RebuildBitmaps(slots);
  bitmaps.CombineBitmaps();
  // Of 300 slots, 42 are multiples of 7 and 40 lie in 101 to 140, with 6 in both groups, which
  // leaves 224 live records.
  ASSERT_EQ(nav.ViewCount(), live_.size());

  const std::vector<uint32_t> live(live_.begin(), live_.end());
  nav.GoFirst();
  for (size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(nav.CurrentRecordNumber(), live[i]);
    ASSERT_EQ(nav.CurrentPosition(), i + 1);
    nav.Skip(+1);
  }
  // The last step of the loop ran past the end: it sets Eof but keeps the last record current.
  EXPECT_TRUE(nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), live.back());
  nav.GoLast();
  EXPECT_EQ(nav.CurrentPosition(), live.size());
  // From the last record to the first it is one step fewer than there are records; one more step
  // back then sets Bof.
  nav.Skip(-int32_t(live.size() - 1));
  EXPECT_EQ(nav.CurrentRecordNumber(), live.front());
  nav.Skip(-1);
  EXPECT_TRUE(nav.Bof());

  // Record numbers snap to the next record in view, or the last one.
  struct Snap {
    uint32_t asked, reached;
  } snaps[] = {{0, 1}, {7, 8}, {101, 141}, {140, 141}, {294, 295}, {5000, 300}};
  for (const Snap& snap : snaps) {
    nav.GoToRecordNumber(snap.asked);
    EXPECT_EQ(nav.CurrentRecordNumber(), snap.reached) << snap.asked;
    // The expected position is the number of live records before the one reached, plus one. For
    // 141 that is 100 less 14 multiples of 7, so 86 records before it and position 87.
    EXPECT_EQ(nav.CurrentPosition(),
              uint32_t(std::distance(live_.begin(), live_.find(snap.reached)) + 1));
  }
  nav.GoToRecordNumber(1);
  EXPECT_EQ(nav.ReadAheadCount(10, TStepDirection::Forward), 6u);  // 1 to 6; 7 is deleted
  // Natural order has no keys: finds find nothing and ranges are ignored.
  EXPECT_FALSE(nav.FindKey(NumberKey(index_, 5), true, false));
  EXPECT_TRUE(nav.CurrentKey().empty());
  nav.SetRangeStart(NumberKey(index_, 5));
  nav.ActivateRange();
  EXPECT_FALSE(nav.Range().Active());
}

TEST_F(RecordBitmapsTest, WrittenAndDeletedRecordsUpdateTheView) {
  TIndexFile& file = CreateSlots(50, [](uint32_t r) { return r == 10; });
  TIndexNavigation& nav = file.Navigation();
  TRecordBitmaps& bitmaps = file.Bitmaps();
  file.SelectIndex(kNaturalOrder);
  bitmaps.RebuildBitmaps(50);
  bitmaps.CombineBitmaps();
  // 50 slots less the deleted record 10.
  ASSERT_EQ(nav.ViewCount(), 49u);

  // A deleted record leaves the view at once, before any recombination.
  bitmaps.RecordDeleted(20);
  EXPECT_EQ(nav.ViewCount(), 48u);
  nav.GoToRecordNumber(19);
  nav.Skip(+1);
  EXPECT_EQ(nav.CurrentRecordNumber(), 21u);
  // Deleting a record out of view does not lower the count again.
  bitmaps.RecordDeleted(20);
  EXPECT_EQ(nav.ViewCount(), 48u);

  // A record written into a new slot appears with the next combination.
  bitmaps.RecordChanged(51, RecordWithKey(51, 51), 51);
  bitmaps.CombineBitmaps();
  EXPECT_EQ(nav.ViewCount(), 49u);
  nav.GoLast();
  EXPECT_EQ(nav.CurrentRecordNumber(), 51u);
}

// Combining one written record gives the view and count that combining the
// whole view gives, over records written in place and into new slots, in
// and out of a range and of two filters.
TEST_F(RecordBitmapsTest, CombiningAWrittenRecordAgreesWithTheWholeView) {
  TIndexFile& file = CreateSlots(200, [](uint32_t r) { return r % 9 == 0; });
  TRecordBitmaps& bitmaps = file.Bitmaps();
  // The fixed seed repeats the same sequence of writes in every run, so a failing step number can
  // be reproduced.
  std::mt19937 random(19);
  // The second filter reads this by reference, so its answer for a record shifts with every write.
  // Record 5 fails after one change (6 divides by 3) and passes after two (7 does not).
  uint32_t changes = 0;
  auto odd = std::make_unique<TRuleFilter>([](uint32_t r) { return r % 2 == 1; });
  auto flipping = std::make_unique<TRuleFilter>([&](uint32_t r) { return (r + changes) % 3 != 0; });
  bitmaps.Filters().push_back(std::move(odd));
  bitmaps.Filters().push_back(std::move(flipping));
  for (const bool with_range : {false, true}) {
    SCOPED_TRACE(with_range ? "range" : "no range");
    TIndexNavigation& nav = file.Navigation();
    if (with_range) {
      nav.SetRangeStart(NumberKey(index_, 40));
      nav.SetRangeEnd(NumberKey(index_, 400));
      nav.ActivateRange();
    }
    bitmaps.UpdateBitmapMode();
    // The second pass reuses the file and its filters but starts over at 200 slots; the rebuild
    // below drops what the first pass appended.
    uint32_t slots = 200;
    bitmaps.RebuildBitmaps(slots);
    bitmaps.CombineBitmaps();
    for (int step = 0; step < 300; ++step) {
      ++changes;
      const bool append = random() % 4 == 0;
      // An append raises the slot count before it is passed on, so the count given to
      // RecordChanged already includes the new slot. Otherwise the record is one of 1 to slots.
      const uint32_t r = append ? ++slots : 1 + random() % slots;
      // Keys run from 0 to 499 while the range is 40 to 400, so writes land below, inside and
      // above it.
      bitmaps.RecordChanged(r, RecordWithKey(r, random() % 500), slots);
      bitmaps.CombineRecord(r);
      // The result of the single-record path has to be copied now, because the full combination
      // below rebuilds the view it is compared with.
      const std::vector<uint8_t> view(bitmaps.View().begin(), bitmaps.View().end());
      const uint32_t count = bitmaps.ViewCount();
      bitmaps.CombineBitmaps();
      ASSERT_EQ(view, std::vector<uint8_t>(bitmaps.View().begin(), bitmaps.View().end()))
          << "step " << step;
      ASSERT_EQ(count, bitmaps.ViewCount()) << "step " << step;
    }
  }
}

struct LiveCase {
  const char* name;
  uint32_t deleted_below;  // slots 1 to this are deleted
  uint32_t marked;         // entries walked to build the live bitmap
};

class LiveBitmapTest : public RecordBitmapsTest, public ::testing::WithParamInterface<LiveCase> {};

// The live bitmap can be built by marking live entries or by marking deleted ones and taking the
// complement; the count of marked entries shows that the shorter walk was chosen.
TEST_P(LiveBitmapTest, MarksTheSmallerOfLiveAndDeleted) {
  const uint32_t slots = 300;
  TIndexFile& file = CreateSlots(slots, [&](uint32_t r) { return r <= GetParam().deleted_below; });
  TRecordBitmaps& bitmaps = file.Bitmaps();
  file.SelectIndex(kNaturalOrder);
  // The counter is a running total, so only its growth across the rebuild is compared.
  const uint64_t before = bitmaps.MarkedEntryCount();
  bitmaps.RebuildBitmaps(slots);
  EXPECT_EQ(bitmaps.MarkedEntryCount() - before, GetParam().marked);
  for (uint32_t r = 1; r <= slots; ++r) {
    ASSERT_EQ(TestBit(bitmaps.LiveBitmap(), r), live_.count(r) == 1) << r;
  }
}

// With 300 slots, 50 deleted against 250 live costs 50 entries, 200 deleted against 100 live costs
// 100, and no deleted slot costs none.
INSTANTIATE_TEST_SUITE_P(Deleted, LiveBitmapTest,
                         ::testing::Values(LiveCase{"Few", 50, 50}, LiveCase{"Many", 200, 100},
                                           LiveCase{"None", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RangeBitmapCase {
  const char* name;
  uint32_t low, high;  // key values; 0 and 0xFFFFFFFF stand for the extreme keys
  // Entries walked for the range bitmap: those inside the range or those outside it, whichever are
  // fewer.
  uint32_t marked;
};

class RangeBitmapTest : public RecordBitmapsTest,
                        public ::testing::WithParamInterface<RangeBitmapCase> {};

TEST_P(RangeBitmapTest, RangesOverMoreThanHalfTheTableMarkTheComplement) {
  const RangeBitmapCase& c = GetParam();
  TIndexFile& file = CreateSlots(1000, [](uint32_t) { return false; });
  TIndexNavigation& nav = file.Navigation();
  TRecordBitmaps& bitmaps = file.Bitmaps();
  // This filter passes every record. It only brings bitmap mode on while the primary index stays
  // selected, since the natural order would ignore the range.
  bitmaps.Filters().push_back(std::make_unique<TRuleFilter>([](uint32_t) { return true; }));
  bitmaps.UpdateBitmapMode();
  ASSERT_TRUE(bitmaps.BitmapMode());

  auto bound = [&](uint32_t value, uint8_t extreme) {
    return value == 0 || value == 0xFFFFFFFF ? TKey(index_.key_size, extreme)
                                             : NumberKey(index_, value);
  };
  nav.SetRangeStart(bound(c.low, 0x00));
  nav.SetRangeEnd(bound(c.high, 0xFF));
  nav.ActivateRange();
  nav.ComputeRangeBounds();
  // Read after the range bounds are computed, so that only entries marked by the rebuild are
  // counted.
  const uint64_t before = bitmaps.MarkedEntryCount();
  bitmaps.RebuildBitmaps(1000);
  // The live bitmap marks no entry: nothing is deleted.
  EXPECT_EQ(bitmaps.MarkedEntryCount() - before, c.marked);
  // The extreme bounds are cut to the records that exist: 0 becomes 1 and 0xFFFFFFFF becomes 1000.
  const uint32_t low = std::max(c.low, 1u);
  const uint32_t high = std::min(c.high, 1000u);
  for (uint32_t r = 1; r <= 1000; ++r) {
    ASSERT_EQ(TestBit(bitmaps.RangeBitmap(), r), r >= low && r <= high) << r;
  }
  bitmaps.CombineBitmaps();
  EXPECT_EQ(nav.ViewCount(), high - low + 1);
}

// Keys are 1 to 1000. The range 200 to 299 holds 100 entries and is marked directly; 101 to 1000
// holds 900, so the 100 below it are marked. For 301 to 900 the 300 below and 100 above make 400,
// and the full range leaves nothing outside.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeBitmapTest,
    ::testing::Values(RangeBitmapCase{"SmallRangeDirectly", 200, 299, 100},
                      RangeBitmapCase{"LargeRangeByComplement", 101, 1000, 100},
                      RangeBitmapCase{"LargeRangeEndingEarly", 1, 900, 100},
                      RangeBitmapCase{"Middle", 301, 900, 400},
                      RangeBitmapCase{"EverythingFromTheFirstPossibleKey", 0, 0xFFFFFFFF, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordBitmapsTest, TheFirstPossibleKeyStaysInsideAComplementedRange) {
  // Record 1 has the all-zero key (a null field), the start of a range
  // given without a start key; it has nothing below it to complement.
  TIndexFile& file = CreateFile(index_);
  file.InsertKey(TKey(index_.key_size, 0).data(), 1);
  file.IncRecordCount();
  for (uint32_t r = 2; r <= 10; ++r) {
    file.InsertKey(NumberKey(index_, r).data(), r);
    file.IncRecordCount();
  }
  TIndexNavigation& nav = file.Navigation();
  TRecordBitmaps& bitmaps = file.Bitmaps();
  bitmaps.Filters().push_back(std::make_unique<TRuleFilter>([](uint32_t) { return true; }));
  bitmaps.UpdateBitmapMode();
  nav.SetRangeStart(TKey(index_.key_size, 0));
  nav.SetRangeEnd(NumberKey(index_, 9));
  nav.ActivateRange();
  nav.ComputeRangeBounds();
  // 9 of 10 entries are more than half, so the complement is marked, which here is record 10
  // alone.
  ASSERT_EQ(nav.Range().Size(), 9u);
  bitmaps.RebuildBitmaps(10);
  for (uint32_t r = 1; r <= 10; ++r) EXPECT_EQ(TestBit(bitmaps.RangeBitmap(), r), r <= 9) << r;
}

TEST_F(RecordBitmapsTest, InBitmapModeNavigationStopsOnlyOnRecordsInView) {
  TIndexFile& file = CreateSlots(1000, [](uint32_t) { return false; });
  TIndexNavigation& nav = file.Navigation();
  TRecordBitmaps& bitmaps = file.Bitmaps();
  auto even = std::make_unique<TRuleFilter>([](uint32_t r) { return r % 2 == 0; });
  // Taken before the move; the filter list then owns the object, which stays where it is, so the
  // reference remains usable.
  TRuleFilter& filter = *even;
  bitmaps.Filters().push_back(std::move(even));
  bitmaps.UpdateBitmapMode();
  nav.SetRangeStart(NumberKey(index_, 100));
  nav.SetRangeEnd(NumberKey(index_, 700));
  nav.ActivateRange();
  nav.ComputeRangeBounds();
  bitmaps.RebuildBitmaps(1000);
  bitmaps.CombineBitmaps();
  // One rebuild and one combination together ask the filter for a whole evaluation just once.
  EXPECT_EQ(filter.evaluations, 1);
  // The even numbers from 100 to 700: 600 / 2 + 1.
  ASSERT_EQ(nav.ViewCount(), 301u);

  // Positions still count every entry of the range.
  nav.GoFirst();
  EXPECT_EQ(nav.CurrentRecordNumber(), 100u);
  // The three steps count records in view, 102, 104 and 106. The position is still 106 - 100 + 1 =
  // 7, because the odd entries between them count too.
  nav.Skip(+3);
  EXPECT_EQ(nav.CurrentRecordNumber(), 106u);
  EXPECT_EQ(nav.CurrentPosition(), 7u);
  nav.Skip(-1);
  EXPECT_EQ(nav.CurrentRecordNumber(), 104u);

  // A key that is absent or filtered out lands on the next record in view: 301 exists but is odd,
  // so 302 is reached. 50 lies before the range and gives its first record; 800 lies past it and
  // gives the last one with Eof set.
  struct Find {
    uint32_t key;
    bool found;
    uint32_t record;
    bool eof;
  } finds[] = {{302, true, 302, false},
               {301, false, 302, false},
               {50, false, 100, false},
               {800, false, 700, true},
               {699, false, 700, false}};
  for (const Find& find : finds) {
    EXPECT_EQ(nav.FindKey(NumberKey(index_, find.key), true, false), find.found) << find.key;
    EXPECT_EQ(nav.CurrentRecordNumber(), find.record) << find.key;
    EXPECT_EQ(nav.Eof(), find.eof) << find.key;
  }
  nav.GoLast();
  EXPECT_EQ(nav.CurrentRecordNumber(), 700u);
  nav.Skip(+1);
  EXPECT_TRUE(nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 700u);
  nav.GoToPosition(2);  // record 101, out of view: on to 102
  EXPECT_EQ(nav.CurrentRecordNumber(), 102u);

  // A written record that leaves the range leaves the view.
  bitmaps.RecordChanged(400, RecordWithKey(400, 900), 1000);
  bitmaps.CombineBitmaps();
  // Record 400 is even and was in view, so its new key 900 takes one off the 301.
  EXPECT_EQ(nav.ViewCount(), 300u);
  EXPECT_FALSE(TestBit(bitmaps.RangeBitmap(), 400));

  // Without an active filter bitmap mode ends and the bitmaps go; the range
  // decides by keys again.
  filter.active = false;
  // Setting the flag on the filter changes nothing by itself; this call looks at the filters again
  // and leaves bitmap mode.
  bitmaps.UpdateBitmapMode();
  EXPECT_FALSE(bitmaps.BitmapMode());
  EXPECT_TRUE(bitmaps.View().empty());
  // All entries from 100 to 700 count again, odd ones included. Record 400 is among them, since
  // RecordChanged updated the bitmaps and not the key in the index.
  EXPECT_EQ(nav.ViewCount(), 601u);
}

TEST_F(RecordBitmapsTest, AFilterMatchingNothingEmptiesTheView) {
  TIndexFile& file = CreateSlots(40, [](uint32_t) { return false; });
  TRecordBitmaps& bitmaps = file.Bitmaps();
  bitmaps.Filters().push_back(std::make_unique<TRuleFilter>([](uint32_t) { return false; }));
  bitmaps.UpdateBitmapMode();
  bitmaps.RebuildBitmaps(40);
  bitmaps.CombineBitmaps();
  TIndexNavigation& nav = file.Navigation();
  EXPECT_EQ(nav.ViewCount(), 0u);
  nav.GoFirst();
  // An empty view is both at its beginning and at its end, with 0 as the current record number.
  EXPECT_TRUE(nav.Bof() && nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 0u);
}

}  // namespace
}  // namespace torvik
