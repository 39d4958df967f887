// The framework's share of one keystroke of the search window allocates
// nothing: moving the data set and re-reading the visible rows around the
// found record (the data-set change reaching every link), computing each
// row's lookup field, and reading the cells a grid paints. This test runs
// in a program of its own because it replaces the global allocation
// functions to count their calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/string_field.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* Allocate(std::size_t size) {
  if (counting.load()) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting.load()) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace platform::db {
namespace {

using testing::TMemoryDataSet;

// A street table whose lookup answers at once, so that what is counted is
// the framework's own work.
class StreetNames : public TMemoryDataSet {
 public:
  Variant Lookup(std::string_view, const Variant&, std::string_view) override { return name_; }

 private:
  Variant name_{"MIRA"};
};

// A grid's link: it paints its rows on every change.
class PaintingLink : public TDataLink {
 public:
  int painted_cells = 0;

 protected:
  void DataSetChanged() override {
    const int active = ActiveRecord();
    for (int row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      for (TField* field : DataSet()->Fields()) {
        if (!field->DisplayText().empty()) ++painted_cells;
      }
    }
    if (RecordCount() > 0) SetActiveRecord(active);
  }
};

TEST(KeystrokePathTest, ReReadingAndPaintingTheVisibleRowsAllocatesNothing) {
  StreetNames streets;
  streets.DefineField("KODUL", ftString, 5);
  streets.Open();

  TMemoryDataSet subscribers;
  subscribers.DefineField("Numtel", ftString, 7);
  subscribers.DefineField("kodul", ftString, 6);
  subscribers.SetIndexFieldName("Numtel");
  for (const char* name : {"Numtel", "kodul"}) {
    auto* field = new TStringField(&subscribers);
    field->SetFieldName(name);
    field->SetSize(name[0] == 'N' ? 7 : 6);
    field->SetDataSet(&subscribers);
  }
  auto* street_name = new TStringField(&subscribers);
  street_name->SetFieldName("NameUl");
  street_name->SetFieldKind(fkLookup);
  street_name->SetLookupDataSet(&streets);
  street_name->SetKeyFields("kodul");
  street_name->SetLookupKeyFields("KODUL");
  street_name->SetLookupResultField("NAME");
  street_name->SetDataSet(&subscribers);
  subscribers.Open();
  for (int i = 0; i < 40; ++i) {
    subscribers.AppendRecord({Variant(std::to_string(5550000 + i)), Variant("002")});
  }
  TDataSource source;
  source.SetDataSet(&subscribers);
  PaintingLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);

  subscribers.MoveBy(25);
  const TBookmark found = subscribers.GetBookmark();
  subscribers.First();
  const TBookmark first = subscribers.GetBookmark();
  subscribers.GotoBookmark(found);  // once, so that every buffer has grown
  subscribers.GotoBookmark(first);

  grid.painted_cells = 0;
  allocations = 0;
  counting = true;
  subscribers.GotoBookmark(found);  // the keystroke's search lands here
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(grid.painted_cells, 10 * 3);
  EXPECT_EQ(street_name->AsString(), "MIRA");
}

}  // namespace
}  // namespace platform::db
