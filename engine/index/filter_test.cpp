#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/expr/expr_blob_writer.h"
#include "engine/index/filter_classification.h"
#include "engine/index/filter_test_support.h"

namespace torvik {
namespace {

using testing::TTestFieldDef;

const std::vector<TTestFieldDef> kFields = {
    {"Id", eftInteger},   {"Name", eftString, 12}, {"City", eftString, 12}, {"Qty", eftInteger},
    {"Code", eftInteger}, {"Active", eftBoolean},  {"Small", eftSmallInt},  {"Count", eftWord},
};

// Name and Qty ascending, City case-insensitive, Active, Small in a
// descending index, Count in an index whose field alone is descending.
const std::vector<TFilterTestIndex> kIndexes = {
    {"Name"},   {"City", false, true},         {"Qty"},
    {"Active"}, {"Small", false, false, true}, {"Count", false, false, false, true},
};

class FilterTest : public IndexFileFixture {
 protected:
  bool InMemory() const override { return true; }
  void TearDown() override {
    table_.reset();
    IndexFileFixture::TearDown();
  }

  TFilterTable& MakeTable(bool primary_index = true) {
    table_ = std::make_unique<TFilterTable>(TablePath(), kFields, primary_index, kIndexes);
    return *table_;
  }

  // Record r: Name one of five (null every tenth), City in mixed case, Qty
  // = r (null every thirteenth), Code = r mod 4, Active every third, Small
  // from -5 to 5, Count r mod 9.
  TFilterTable& FilledTable(uint32_t records, bool primary_index = true) {
    TFilterTable& table = MakeTable(primary_index);
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Chess", "Delta"};
    const char* cities[] = {"Paris", "PARIS", "oslo", "Rome", "rome"};
    const testing::TTestTable& fields = table.Fields();
    for (uint32_t r = 1; r <= records; ++r) {
      std::vector<uint8_t> record = table.NewRecord();
      fields.PutNumber(record, "Id", int32_t(r));
      if (r % 10 != 0) fields.PutText(record, "Name", names[r % 5]);
      fields.PutText(record, "City", cities[r % 5]);
      if (r % 13 != 0) fields.PutNumber(record, "Qty", int32_t(r));
      fields.PutNumber(record, "Code", int32_t(r % 4));
      fields.PutNumber(record, "Active", uint16_t(r % 3 == 0 ? 1 : 0));
      fields.PutNumber(record, "Small", int16_t(int(r % 11) - 5));
      fields.PutNumber(record, "Count", uint16_t(r % 9));
      table.Append(record);
    }
    return table;
  }

  // Attaches and enables the text's filter, then checks the view against
  // the evaluator and returns the records fetched to build it.
  uint64_t CheckView(TFilterTable& table, const std::string& text, uint8_t options = 0) {
    const uint64_t before = table.Host().fetches;
    TFilter& filter = table.Enable(text, options);
    const uint64_t fetched = table.Host().fetches - before;
    EXPECT_EQ(table.Walk(), table.Expected(text, options)) << text;
    EXPECT_EQ(table.File().Navigation().ViewCount(), table.Expected(text, options).size()) << text;
    EXPECT_EQ(table.Filters().DetachFilter(&filter), 0);
    table.File().Bitmaps().CombineBitmaps();
    return fetched;
  }

