/*
 * Evaluates a bound filter tree on a fixed set of records and drops the results, so a run shows
 * only what evaluation raises. The table, the records and the fetcher are static locals, built on
 * first use and shared by later calls. Records take their layout from the same table that callers
 * bind their trees to.
 */
#include "fuzz/filter_fuzzing.h"

#include <string_view>

#include "engine/expr/expr_evaluator.h"

namespace torvik::fuzzing {

namespace {

std::vector<std::vector<uint8_t>> MakeRecords(const testing::TTestTable& table) {
  std::vector<std::vector<uint8_t>> records;
  records.push_back(table.NewRecord());

  std::vector<uint8_t> usual = table.NewRecord();
  table.PutText(usual, "Name", "Smith");
  table.PutText(usual, "City", "Moscow");
  table.PutNumber(usual, "Qty", int32_t{5});
  table.PutNumber(usual, "Small", int16_t{-3});
  table.PutNumber(usual, "Count", uint16_t{7});
  table.PutNumber(usual, "Active", uint16_t{1});
  table.PutNumber(usual, "Price", 2.5);
  table.PutNumber(usual, "Born", int32_t{730000});
  table.PutNumber(usual, "At", int32_t{3600000});
  table.PutNumber(usual, "Stamp", 63000000000000.0);
  table.PutNumber(usual, "Cash", 12.25);
  records.push_back(usual);

  // Every stored field marked as holding a value, the value bytes a pattern:
  // not-a-number floats, unnormalised decimals, strings without an end.
  std::vector<uint8_t> arbitrary = table.NewRecord();
  for (size_t i = kRecordPrefixSize; i < arbitrary.size(); ++i) {
    // The subtraction wraps and the cast keeps the low byte: i = 40 gives 255 - 280 = -25, stored
    // as 231.
    arbitrary[i] = static_cast<uint8_t>(0xFF - i * 7);
  }
  for (std::string_view name : {"Name", "Qty", "Small", "Count", "Active", "Price", "Amount",
                                "Born", "At", "Stamp", "Notes", "City", "Cash"}) {
    // Must follow the pattern loop, which also overwrites these marker bytes and would write 0, a
    // null field, at offset 73.
    arbitrary[table.Descriptor(name).offset] = 1;
  }
  records.push_back(arbitrary);
  return records;
}

}  // namespace

const testing::TTestTable& FilterTable() {
  static const testing::TTestTable table = testing::StandardTable();
  return table;
}

void EvaluateOnRecords(const FilterNode& tree) {
  static const std::vector<std::vector<uint8_t>> records = MakeRecords(FilterTable());
  static const TFetchField fetch = FilterTable().Fetcher();
  for (const std::vector<uint8_t>& record : records) {
    EvaluateExpr(tree, record, fetch, TExprLocale{});
    EvaluateExpr(tree, record, fetch, TExprLocale{0x0419, 0});
  }
}

}  // namespace torvik::fuzzing
