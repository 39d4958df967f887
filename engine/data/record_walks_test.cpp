#include "engine/data/record_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/cursor_filters.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/index_definition.h"
#include "platform/os/fault_injection.h"

namespace torvik {
namespace {

using namespace data_testing;

constexpr uint16_t kKeyField = 1;
constexpr uint16_t kNameField = 2;
constexpr uint32_t kRecords = 600;

// A slot the walks see: its number, the key it holds and whether it is live.
struct TSeenSlot {
  uint32_t number = 0;
  int32_t key = 0;
  bool live = false;
  bool operator==(const TSeenSlot&) const = default;
};

class RecordWalksTest : public DataFileTest {
 protected:
  // Key = n in slot n, names in the reverse order of the slots; every
  // seventh record deleted.
  void SetUp() override {
    DataFileTest::SetUp();
    CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                           {PrimaryIndex({kKeyField}), Index("ByName", {kNameField})}));
    TDataFile& loader = OpenCursor(true);
    for (uint32_t n = 1; n <= kRecords; ++n) {
      std::vector<uint8_t> record = BlankRecord(loader);
      PutInteger(loader, record, kKeyField, static_cast<int32_t>(n));
      PutText(loader, record, kNameField, "n" + std::to_string(10000 - n));
      loader.AppendRecord(record);
    }
    loader.SelectIndex(kNaturalOrder);
    for (uint32_t n = 7; n <= kRecords; n += 7) {
      GoTo(loader, n);
      loader.DeleteRecord(true);
    }
    loader.Close();
  }

  static bool Deleted(uint32_t n) { return n % 7 == 0; }

  static std::vector<TSeenSlot> Expected(bool with_deleted, bool reversed) {
    std::vector<TSeenSlot> expected;
    for (uint32_t n = 1; n <= kRecords; ++n) {
      if (Deleted(n) && !with_deleted) continue;
      expected.push_back({n, static_cast<int32_t>(n), !Deleted(n)});
    }
    if (reversed) std::reverse(expected.begin(), expected.end());
    return expected;
  }

  // What the walk hands over, and the lock calls it makes.
  static std::vector<TSeenSlot> Seen(TDataFile& table,
                                     const std::function<void(const TRecordVisitor&)>& walk,
                                     uint64_t& locks) {
    std::vector<TSeenSlot> seen;
    platform::os::FaultPlan counting;
    counting.operations = static_cast<unsigned>(platform::os::FileOperation::Lock);
    counting.fail_at = std::numeric_limits<uint64_t>::max();
    const platform::os::ScopedFaultInjection count_locks(counting);
    walk([&](uint32_t number, std::span<const uint8_t> record) {
      EXPECT_EQ(record.size(), table.RecordSize());
      const bool live = RecordStatusByte(record) == static_cast<uint8_t>(TRecordStatus::Live);
      if (live) {
        EXPECT_EQ(RecordLink(record), number);
      }
      seen.push_back({number, IntegerOf(table, record, kKeyField).value_or(0), live});
    });
    locks = platform::os::FaultInjectionCallCount();
    return seen;
  }
};

