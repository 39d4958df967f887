#include "engine/data/record_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace torvik {
namespace {

// The index of entries by record number against a map, through runs of
// consecutive numbers, scattered ones, removals in the middle of probe runs
// and growth.
TEST(RecordIndexTest, AgreesWithAMapThroughInsertsAndRemovals) {
  std::vector<TRecord> entries;
  entries.reserve(4096);
  for (int i = 0; i < 4096; ++i) entries.emplace_back(8);
  TRecordIndex index;
  std::map<uint32_t, TRecord*> model;
  std::mt19937 random(7);
  uint32_t next_run = 1;
  for (int step = 0; step < 60'000; ++step) {
    const uint32_t choice = random() % 10;
    uint32_t record_number = 0;
    if (choice < 4) {
      record_number = next_run++;  // runs, as a read brings them in
    } else if (choice < 6) {
      record_number = 1 + random() % 200'000;
    } else if (!model.empty()) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      index.Erase(it->first);
      model.erase(it);
      continue;
    }
    if (record_number == 0 || model.contains(record_number) || model.size() >= entries.size()) {
      continue;
    }
    TRecord* entry = &entries[model.size()];
    index.Insert(record_number, entry);
    model[record_number] = entry;
    if (step % 997 == 0) {
      for (const auto& [number, held] : model) ASSERT_EQ(index.Find(number), held) << number;
    }
  }
  for (const auto& [number, held] : model) ASSERT_EQ(index.Find(number), held) << number;
  for (uint32_t number = 1; number < 210'000; number += 7) {
    EXPECT_EQ(index.Contains(number), model.contains(number)) << number;
  }
  EXPECT_EQ(index.Find(0), nullptr);
  index.Erase(999'999);  // not held: nothing happens
  index.Clear();
  EXPECT_FALSE(index.Contains(model.begin()->first));
}

}  // namespace
}  // namespace torvik
