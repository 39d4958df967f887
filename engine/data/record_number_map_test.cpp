#include "engine/data/record_number_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine/data/record_cache.h"

namespace torvik {
namespace {

// The map must answer as a standard map does through any mix of insertions
// and erasures: an erasure moves entries of a probe run back, and a fault
// there loses or hides a number only after a particular sequence, so the
// numbers are checked again and again through long random sequences.
struct NumberSource {
  const char* name;
  uint32_t (*number)(std::mt19937& random);
};

const NumberSource kSources[] = {
    // Few numbers, inserted and erased again and again: long probe runs come
    // and go.
    {"a small dense range",
     [](std::mt19937& random) { return 1 + static_cast<uint32_t>(random() % 300); }},
    // The numbers a scan gives the cache, and erases behind it.
    {"a wide dense range",
     [](std::mt19937& random) { return 1 + static_cast<uint32_t>(random() % 5000); }},
    // Multiples of a power of two share their low bits.
    {"multiples of 4096",
     [](std::mt19937& random) { return 4096 * (1 + static_cast<uint32_t>(random() % 400)); }},
    {"any number",
     [](std::mt19937& random) { return 1 + static_cast<uint32_t>(random() % 0xFFFFFFFEu); }},
};

TEST(RecordNumberMapTest, AnswersAsAStandardMapThroughRandomInsertionsAndErasures) {
  std::vector<TRecord> entries;
  for (int i = 0; i < 8; ++i) entries.emplace_back(16);
  for (const NumberSource& source : kSources) {
    SCOPED_TRACE(source.name);
    std::mt19937 random(20261220);
    TRecordNumberMap map;
    std::unordered_map<uint32_t, TRecord*> reference;
    // Every number ever inserted, once.
    std::vector<uint32_t> known;
    for (int step = 0; step < 8000; ++step) {
      const bool insert = reference.size() < 50 || random() % 100 < 52;
      if (insert) {
        const uint32_t number = source.number(random);
        if (reference.contains(number)) continue;
        TRecord* entry = &entries[random() % entries.size()];
        map.Insert(number, entry);
        reference[number] = entry;
        if (std::find(known.begin(), known.end(), number) == known.end()) known.push_back(number);
      } else {
        // Mostly a number that is in the map, sometimes one that is not.
        const uint32_t number =
            random() % 8 == 0 ? source.number(random) : known[random() % known.size()];
        map.Erase(number);
        reference.erase(number);
      }
      ASSERT_EQ(map.Size(), reference.size()) << "after step " << step;
      if (step % 61 == 0 || step > 7900) {
        for (const uint32_t number : known) {
          const auto found = reference.find(number);
          ASSERT_EQ(map.Find(number), found == reference.end() ? nullptr : found->second)
              << "number " << number << " after step " << step;
        }
      }
    }
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    for (const uint32_t number : known) EXPECT_EQ(map.Find(number), nullptr);
  }
}

TEST(RecordNumberMapTest, ZeroAndAbsentNumbersAreNeverFound) {
  TRecord entry(16);
  TRecordNumberMap map;
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Find(7), nullptr);
  map.Erase(7);  // nothing to erase in an empty map
  map.Insert(7, &entry);
  EXPECT_EQ(map.Find(0), nullptr);
  EXPECT_EQ(map.Find(8), nullptr);
  map.Erase(0);
  map.Erase(8);
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_EQ(map.Find(7), &entry);
}

}  // namespace
}  // namespace torvik
