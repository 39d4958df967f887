/*
 * Tests the filter operations through real cursors on a small table whose contents follow from the
 * record number, so that each expected key list can be worked out by hand. The fixture fills the
 * table, turns filter text into an expression blob and walks a cursor to collect the keys in view.
 * The tests cover narrowing and widening the view, a write that takes a record out of it, refused
 * arguments and handles, and carrying filters over to a clone.
 */
#include "engine/data/cursor_filters.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/data/data_file_testing.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_test_support.h"
#include "engine/expr/filter_field_source.h"

namespace torvik {
namespace {

using namespace data_testing;

class CursorFiltersTest : public DataFileTest {
 protected:
  // Key = r (primary), Name one of three, Qty = r; an index on Name.
  TDataFile& FilledCursor(int32_t records) {
    CreateTable(Definition(
        {Field("Key", eftInteger), Field("Name", eftString, 20), Field("Qty", eftInteger)},
        {PrimaryIndex({1}), Index("ByName", {2})}));
    TDataFile& cursor = OpenCursor();
    const char* names[] = {"Ann", "Bob", "Cid"};
    for (int32_t r = 1; r <= records; ++r) {
      std::vector<uint8_t> record = BlankRecord(cursor);
      PutInteger(cursor, record, 1, r);
      // Record 1 gets Bob, 2 Cid, 3 Ann, 4 Bob again: Ann has the multiples of 3, and the expected
      // keys below rest on this.
      PutText(cursor, record, 2, names[r % 3]);
      PutInteger(cursor, record, 3, r);
      cursor.AppendRecord(record);
    }
    return cursor;
  }

  // The filter text parsed over the cursor's fields.
  static std::vector<uint8_t> Blob(const TDataFile& cursor, std::string_view text) {
    const TTableFieldSource fields(cursor.FieldList());
    const TExprParser parser(fields, 0, text);
    // The bytes are copied out because the parser ends with this function.
    return std::vector<uint8_t>(parser.ExprBlob().begin(), parser.ExprBlob().end());
  }