// A shared reader's walks: the records in their order, one lock for each
// batch of 256 steps, and nothing left held for the writers of other
// programs once the walk is over.
TEST_F(RecordWalksTest, WalksHandTheirRecordsInOrderInBatches) {
  struct Case {
    const char* name;
    uint8_t order;
    std::function<void(TDataFile&, const TRecordVisitor&)> walk;
    std::vector<TSeenSlot> expected;
  };
  const std::vector<Case> cases = {
      {"live slots", kPrimaryIndex,
       [](TDataFile& table, const TRecordVisitor& visit) {
         ForEachSlot(table, TSlotChoice::LiveRecords, visit);
       },
       Expected(false, false)},
      {"every slot", kPrimaryIndex,
       [](TDataFile& table, const TRecordVisitor& visit) {
         ForEachSlot(table, TSlotChoice::EverySlot, visit);
       },
       Expected(true, false)},
      {"index order", kFirstSecondaryIndex, ForEachRecord, Expected(false, true)},
      {"natural order", kNaturalOrder, ForEachRecord, Expected(false, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataFile& table = OpenCursor();
    table.SelectIndex(c.order);
    uint64_t locks = 0;
    EXPECT_EQ(Seen(
                  table, [&](const TRecordVisitor& visit) { c.walk(table, visit); }, locks),
              c.expected);
    // 600 slots, or 514 records and the end.
    EXPECT_EQ(locks, 3u);
    EXPECT_FALSE(table.ReadBracketHeld());
    table.Close();
  }
}

TEST_F(RecordWalksTest, TheSlotWalkLeavesTheRecordCacheAsItWas) {
  TDataFile& table = OpenCursor();
  table.SelectIndex(kNaturalOrder);
  std::vector<uint8_t> record = BlankRecord(table);
  table.First();
  ASSERT_EQ(table.ReadNext(record), 0);
  const TRecordCache& cache = table.RecordCache();
  ASSERT_TRUE(cache.Contains(1));
  ASSERT_FALSE(cache.Contains(kRecords - 1));
  uint64_t locks = 0;
  EXPECT_EQ(
      Seen(
          table,
          [&](const TRecordVisitor& visit) { ForEachSlot(table, TSlotChoice::LiveRecords, visit); },
          locks),
      Expected(false, false));
  EXPECT_TRUE(cache.Contains(1));
  EXPECT_FALSE(cache.Contains(kRecords - 1));
  // The cursor still stands where it stood.
  ASSERT_EQ(table.ReadNext(record), 0);
  EXPECT_EQ(IntegerOf(table, record, kKeyField), 2);
}

// A change of the cursor's own that is still in its cache (a transaction
// keeps them all there) is what the walk reads; another cursor's change is
// read once it is written.
TEST_F(RecordWalksTest, TheSlotWalkReadsChangesNotYetWritten) {
  TDataFile& table = OpenCursor();
  TDataFile& other = OpenCursor();
  table.SelectIndex(kNaturalOrder);
  other.SelectIndex(kNaturalOrder);
  const auto key_in_slot = [](TDataFile& cursor, uint32_t slot) {
    std::optional<int32_t> key;
    ForEachSlot(cursor, TSlotChoice::LiveRecords,
                [&](uint32_t number, std::span<const uint8_t> record) {
                  if (number == slot) key = IntegerOf(cursor, record, kKeyField);
                });
    return key;
  };
  std::vector<uint8_t> record = BlankRecord(table);

  table.StartTransaction();
  GoTo(table, 300);
  ASSERT_EQ(table.ReadCurrent(record, true), 0);
  PutInteger(table, record, kKeyField, 3000);
  table.ModifyRecord(record, true, true);
  EXPECT_EQ(key_in_slot(table, 300), 3000);
  table.EndTransaction();
  EXPECT_EQ(key_in_slot(table, 300), 300);

  GoTo(other, 300);
  other.DeleteRecord(true);
  EXPECT_EQ(key_in_slot(table, 300), std::nullopt);
}

// A page of zeros (a write that never reached the disk) leaves slots that
// are live by their status byte but name slot 0 as their own: no walk hands
// them over, as records or as deleted slots.
TEST_F(RecordWalksTest, NoWalkHandsOverADamagedSlot) {
  uint32_t record_size = 0;
  uint64_t first_slot = 0;
  {
    TDataFile& table = OpenCursor();
    record_size = table.StoredRecordSize();
    first_slot = table.Header().RecordSlotOffset(1);
    table.Close();
  }
  std::vector<uint8_t> bytes = ReadFile(DataPath());
  ASSERT_GE(bytes.size(), 8192u);
  std::fill(bytes.begin() + 4096, bytes.begin() + 8192, uint8_t{0});
  WriteFile(DataPath(), bytes);
  // The slots whose status byte and own number lie in the zeroed page.
  const auto damaged = [&](uint32_t n) {
    const uint64_t at = first_slot + uint64_t{n - 1} * record_size;
    return at >= 4096 && at + 5 <= 8192;
  };
  ASSERT_TRUE(damaged(100));
  std::vector<TSeenSlot> live;
  std::vector<TSeenSlot> every;
  for (const TSeenSlot& slot : Expected(true, false)) {
    if (damaged(slot.number)) continue;
    every.push_back(slot);
    if (slot.live) live.push_back(slot);
  }

  TDataFile& table = OpenCursor();
  table.SelectIndex(kNaturalOrder);
  uint64_t locks = 0;
  EXPECT_EQ(
      Seen(
          table,
          [&](const TRecordVisitor& visit) { ForEachSlot(table, TSlotChoice::LiveRecords, visit); },
          locks),
      live);
  EXPECT_EQ(
      Seen(
          table,
          [&](const TRecordVisitor& visit) { ForEachSlot(table, TSlotChoice::EverySlot, visit); },
          locks),
      every);
  EXPECT_EQ(Seen(
                table, [&](const TRecordVisitor& visit) { ForEachRecord(table, visit); }, locks),
            live);
}

// The index builder takes every slot from the engine's source: an index added
// over the table holds every live record.
TEST_F(RecordWalksTest, TheSlotsAreTheIndexBuildersSource) {
  TDataFile& table = OpenCursor(true);
  TIndexDescriptor by_key_descending;
  by_key_descending.name = "Down";
  by_key_descending.descending = true;
  by_key_descending.field_count = 1;
  by_key_descending.field_numbers[0] = kKeyField;
  TIndexDefinitions(table.IndexFile(), table).AddIndex(false, by_key_descending, SlotsOf(table));
  table.SelectIndex("Down");
  uint64_t locks = 0;
  EXPECT_EQ(Seen(
                table, [&](const TRecordVisitor& visit) { ForEachRecord(table, visit); }, locks),
            Expected(false, true));
  EXPECT_EQ(locks, 0u);  // an exclusive cursor takes none
}

// The order is chosen before a filter is activated: choosing it afterwards
// evaluates the filter on every record once more.
TEST_F(RecordWalksTest, AChangeOfOrderEvaluatesTheFiltersAgain) {
  TDataFile& table = OpenCursor();
  uint32_t tests = 0;
  TCursorFilters filters(table);
  TFilter* odd = filters.AddFilter([&](std::span<const uint8_t> record, uint32_t) {
    ++tests;
    return RecordId(record) % 2 == 1;
  });
  table.SelectIndex(kNaturalOrder);
  filters.ActivateFilter(odd);
  const uint32_t live = static_cast<uint32_t>(Expected(false, false).size());
  EXPECT_EQ(tests, live);
  std::vector<uint32_t> reached;
  ForEachRecord(table,
                [&](uint32_t number, std::span<const uint8_t>) { reached.push_back(number); });
  EXPECT_EQ(tests, live);
  std::vector<uint32_t> odd_live;
  for (uint32_t n = 1; n <= kRecords; n += 2) {
    if (!Deleted(n)) odd_live.push_back(n);
  }
  EXPECT_EQ(reached, odd_live);

  table.SelectIndex(kPrimaryIndex);
  EXPECT_EQ(tests, 2 * live);
  filters.DropFilter(odd);
}

}  // namespace
}  // namespace torvik
