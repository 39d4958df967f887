/*
 * Fills the street cache from an in-memory data set and checks the order, the matching, the
 * cutting and the capacity of what it then holds. Each test adds its records first and calls Fill
 * afterwards, because the cache sees nothing of the table between fillings.
 */
#include "app/street_cache.h"

#include <gtest/gtest.h>

#include "platform/db/memory_data_set.h"

namespace nabor {
namespace {

using platform::Variant;
using platform::db::testing::TMemoryDataSet;

// The fields are wider (8 and 60) than the cache's entries (5 and 50), so that values can arrive
// too long and be cut.
class StreetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    streets_.DefineField("KODUL", platform::db::ftString, 8);
    streets_.DefineField("NAME", platform::db::ftString, 60);
    streets_.Open();
  }

  void Add(const std::string& code, const std::string& name) {
    streets_.AppendRecord({Variant(code), Variant(name)});
  }

  // Copies the names out of the returned pointers, so that a whole result can be compared in one
  // expectation, order included.
  std::vector<std::string> Names(std::string_view text) const {
    std::vector<std::string> names;
    for (const TStreetEntry* entry : cache_.Matching(text)) names.push_back(entry->name);
    return names;
  }

  TMemoryDataSet streets_;
  TStreetCache cache_;
};

TEST_F(StreetCacheTest, FillsInTableOrderAndMatchesByteForByte) {
  Add("00030", "SADOVAYA");
  Add("00010", "LENINA");
  Add("00020", "NOVO-SADOVAYA");
  Add("00040", "sadovaya");
  cache_.Fill(streets_);
  ASSERT_EQ(cache_.Count(), 4);
  // The codes are added out of order: "00010" at index 1 shows that the cache keeps table order
  // and does not sort.
  EXPECT_EQ(cache_.Entry(1).code, "00010");
  EXPECT_EQ(Names("SADOV"), (std::vector<std::string>{"SADOVAYA", "NOVO-SADOVAYA"}));
  EXPECT_EQ(Names("LENINA"), std::vector<std::string>{"LENINA"});
  EXPECT_TRUE(Names("").empty());                                 // an empty text matches nothing
  EXPECT_TRUE(Names("LENINAA").empty());                          // longer than the name
  EXPECT_EQ(Names("sad"), std::vector<std::string>{"sadovaya"});  // case matters
  ASSERT_NE(cache_.FindExact("SADOVAYA"), nullptr);
  EXPECT_EQ(cache_.FindExact("SADOVAYA")->code, "00030");
  EXPECT_EQ(cache_.FindExact("SADOV"), nullptr);
  // Filling again starts from an empty cache.
  streets_.Last();
  streets_.Delete();
  cache_.Fill(streets_);
  // Entries of the first filling must not be counted again: 4 records less the deleted one.
  EXPECT_EQ(cache_.Count(), 3);
}

TEST_F(StreetCacheTest, EntriesAreCutToTheirWidths) {
  const std::string long_name(60, 'A');
  Add("1234567", long_name);
  cache_.Fill(streets_);
  EXPECT_EQ(cache_.Entry(0).code, "12345");
  EXPECT_EQ(cache_.Entry(0).name, std::string(50, 'A'));
  EXPECT_NE(cache_.FindExact(std::string(50, 'A')), nullptr);
  // The stored name has 50 bytes, so the full 60-byte name no longer equals it.
  EXPECT_EQ(cache_.FindExact(long_name), nullptr);
}

TEST_F(StreetCacheTest, ATableLongerThanTheCacheFillsItAndStops) {
  streets_.DisableControls();
  for (int i = 0; i < TStreetCache::kCapacity + 5; ++i) {
    Add(std::to_string(i), "STREET " + std::to_string(i));
  }
  streets_.EnableControls();
  cache_.Fill(streets_);
  EXPECT_EQ(cache_.Count(), TStreetCache::kCapacity);
  // Numbers and indexes both start at 0, so the last entry holds 1999, and 2000 to 2004 are left
  // out.
  EXPECT_EQ(cache_.Entry(TStreetCache::kCapacity - 1).name, "STREET 1999");
  EXPECT_EQ(cache_.FindExact("STREET 2000"), nullptr);
  EXPECT_THROW(cache_.Entry(TStreetCache::kCapacity), std::out_of_range);
}

}  // namespace
}  // namespace nabor
