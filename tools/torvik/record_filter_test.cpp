// Filter texts as the cursor's own filters: the walks reach the records they
// accept, and an index that answers a condition spares the other records'
// reads.
#include "tools/torvik/record_filter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/data/data_file_testing.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/record_walks.h"
#include "platform/os/fault_injection.h"

namespace tools {
namespace {

using namespace torvik;
using namespace torvik::data_testing;

constexpr uint16_t kKeyField = 1;
constexpr uint16_t kNameField = 2;
constexpr uint16_t kDomField = 3;
constexpr int32_t kRecords = 10000;

class CursorRecordFilterTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    // Wide records, so that a walk over all of them reads many runs.
    CreateTable(Definition(
        {Field("Key", eftInteger), Field("Name", eftString, 200), Field("Dom", eftString, 8)},
        {PrimaryIndex({kKeyField}), Index("ByName", {kNameField})}));
    TDataFile& loader = OpenCursor(true);
    for (int32_t n = 1; n <= kRecords; ++n) {
      std::vector<uint8_t> record = BlankRecord(loader);
      PutInteger(loader, record, kKeyField, n);
      PutText(loader, record, kNameField, "n" + std::to_string(n % 1000) + "-" + std::to_string(n));
      PutText(loader, record, kDomField, std::to_string(n % 1000));
      loader.AppendRecord(record);
    }
    loader.Close();
  }

  static platform::os::FaultPlan CountingReads() {
    platform::os::FaultPlan counting;
    counting.operations = static_cast<unsigned>(platform::os::FileOperation::Read);
    counting.fail_at = std::numeric_limits<uint64_t>::max();
    return counting;
  }

  // The numbers of the records the filter lets the natural-order walk reach,
  // and the reads of the data and index files it took, the filter's own
  // included.
  std::vector<uint32_t> Walk(const std::string& text, uint64_t& reads) {
    TDataFile& table = OpenCursor();
    std::vector<uint32_t> numbers;
    {
      const platform::os::ScopedFaultInjection count_reads(CountingReads());
      RecordFilter filter(table, kNaturalOrder, ParseFilterText(table.FieldList(), text));
      EXPECT_TRUE(table.IndexFile().InNaturalOrder());
      ForEachRecord(table, [&](uint32_t number, std::span<const uint8_t> record) {
        EXPECT_EQ(RecordLink(record), number);
        numbers.push_back(number);
      });
      reads = platform::os::FaultInjectionCallCount();
      filter.Drop();
    }
    // Dropped: the walk reaches every record again.
    size_t all = 0;
    ForEachRecord(table, [&](uint32_t, std::span<const uint8_t>) { ++all; });
    EXPECT_EQ(all, static_cast<size_t>(kRecords));
    table.Close();
    return numbers;
  }
};

TEST_F(CursorRecordFilterTest, AnIndexedPrefixReadsOnlyTheRecordsItAccepts) {
  std::vector<uint32_t> expected;
  for (uint32_t n = 1; n <= kRecords; ++n) {
    if (n % 1000 == 42) expected.push_back(n);
  }
  uint64_t indexed_reads = 0;
  uint64_t scanning_reads = 0;
  // The name index answers the prefix; no index leads with Dom.
  EXPECT_EQ(Walk("Name = 'n42-*'", indexed_reads), expected);
  EXPECT_EQ(Walk("Dom = '42'", scanning_reads), expected);
  // 10 records of 10000: a few index pages and the records' own runs,
  // against every run of the data file, read once: the order is chosen
  // before the filter's view is built, which a change of order would build
  // again.
  TDataFile& table = OpenCursor();
  const uint64_t records_per_run = kRecordReadBytes / table.StoredRecordSize();
  const uint64_t runs = (kRecords + records_per_run - 1) / records_per_run;
  EXPECT_LT(indexed_reads * 2, runs) << indexed_reads << " reads with the index";
  EXPECT_LT(scanning_reads * 2, runs * 3)
      << scanning_reads << " reads without, " << runs << " runs of records";
}

}  // namespace
}  // namespace tools
