// Random moves, searches, index switches and writes through a table seen by
// a grid of five rows, checked after every step against a model of the
// rows in each index's order: the current record and every visible row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/data/table_checker.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "tables/directory_tables_testing.h"
#include "tables/torvik_table.h"

namespace tables {
namespace {

using namespace platform::db;
using platform::Variant;
using ::testing::ElementsAre;
using testing::TablesTest;

struct Row {
  int32_t id;
  std::string name;
  int32_t qty;
};

// The three orders of the table: by record ID, by name, by quantity; equal
// keys by record ID, as the non-unique indexes keep them.
enum Order { kById, kByName, kByQty };
// The Order value is the subscript, so this list must keep the sequence of the enum.
constexpr const char* kIndexNames[] = {"", "byname", "byqty"};

// Falls through to the ID when the chosen key is equal. IDs are unique, so std::sort, which need
// not keep equal elements in place, has just one possible result. Of the rows {4, "AB", 7} and {9,
// "AB", 2}, 4 comes first by name and 9 by quantity.
bool Before(const Row& a, const Row& b, Order order) {
  switch (order) {
    case kByName:
      if (a.name != b.name) return a.name < b.name;
      break;
    case kByQty:
      if (a.qty != b.qty) return a.qty < b.qty;
      break;
    case kById:
      break;
  }
  return a.id < b.id;
}

// Keeps the rows in the order last given to Sort, so that an index into rows_ is the position the
// record should have in the table. Whoever changes a key through At must sort again.
class TableModel {
 public:
  void Sort(Order order) {
    order_ = order;
    std::sort(rows_.begin(), rows_.end(),
              [order](const Row& a, const Row& b) { return Before(a, b, order); });
  }
  int IndexOf(int32_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }
  void Add(Row row) {
    rows_.push_back(std::move(row));
    Sort(order_);
  }
  void Remove(int index) { rows_.erase(rows_.begin() + index); }
  Row& At(int index) { return rows_[static_cast<size_t>(index)]; }
  int Count() const { return static_cast<int>(rows_.size()); }
  Order CurrentOrder() const { return order_; }
  // The first row at or above the key in the current order (by name or by
  // quantity), else the last one.
  int Nearest(const std::string& name, int32_t qty) const {
    // The scan starts at the front, so the first of several equal keys counts: with quantities 5,
    // 9, 9, 12 a search for 9 gives index 1, and one for 21 gives 3, the last. By ID the
    // quantities are in no order, so the caller must not ask then.
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      if (order_ == kByName ? row.name >= name : row.qty >= qty) return static_cast<int>(i);
    }
    return Count() - 1;
  }

 private:
  std::vector<Row> rows_;
  Order order_ = kById;
};

int Steps() {
  const char* soak = std::getenv("TORVIK_SOAK_STEPS");
  // atoi gives 0 for text that is no number, and max lifts that to one step.
  return soak != nullptr ? std::max(1, std::atoi(soak)) : 600;
}

TEST_F(TablesTest, RandomStepsKeepTheGridOnTheModelsRows) {
  torvik::TTableDefinition definition;
  definition.table_name = (Directory() / "random.DAT").string();
  definition.fields = {testing::Field("Name", torvik::eftString, 6),
                       testing::Field("Qty", torvik::eftInteger),
                       testing::Field("id", torvik::eftInteger, 0, torvik::estAutoInc)};
  definition.indexes = {testing::PrimaryIndex(3), testing::Index("byname", {1}),
                        testing::Index("byqty", {2})};
  torvik::CreateTable(definition);

  std::mt19937 random(20261221);
  const auto below = [&random](int range) {
    return std::uniform_int_distribution<int>(0, range - 1)(random);
  };
  // One to three letters out of four make 4 + 16 + 64 = 84 names, few enough that equal keys turn
  // up and the order by ID gets its test.
  const auto any_name = [&] {
    std::string name;
    for (int i = 0, length = 1 + below(3); i < length; ++i)
      name += static_cast<char>('A' + below(4));
    return name;
  };

  TTorvikTable table;
  table.SetTableName(definition.table_name);
  TDataSource source;
  source.SetDataSet(&table);
  TDataLink grid;
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  table.Open();
  TableModel model;
  int position = -1;  // the model's current row; -1 while empty
  TBookmark saved;
  int32_t saved_id = 0;

  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(table.RecordCount(), model.Count());
    if (model.Count() == 0) {
      EXPECT_TRUE(table.IsEmpty());
      return;
    }
    ASSERT_EQ(table.FieldByName("id")->AsInteger(), model.At(position).id);
    const int active = grid.ActiveRecord();
    // The model index of the grid's top row: with position 7 and active row 2 the window starts at
    // 5, and its rows are compared with model rows 5, 6 and so on.
    const int first = position - active;
    ASSERT_GE(first, 0);
    EXPECT_EQ(grid.RecordCount(), std::min(5, model.Count()));
    for (int row = 0; row < grid.RecordCount(); ++row) {
      // The fields read whichever row is active, so the loop moves it down the window and the row
      // saved above is put back afterwards.
      grid.SetActiveRecord(row);
      ASSERT_LT(first + row, model.Count());
      EXPECT_EQ(table.FieldByName("id")->AsInteger(), model.At(first + row).id) << "row " << row;
    }
    grid.SetActiveRecord(active);
  };