  std::unique_ptr<TFilterTable> table_;
};

TEST_F(FilterTest, ConditionsOnTheFirstFieldOfAnIndexReadNoRecord) {
  TFilterTable& table = FilledTable(120);
  struct Case {
    const char* text;
    uint8_t options;
  } cases[] = {
      {"Name = 'Bravo'", 0},
      {"Name <> 'Bravo'", 0},
      {"Name > 'Charlie'", 0},
      {"Name >= 'Charlie'", 0},
      // A null name compares as the empty string: it is below 'C'.
      {"Name < 'C'", 0},
      {"Name <= 'Bravo'", 0},
      {"Name = NULL", 0},
      {"Name <> NULL", 0},
      {"Name = 'Ch*'", 0},
      {"Name <> 'Ch*'", 0},
      {"City = 'paris'", foCaseInsensitive},
      {"City = 'RO*'", foCaseInsensitive},
      {"Qty > 100", 0},
      {"Qty < 5", 0},
      {"Qty >= -3", 0},
      {"Qty <> 7", 0},
      {"Qty >= 50 AND Qty <= 60", 0},
      {"Qty = 3 OR Name = 'Alpha'", 0},
      {"NOT (Qty > 10)", 0},
      {"Active", 0},
      {"NOT Active", 0},
      {"Small > 0", 0},
      {"Small <= -3", 0},
      {"Small = 2 OR Small = NULL", 0},
      {"Qty < -1000", 0},
      {"Qty > 99999", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckView(table, c.text, c.options), 0u) << c.text;
  }
}

// Every integer width at its extremes, through an index where one answers
// and record by record where none can (a long word's key holds its bytes
// lowest first, which do not order by value), against the values by hand:
// a null field is unequal to every constant and orders as its stored zero.
TEST_F(FilterTest, IntegerConditionsOfEveryWidthHoldForTheirValues) {
  struct Width {
    const char* field;
    uint8_t type;
    std::vector<int64_t> stored;     // records 1 to 5; record 6 is null
    std::vector<int64_t> constants;  // as the filter texts write them
    bool by_index;
  };
  const std::vector<Width> widths = {
      {"S", eftSmallInt, {-32768, -32767, 0, 32766, 32767}, {-32768, -1, 0, 32766, 32767}, true},
      {"I",
       eftInteger,
       {INT32_MIN, INT32_MIN + 1, 0, INT32_MAX - 1, INT32_MAX},
       {INT32_MIN, -1, 0, 1, INT32_MAX},
       true},
      {"W", eftWord, {0, 1, 2, 65534, 65535}, {0, 1, 65534, 65535}, true},
      {"L",
       eftLongWord,
       {0, 1, 2147483647, 2147483648, 4294967295},
       {-1, 0, 1, 2, 2147483647, 2147483648, 4294967294, 4294967295},
       false},
  };
  std::vector<TTestFieldDef> fields = {{"Id", eftInteger}};
  std::vector<TFilterTestIndex> indexes;
  for (const Width& width : widths) {
    fields.push_back({width.field, width.type});
    indexes.push_back({width.field});
  }
  table_ = std::make_unique<TFilterTable>(TablePath(), fields, true, indexes);
  TFilterTable& table = *table_;
  for (uint32_t r = 1; r <= 6; ++r) {
    std::vector<uint8_t> record = table.NewRecord();
    table.Fields().PutNumber(record, "Id", int32_t(r));
    for (const Width& width : widths) {
      if (r == 6) continue;
      // The value's low bytes, as many as the field holds.
      uint8_t bytes[sizeof(int64_t)];
      StoreLittleEndian<int64_t>(bytes, width.stored[r - 1]);
      table.Fields().Put(record, width.field, bytes);
    }
    table.Append(record);
  }

  const struct {
    const char* text;
    bool (*holds)(int64_t, int64_t);
    bool tests_equality;  // a null field is unequal, else it orders as 0
  } operators[] = {
      {"=", [](int64_t v, int64_t c) { return v == c; }, true},
      {"<>", [](int64_t v, int64_t c) { return v != c; }, true},
      {">", [](int64_t v, int64_t c) { return v > c; }, false},
      {"<", [](int64_t v, int64_t c) { return v < c; }, false},
      {">=", [](int64_t v, int64_t c) { return v >= c; }, false},
      {"<=", [](int64_t v, int64_t c) { return v <= c; }, false},
  };
  for (const Width& width : widths) {
    for (const int64_t constant : width.constants) {
      for (const auto& op : operators) {
        const std::string text =
            std::string(width.field) + " " + op.text + " " + std::to_string(constant);
        std::set<uint32_t> expected;
        for (uint32_t r = 1; r <= 5; ++r) {
          if (op.holds(width.stored[r - 1], constant)) expected.insert(r);
        }
        const bool null_holds =
            op.tests_equality ? std::string_view(op.text) == "<>" : op.holds(0, constant);
        if (null_holds) expected.insert(6);
        // The evaluator by itself, then the view (which CheckView compares
        // with the evaluator's records).
        EXPECT_EQ(table.Expected(text), expected) << text;
        EXPECT_EQ(CheckView(table, text), width.by_index ? 0u : 6u) << text;
      }
    }
  }
}

TEST_F(FilterTest, EqualityWithAnEmptyStringSelectsTheNullFields) {
  TFilterTable& table = FilledTable(60);
  TFilter& filter = table.Enable("Name = ''");
  EXPECT_EQ(table.Host().fetches, 0u);
  EXPECT_EQ(table.Walk(), (std::set<uint32_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(filter.Tree()->classification, kByIndex);
}

TEST_F(FilterTest, ConditionsNoIndexAnswersAreScanned) {
  TFilterTable& table = FilledTable(80);
  const char* texts[] = {
      "Qty = Code",                  // two fields
      "Code = 2",                    // first in no index
      "Count = 3",                   // first in an index whose field alone is descending
      "City = 'Paris'",              // case-sensitive, but the index is not
      "Name = 'Charlie-Charlie-X'",  // longer than the field holds
      "Name = 'Bravo' OR Code = 1",  // one side by records makes the whole OR
      "Active > False",              // booleans never order
  };
  for (const char* text : texts) {
    EXPECT_EQ(CheckView(table, text), 80u) << text;
  }
}

TEST_F(FilterTest, WithoutAPrimaryIndexEveryFilterIsScanned) {
  TFilterTable& table = FilledTable(50, false);
  ASSERT_TRUE(table.File().InNaturalOrder());
  table.File().Bitmaps().RebuildBitmaps(table.SlotCount());
  EXPECT_EQ(CheckView(table, "Name = 'Bravo'"), 50u);
  EXPECT_EQ(CheckView(table, "Qty > 25"), 50u);
}

TEST_F(FilterTest, AConditionOverMoreThanHalfOfTheRecordsMarksTheComplement) {
  TFilterTable& table = FilledTable(200);
  for (uint32_t r : {7u, 8u, 150u}) table.Delete(r);
  TRecordBitmaps& bitmaps = table.File().Bitmaps();
  struct Case {
    const char* text;
    uint64_t marked;
  } cases[] = {
      // Qty = r, null for multiples of 13: of the 197 live records 15 are
      // null and 182 have values.
      // 45 values up to 50 (less 13, 26, 39 and the deleted 7, 8), then the
      // 15 nulls, which compare as zero.
      {"Qty <= 50", 60},
      // 137 values above 50: the 15 nulls and 45 values below instead.
      {"Qty > 50", 60},
      // The 1 inside, inverted.
      {"Qty <> 10", 1},
      // All 182 values: the 15 nulls below instead; then the nulls, as zero.
      {"Qty >= -5", 30},
      // The 15 nulls, inverted.
      {"Qty <> NULL", 15},
      // Every tenth name is null, 19 of them live (150 is deleted).
      {"Name <> NULL", 19},
  };
  for (const Case& c : cases) {
    const TAttachedFilter attached =
        table.Filters().AttachFilter(table.Blob(c.text), table.Lookup());
    ASSERT_EQ(table.Filters().EnableFilter(attached.filter), 0);
    bitmaps.RebuildBitmaps(table.SlotCount());
    const uint64_t before = bitmaps.MarkedEntryCount();
    attached.filter->Evaluate(bitmaps.LiveBitmap(), table.SlotCount());
    EXPECT_EQ(bitmaps.MarkedEntryCount() - before, c.marked) << c.text;
    bitmaps.CombineBitmaps();
    EXPECT_EQ(table.Walk(), table.Expected(c.text)) << c.text;
    ASSERT_EQ(table.Filters().DetachFilter(attached.filter), 0);
  }
  EXPECT_EQ(table.Host().fetches, 0u);
}

TEST_F(FilterTest, AConditionMatchingEveryRecordIsTheComplementOfNothing) {
  TFilterTable& table = FilledTable(40);
  table.Delete(5);
  TRecordBitmaps& bitmaps = table.File().Bitmaps();
  TFilter* filter = table.Filters().AttachFilter(table.Blob("Small >= -5"), table.Lookup()).filter;
  ASSERT_EQ(table.Filters().EnableFilter(filter), 0);
  bitmaps.RebuildBitmaps(table.SlotCount());
  // No key lies outside, and no Small is null: nothing is walked.
  const uint64_t before = bitmaps.MarkedEntryCount();
  filter->Evaluate(bitmaps.LiveBitmap(), table.SlotCount());
  EXPECT_EQ(bitmaps.MarkedEntryCount(), before);
  bitmaps.CombineBitmaps();
  EXPECT_EQ(table.File().Navigation().ViewCount(), 39u);
  EXPECT_EQ(table.Walk().count(5), 0u);
}

TEST_F(FilterTest, BelowAnAndTheSecondOperandReadsOnlyWhatTheFirstKept) {
  TFilterTable& table = FilledTable(200);
  // Code is read only for the records with Qty up to 20 (the nulls, which
  // compare as zero, among them).
  const std::set<uint32_t> kept = table.Expected("Qty <= 20");
  ASSERT_EQ(kept.size(), 34u);
  for (const char* text : {"Qty <= 20 AND Code = 1", "Code = 1 AND Qty <= 20"}) {
    table.Host().fetched.clear();
    EXPECT_EQ(CheckView(table, text), kept.size()) << text;
    EXPECT_EQ(table.Host().fetched, kept) << text;
  }
  // The operand an index answers is put first.
  const TAttachedFilter swapped =
      table.Filters().AttachFilter(table.Blob("Code = 1 AND Qty <= 20"), table.Lookup());
  EXPECT_EQ(swapped.filter->Tree()->left->left->field_name, "Qty");
  EXPECT_EQ(swapped.filter->Tree()->classification, kPartlyByIndex);
  // Two scanned operands are read once, together.
  EXPECT_EQ(CheckView(table, "Code = 1 AND Count = 2"), 200u);
  // Three terms: both indexes narrow before the one scan.
  EXPECT_EQ(CheckView(table, "Code = 1 AND Qty <= 100 AND Name = 'Bravo'"),
            table.Expected("Name = 'Bravo' AND Qty <= 100").size());
}

TEST_F(FilterTest, AFilterMatchingNothingLeavesNoCurrentEntry) {
  TFilterTable& table = FilledTable(30);
  table.Enable("Qty > 1000");
  TIndexNavigation& nav = table.File().Navigation();
  EXPECT_EQ(nav.ViewCount(), 0u);
  nav.GoFirst();
  EXPECT_FALSE(nav.HasCurrentEntry());
  EXPECT_TRUE(nav.Bof() && nav.Eof());
  EXPECT_EQ(nav.CurrentRecordNumber(), 0u);
}

TEST_F(FilterTest, WrittenAndDeletedRecordsFollowTheFilters) {
  TFilterTable& table = FilledTable(30);
  TRecordBitmaps& bitmaps = table.File().Bitmaps();
  table.Enable("Code = 1");
  table.Enable("Qty > 10");
  ASSERT_EQ(table.Walk(), (std::set<uint32_t>{17, 21, 25, 29}));

  // Record 21 written with Code 2 fails the first filter and leaves.
  std::vector<uint8_t> record = table.Record(21);
  table.Fields().PutNumber(record, "Code", int32_t{2});
  table.Change(21, record);
  bitmaps.RecordChanged(21, table.Record(21), table.SlotCount());
  bitmaps.CombineBitmaps();
  EXPECT_EQ(table.Walk(), (std::set<uint32_t>{17, 25, 29}));

  // A new record that passes both comes in; a deleted one goes at once.
  std::vector<uint8_t> added = table.Record(17);
  table.Fields().PutNumber(added, "Id", int32_t{31});
  const uint32_t r = table.Append(added);
  bitmaps.RecordChanged(r, table.Record(r), table.SlotCount());
  bitmaps.CombineBitmaps();
  EXPECT_EQ(table.Walk(), (std::set<uint32_t>{17, 25, 29, 31}));
  table.Delete(25);
  bitmaps.RecordDeleted(25);
  EXPECT_EQ(table.File().Navigation().ViewCount(), 3u);
  EXPECT_EQ(table.Walk(), (std::set<uint32_t>{17, 29, 31}));
  EXPECT_EQ(table.Host().fetches, 30u);  // the one scan for Code
}

TEST_F(FilterTest, DisablingTheLastActiveFilterEndsBitmapMode) {
  TFilterTable& table = FilledTable(40);
  TRecordBitmaps& bitmaps = table.File().Bitmaps();
  TIndexNavigation& nav = table.File().Navigation();
  TFilter& first = table.Enable("Qty < 20");
  TFilter& second = table.Enable("Code = 0");
  ASSERT_EQ(nav.ViewCount(), 4u);  // 4, 8, 12, 16

  EXPECT_EQ(table.Filters().DisableFilter(&second), 0);
  bitmaps.CombineBitmaps();
  EXPECT_TRUE(bitmaps.BitmapMode());
  EXPECT_EQ(nav.ViewCount(), table.Expected("Qty < 20").size());
  EXPECT_EQ(table.Walk(), table.Expected("Qty < 20"));

  EXPECT_EQ(table.Filters().DisableFilter(&first), 0);
  EXPECT_FALSE(bitmaps.BitmapMode());
  EXPECT_TRUE(bitmaps.View().empty());
  EXPECT_TRUE(bitmaps.LiveBitmap().empty());
  table.File().Navigation().ComputeRangeBounds();
  EXPECT_EQ(nav.ViewCount(), 40u);
  EXPECT_EQ(table.Walk().size(), 40u);
  // Enabling again builds the bitmaps anew.
  table.EnableAndBuild(second);
  EXPECT_EQ(table.Walk(), table.Expected("Code = 0"));
}

TEST_F(FilterTest, FilterHandlesAndExpressionsAreChecked) {
  TFilterTable& table = FilledTable(10);
  TFilterList& filters = table.Filters();
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(filters.AttachFilter(garbage, table.Lookup()).code, kErrInvalidFilterExpression);
  EXPECT_EQ(filters.AttachFilter(std::unique_ptr<FilterNode>(), table.Lookup()).code,
            kErrInvalidFilterExpression);
  EXPECT_EQ(filters.AttachFilter(static_cast<FilterNode*>(nullptr), table.Lookup()).code,
            kErrInvalidFilterExpression);
  EXPECT_EQ(filters.AttachFilter(TFilterCallback()).code, kErrInvalidFilterExpression);
  EXPECT_EQ(filters.FilterCount(), 0u);

  // A field the table does not have raises the lookup's error.
  const testing::TTestTable other({{"Other", eftInteger}});
  const TExprParser parser(other, 0, "Other = 1");
  EXPECT_THROW(filters.AttachFilter(parser.ExprBlob(), table.Lookup()), ETorvikEngineError);
  EXPECT_EQ(filters.FilterCount(), 0u);

  TFilter* mine = filters.AttachFilter(table.Blob("Qty = 1"), table.Lookup()).filter;
  ASSERT_NE(mine, nullptr);
  EXPECT_FALSE(mine->Active());
  EXPECT_EQ(filters.GetFilter(0), mine);
  EXPECT_EQ(filters.GetFilter(1), nullptr);

  // Another index file's filter is no handle of this one; the bitmap mode is
  // recomputed all the same.
  TIndexFile stranger;
  TFilter foreign(stranger, [](std::span<const uint8_t>, uint32_t) { return true; });
  ASSERT_EQ(filters.EnableFilter(mine), 0);
  EXPECT_TRUE(table.File().Bitmaps().BitmapMode());
  mine->SetActive(false);
  EXPECT_EQ(filters.EnableFilter(&foreign), kErrInvalidFilterHandle);
  EXPECT_FALSE(table.File().Bitmaps().BitmapMode());
  EXPECT_EQ(filters.DisableFilter(&foreign), kErrInvalidFilterHandle);
  EXPECT_EQ(filters.DetachFilter(&foreign), kErrInvalidFilterHandle);

  // None stands for every filter.
  filters.AttachFilter([](std::span<const uint8_t>, uint32_t) { return true; });
  EXPECT_EQ(filters.EnableFilter(nullptr), 0);
  EXPECT_TRUE(mine->Active() && filters.GetFilter(1)->Active());
  EXPECT_EQ(filters.DetachFilter(nullptr), 0);
  EXPECT_EQ(filters.FilterCount(), 0u);
  EXPECT_FALSE(table.File().Bitmaps().BitmapMode());
}

TEST_F(FilterTest, ACallbackFilterIsAskedAboutTheRecordsInRangeOnly) {
  TFilterTable& table = FilledTable(100);
  TIndexFile& file = table.File();
  file.SelectIndex(3);  // by Qty
  std::vector<uint32_t> asked;
  TFilter* filter = table.Filters()
                        .AttachFilter([&](std::span<const uint8_t> record, uint32_t record_number) {
                          asked.push_back(record_number);
                          EXPECT_EQ(RecordId(record), int32_t(record_number));
                          return record_number % 2 == 0;
                        })
                        .filter;
  const TKeyLayout& keys = file.CurrentKeys();
  auto key_of = [&](int32_t qty) {
    std::vector<uint8_t> record = table.NewRecord();
    table.Fields().PutNumber(record, "Qty", qty);
    TKey key(keys.KeySize());
    keys.BuildKey(record, key);
    keys.MakeRangeStart(key, 1);
    return key;
  };
  TKey start = key_of(30);
  TKey end = key_of(40);
  keys.MakeRangeEnd(end, 1);
  file.Navigation().SetRangeStart(start);
  file.Navigation().SetRangeEnd(end);
  file.Navigation().ActivateRange();
  file.Navigation().ComputeRangeBounds();
  table.EnableAndBuild(*filter);
  EXPECT_EQ(asked, (std::vector<uint32_t>{30, 31, 32, 33, 34, 35, 36, 37, 38, 40}));  // 39: null
  EXPECT_EQ(table.Walk(), (std::set<uint32_t>{30, 32, 34, 36, 38, 40}));
  EXPECT_EQ(table.Host().fetches, asked.size());
}

TEST_F(FilterTest, AChangeFoundWhileScanningStartsTheRebuildAgain) {
  TFilterTable& table = FilledTable(30);
  table.Host().changes_to_report = 1;
  TFilter& filter = table.Enable("Code = 3");
  EXPECT_EQ(table.Walk(), table.Expected("Code = 3"));
  EXPECT_EQ(table.Host().fetches, 31u);  // the failed first fetch, then all 30
  EXPECT_FALSE(table.File().Bitmaps().Rebuilding());

  // A second change within one rebuild means the structure cannot be
  // trusted; the rebuilding flag is cleared on the way out.
  table.Host().changes_to_report = 2;
  EXPECT_THROW(table.File().Bitmaps().RebuildBitmaps(table.SlotCount()), ETorvikEngineError);
  EXPECT_FALSE(table.File().Bitmaps().Rebuilding());
  table.File().Bitmaps().RebuildBitmaps(table.SlotCount());
  table.File().Bitmaps().CombineBitmaps();
  EXPECT_EQ(table.SetIn(filter.Bitmap()), table.Expected("Code = 3"));
}

// The deepest trees a blob can hold are evaluated without deep recursion.
TEST_F(FilterTest, DeepTreesAreClassifiedAndEvaluated) {
  TFilterTable& table = FilledTable(40);
  for (size_t levels : {size_t{6000}, size_t{6001}}) {
    // NOT nodes, then the comparison copied from the parsed blob.
    TExprBlobWriter writer;
    for (size_t i = 0; i < levels; ++i) {
      const size_t node = writer.AddNode(ncUnary, opNOT);
      writer.SetOperand(node, kUnaryOperandAt, node + ExprNodeSize(ncUnary));
    }
    const size_t base = writer.AddNode(ncBinary, opEQ);
    const size_t field = writer.AddNode(ncField, opField);
    const size_t constant = writer.AddNode(ncConst, opConst);
    writer.SetOperand(base, kBinaryLeftAt, field);
    writer.SetOperand(base, kBinaryRightAt, constant);
    writer.SetOperand(field, kFieldNumberAt, 4);
    writer.SetOperand(field, kFieldNameAt,
                      writer.AddLiteral(std::vector<uint8_t>{'Q', 't', 'y', 0}));
    writer.SetOperand(constant, kConstTypeAt, eftInteger);
    writer.SetOperand(constant, kConstSizeAt, 4);
    writer.SetOperand(constant, kConstValueAt, writer.AddLiteral(std::vector<uint8_t>{5, 0, 0, 0}));
    const std::optional<std::vector<uint8_t>> blob = writer.Finish();
    ASSERT_TRUE(blob.has_value());
    const TAttachedFilter attached = table.Filters().AttachFilter(*blob, table.Lookup());
    ASSERT_NE(attached.filter, nullptr);
    EXPECT_EQ(attached.filter->Tree()->classification, kByIndex);
    table.EnableAndBuild(*attached.filter);
    EXPECT_EQ(table.Walk(), table.Expected(levels % 2 == 0 ? "Qty = 5" : "NOT (Qty = 5)"));
    table.Filters().DetachFilter(attached.filter);
  }
  // A long chain of ANDs from a filter text: the index conditions of the
  // upper levels narrow the records, the rest below them is scanned.
  std::string text = "Code = 1";
  for (int i = 0; i < 800; ++i) text += " AND Qty > " + std::to_string(i % 7);
  EXPECT_EQ(CheckView(table, text), table.Expected("Qty > 6").size());
}

}  // namespace
}  // namespace torvik