  // The keys of the records the cursor reaches, in its order.
  static std::vector<int32_t> Keys(TDataFile& cursor) {
    std::vector<int32_t> keys;
    std::vector<uint8_t> record = BlankRecord(cursor);
    // First stops before the first record, so the first ReadNext delivers that record and does not
    // skip it.
    cursor.First();
    while (cursor.ReadNext(record) == 0) keys.push_back(*IntegerOf(cursor, record, 1));
    return keys;
  }
};

TEST_F(CursorFiltersTest, ActivatedFiltersNarrowTheRecordsReached) {
  TDataFile& cursor = FilledCursor(20);
  TCursorFilters filters(cursor);
  TFilter* bob = filters.AddFilter(Blob(cursor, "Name = 'Bob'"));
  TFilter* small = filters.AddFilter(
      [](std::span<const uint8_t> record, uint32_t) { return RecordId(record) <= 10; });
  EXPECT_EQ(Keys(cursor).size(), 20u);  // added, not active

  filters.ActivateFilter(bob);
  EXPECT_EQ(Keys(cursor), (std::vector<int32_t>{1, 4, 7, 10, 13, 16, 19}));
  filters.ActivateFilter(small);
  // Active filters are combined with "and": of Bob's seven records only those up to 10 stay.
  EXPECT_EQ(Keys(cursor), (std::vector<int32_t>{1, 4, 7, 10}));
  // The count is that of the view, not of the table's 20 records.
  EXPECT_EQ(cursor.RecordCount(), 4u);
  filters.DeactivateFilter(bob);
  EXPECT_EQ(Keys(cursor).size(), 10u);
  filters.DropFilter(small);
  // The filter on Bob is still in the list but inactive, so no bitmap limits the view any more.
  EXPECT_FALSE(cursor.IndexFile().Bitmaps().BitmapMode());
  EXPECT_EQ(Keys(cursor).size(), 20u);
  EXPECT_EQ(cursor.IndexFile().Filters().FilterCount(), 1u);
  filters.DropFilter(nullptr);
  EXPECT_EQ(cursor.IndexFile().Filters().FilterCount(), 0u);
}

TEST_F(CursorFiltersTest, AWrittenRecordThatFailsAFilterLeavesTheView) {
  TDataFile& cursor = FilledCursor(9);
  TCursorFilters filters(cursor);
  filters.ActivateFilter(filters.AddFilter(Blob(cursor, "Name = 'Cid'")));
  ASSERT_EQ(Keys(cursor), (std::vector<int32_t>{2, 5, 8}));
  std::vector<uint8_t> record = BlankRecord(cursor);
  cursor.First();
  ASSERT_EQ(cursor.ReadNext(record), 0);
  // Record 2 is the first in view; as Dan it no longer passes. No filter call follows, so the
  // write itself has to update the view.
  PutText(cursor, record, 2, "Dan");
  cursor.ModifyRecord(record, false, true);
  EXPECT_EQ(Keys(cursor), (std::vector<int32_t>{5, 8}));
}

TEST_F(CursorFiltersTest, LimitsAndHandlesAreChecked) {
  TDataFile& cursor = FilledCursor(3);
  TCursorFilters filters(cursor);
  const std::vector<uint8_t> garbage(12, 0xEE);
  EXPECT_EQ(CodeOf([&] { filters.AddFilter(garbage); }), kErrInvalidFilterExpression);
  EXPECT_EQ(CodeOf([&] { filters.AddFilter(TFilterCallback()); }), kErrInvalidFilterExpression);
  // This blob is well formed but names a field the cursor's table lacks, which gives the field
  // error and not the expression error.
  const testing::TTestTable other({{"Other", eftInteger}});
  const TExprParser parser(other, 0, "Other = 1");
  EXPECT_EQ(CodeOf([&] { filters.AddFilter(parser.ExprBlob()); }), kErrInvalidField);

  // Had one of the refused calls above left a filter behind, this loop would reach the limit
  // before its last round.
  for (size_t i = 0; i < kMaxCursorFilters; ++i) filters.AddFilter(Blob(cursor, "Qty > 1"));
  EXPECT_EQ(CodeOf([&] { filters.AddFilter(Blob(cursor, "Qty > 1")); }), kErrTooManyFilters);
  EXPECT_EQ(cursor.IndexFile().Filters().FilterCount(), kMaxCursorFilters);

  TDataFile& second = OpenCursor();
  // The temporary ends with this statement, but the filter lives on in the second cursor's index
  // file, so the handle is a real one that belongs elsewhere.
  TFilter* foreign = TCursorFilters(second).AddFilter(Blob(second, "Qty > 1"));
  EXPECT_EQ(CodeOf([&] { filters.ActivateFilter(foreign); }), kErrInvalidFilterHandle);
  EXPECT_EQ(CodeOf([&] { filters.DeactivateFilter(foreign); }), kErrInvalidFilterHandle);
  EXPECT_EQ(CodeOf([&] { filters.DropFilter(foreign); }), kErrInvalidFilterHandle);
}

TEST_F(CursorFiltersTest, FiltersAreMadeAgainOnAClone) {
  TDataFile& cursor = FilledCursor(12);
  TCursorFilters filters(cursor);
  const TTableFieldSource fields(cursor.FieldList());
  std::unique_ptr<FilterNode> owned = DecodeExprBlob(TExprParser(fields, 0, "Qty > 3").ExprBlob());
  const TExprParser shared_parser(fields, 0, "Qty < 11");
  std::unique_ptr<FilterNode> shared = DecodeExprBlob(shared_parser.ExprBlob());
  TFilter* by_tree = filters.AddFilter(std::move(owned));
  // Never activated: its text, Qty < 11, would take key 11 out of the view, so key 11 in the
  // result below shows that the clone's filter is inactive too.
  filters.AddFilter(shared.get());
  TFilter* by_blob = filters.AddFilter(Blob(cursor, "Name <> 'Ann'"));
  filters.AddFilter(
      [](std::span<const uint8_t> record, uint32_t) { return RecordId(record) != 5; });
  filters.ActivateFilter(by_tree);
  filters.ActivateFilter(by_blob);
  // The callback filter was added fourth, so it is at index 3.
  filters.ActivateFilter(cursor.IndexFile().Filters().GetFilter(3));

  TDataFile& clone = OpenCursor();
  filters.RecreateOn(clone);
  const TFilterList& made = clone.IndexFile().Filters();
  ASSERT_EQ(made.FilterCount(), 4u);
  EXPECT_TRUE(made.GetFilter(0)->OwnsTree());
  // An owned tree must be copied, since each filter frees its own; the shared one below keeps the
  // same address.
  EXPECT_NE(made.GetFilter(0)->Tree(), by_tree->Tree());
  EXPECT_EQ(made.GetFilter(1)->Tree(), shared.get());
  EXPECT_FALSE(made.GetFilter(1)->Active());
  EXPECT_TRUE(made.GetFilter(3)->IsCallbackFilter());
  EXPECT_EQ(Keys(clone), Keys(cursor));
  // Qty > 3 leaves 4 to 12, dropping Ann takes out 6, 9 and 12, and the callback takes out 5.
  EXPECT_EQ(Keys(clone), (std::vector<int32_t>{4, 7, 8, 10, 11}));
  // Filters on both cursors still point to the shared tree, which is freed when this body returns,
  // so they are dropped first.
  filters.DropFilter(nullptr);  // the shared tree outlives both cursors' filters
  TCursorFilters(clone).DropFilter(nullptr);
}

TEST_F(CursorFiltersTest, CloneCursorCarriesTheFilters) {
  TDataFile& cursor = FilledCursor(12);
  TCursorFilters filters(cursor);
  filters.ActivateFilter(filters.AddFilter(Blob(cursor, "Qty > 3")));
  // No filter call is made on the clone: CloneCursor itself recreates the filters.
  std::unique_ptr<TDataFile> clone = cursor.CloneCursor();
  ASSERT_EQ(clone->IndexFile().Filters().FilterCount(), 1u);
  EXPECT_TRUE(clone->IndexFile().Filters().GetFilter(0)->Active());
  EXPECT_EQ(Keys(*clone), Keys(cursor));
}

}  // namespace
}  // namespace torvik
