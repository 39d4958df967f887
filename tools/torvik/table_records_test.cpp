// The record walks of the commands that read a table.
#include "tools/torvik/table_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/data/data_file_testing.h"
#include "engine/data/data_format/record_image.h"
#include "platform/os/fault_injection.h"

namespace tools {
namespace {

using namespace torvik;
using namespace torvik::data_testing;

constexpr uint16_t kKeyField = 1;
constexpr uint16_t kNameField = 2;
constexpr int32_t kRecords = 600;

class TableRecordsTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    CreateTable(Definition({Field("Key", eftInteger), Field("Name", eftString, 20)},
                           {PrimaryIndex({kKeyField}), Index("ByName", {kNameField})}));
    TDataFile& loader = OpenCursor(true);
    for (int32_t n = 1; n <= kRecords; ++n) {
      std::vector<uint8_t> record = BlankRecord(loader);
      PutInteger(loader, record, kKeyField, n);
      // Name order is the reverse of the slots.
      PutText(loader, record, kNameField, "n" + std::to_string(10000 - n));
      loader.AppendRecord(record);
    }
    loader.Close();
  }
};

// Walks a shared reader over every record: the records come in their order,
// the lock is taken once per batch of a few hundred, and nothing is left
// held for the writers of other programs once the walk is over.
TEST_F(TableRecordsTest, WalksReadInBatchesAndKeepNoReadBracket) {
  struct Case {
    const char* name;
    std::function<void(TDataFile&, const TRecordVisitor&)> walk;
    int32_t first_slot;
    int32_t step;
    // One lock for each batch of 256 steps, and for the choice of the index.
    uint64_t locks;
  };
  const std::vector<Case> cases = {
      {"slots",
       [](TDataFile& table, const TRecordVisitor& visit) {
         ForEachSlot(table, SlotChoice::LiveRecords, visit);
       },
       1, 1, 3},
      {"index order",
       [](TDataFile& table, const TRecordVisitor& visit) {
         ForEachInIndexOrder(table, kFirstSecondaryIndex, visit);
       },
       kRecords, -1, 1 + 3},
      {"natural order", ForEachInNaturalOrder, 1, 1, 1 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataFile& table = OpenCursor();
    std::vector<int32_t> slots;
    platform::os::FaultPlan counting;
    counting.operations = static_cast<unsigned>(platform::os::FileOperation::Lock);
    counting.fail_at = std::numeric_limits<uint64_t>::max();
    {
      const platform::os::ScopedFaultInjection count_locks(counting);
      c.walk(table, [&](uint32_t number, std::span<const uint8_t> record) {
        EXPECT_EQ(RecordLink(record), number);
        slots.push_back(static_cast<int32_t>(number));
      });
      EXPECT_EQ(platform::os::FaultInjectionCallCount(), c.locks);
    }
    ASSERT_EQ(slots.size(), static_cast<size_t>(kRecords));
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(slots[i], c.first_slot + c.step * static_cast<int32_t>(i));
    }
    EXPECT_FALSE(table.ReadBracketHeld());
    table.Close();
  }
}

}  // namespace
}  // namespace tools