  for (int step = 0; step < Steps(); ++step) {
    // Below eight rows the step is an append, so the other cases can count on a current record and
    // the table outgrows the five-row window.
    const int kind = model.Count() < 8 ? 0 : below(11);
    std::string what;
    switch (kind) {
      case 0: {  // append
        const std::string name = any_name();
        const int32_t qty = below(20);
        table.Append();
        table.FieldByName("Name")->SetAsString(name);
        table.FieldByName("Qty")->SetAsInteger(qty);
        table.Post();
        // The engine assigns the ID, so it is read back after Post; the model then finds the row's
        // sorted place by it.
        const int32_t id = table.FieldByName("id")->AsInteger();
        model.Add({id, name, qty});
        position = model.IndexOf(id);
        what = "append " + name;
        break;
      }
      case 1: {  // edit the current record's key fields
        Row& row = model.At(position);
        table.Edit();
        row.name = any_name();
        row.qty = below(20);
        table.FieldByName("Name")->SetAsString(row.name);
        table.FieldByName("Qty")->SetAsInteger(row.qty);
        table.Post();
        // Copied before sorting, because row is a reference into the vector and Sort may move
        // another row into its place.
        const int32_t id = row.id;
        model.Sort(model.CurrentOrder());
        position = model.IndexOf(id);
        what = "edit";
        break;
      }
      case 2: {  // delete: the next record becomes current, else the last
        table.Delete();
        model.Remove(position);
        position = std::min(position, model.Count() - 1);
        what = "delete";
        break;
      }
      case 3:
        table.First();
        position = 0;
        what = "first";
        break;
      case 4:
        table.Last();
        position = model.Count() - 1;
        what = "last";
        break;
      case 5: {
        // From -7 to 7, so a move can reach beyond the five buffered rows; past either end the
        // model stops at the first or last row.
        const int distance = below(15) - 7;
        table.MoveBy(distance);
        position = std::clamp(position + distance, 0, model.Count() - 1);
        what = "move " + std::to_string(distance);
        break;
      }
      case 6: {  // switch the index: the record stays
        const int32_t id = model.At(position).id;
        const auto order = static_cast<Order>(below(3));
        table.SetIndexName(kIndexNames[order]);
        model.Sort(order);
        position = model.IndexOf(id);
        what = std::string("index ") + kIndexNames[order];
        break;
      }
      case 7: {
        // Nearest knows names and quantities, not IDs. Nothing has moved yet, so the check can be
        // skipped too.
        if (model.CurrentOrder() == kById) continue;
        const std::string name = any_name();
        // Stored quantities end at 19, so 20 and 21 lead to the last record.
        const int32_t qty = below(22);
        if (model.CurrentOrder() == kByName) {
          table.SeekNearest({Variant(name)});
        } else {
          table.SeekNearest({Variant(qty)});
        }
        position = model.Nearest(name, qty);
        what = "seek " + name + " " + std::to_string(qty);
        break;
      }
      case 8: {
        const int record_number = 1 + below(model.Count());
        table.SetRecNo(record_number);
        position = record_number - 1;
        what = "record number " + std::to_string(record_number);
        break;
      }
      case 9:
        saved = table.GetBookmark();
        saved_id = model.At(position).id;
        what = "bookmark";
        break;
      case 10: {
        // Only a bookmark of the active order, of a record still there.
        const int index = model.IndexOf(saved_id);
        // The size is compared first, so BookmarkValid is asked only about a bookmark as long as
        // those of the active index.
        if (saved.size() != static_cast<size_t>(table.Cursor()->BookmarkSize()) || index < 0 ||
            !table.BookmarkValid(saved)) {
          continue;
        }
        table.GotoBookmark(saved);
        position = index;
        what = "go to bookmark";
        break;
      }
    }
    check(std::to_string(step) + ": " + what);
    // A failed ASSERT inside check leaves just the lambda, so the loop has to stop by itself
    // before further steps build on a mismatch.
    if (::testing::Test::HasFailure()) break;
  }
  grid.SetDataSource(nullptr);
  table.Close();
  // ElementsAre() without arguments matches an empty list, so a single finding of the checker
  // fails the test.
  EXPECT_THAT(torvik::CheckTable(definition.table_name), ElementsAre());
}

}  // namespace
}  // namespace tables
