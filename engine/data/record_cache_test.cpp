#include "engine/data/record_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace torvik {
namespace {

// What the cache should hold: its entries most recently used first, with
// the state each should have.
struct ModelEntry {
  TRecord* record;
  uint32_t number;
  uint16_t pins;
  bool modified;
  bool marked;
};

class CacheModel {
 public:
  explicit CacheModel(uint32_t capacity) : base_capacity_(capacity), capacity_(capacity) {}

  std::vector<ModelEntry>& Entries() { return entries_; }
  uint32_t Capacity() const { return capacity_; }

  // The entry ObtainEmpty must give: null for a new one, else the least
  // recently used reusable one. Sets reuse when there is none to give.
  const ModelEntry* ExpectedReuse(bool& none) const {
    none = false;
    if (entries_.size() < capacity_) return nullptr;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
      if (!entry->modified && entry->pins == 0 && !entry->marked) return &*entry;
    }
    none = true;
    return nullptr;
  }
  void Grow() { capacity_ += kRecordCacheGrowth; }
  void ToFront(size_t at) {
    std::rotate(entries_.begin(), entries_.begin() + at, entries_.begin() + at + 1);
  }
  void Trim() {
    capacity_ = base_capacity_;
    for (size_t at = entries_.size(); entries_.size() > capacity_ && at > 0;) {
      --at;
      if (entries_[at].pins > 0 || entries_[at].modified) continue;
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

 private:
  uint32_t base_capacity_;
  uint32_t capacity_;
  std::vector<ModelEntry> entries_;
};

void ExpectSameState(TRecordCache& cache, CacheModel& model, uint64_t step) {
  ASSERT_EQ(cache.Size(), model.Entries().size()) << "step " << step;
  ASSERT_EQ(cache.Capacity(), model.Capacity()) << "step " << step;
  for (const ModelEntry& entry : model.Entries()) {
    ASSERT_EQ(entry.record->RecordNumber(), entry.number) << "step " << step;
    ASSERT_EQ(entry.record->PinCount(), entry.pins) << "step " << step;
    ASSERT_EQ(entry.record->Modified(), entry.modified) << "step " << step;
    ASSERT_EQ(entry.record->Marked(), entry.marked) << "step " << step;
    if (entry.number != 0) {
      ASSERT_EQ(cache.Peek(entry.number), entry.record) << "step " << step;
    }
  }
}

// The cache keeps track of the modified entries at its back and of the
// pinned ones so that it need not visit every entry; through any mix of
// uses, pins, changes, writes, unpinning and trimming it must still give the
// least recently used reusable entry, never one in use or unwritten, and
// leave nothing pinned after UnpinAll.
TEST(RecordCacheTest, GivesTheEntriesAModelExpectsThroughRandomUse) {
  constexpr uint32_t kBufferSize = 4096;
  for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TRecordCache cache;
    cache.Reset(kBufferSize);
    CacheModel model(cache.Capacity());
    uint32_t next_number = 1;
    for (uint64_t step = 0; step < 20000; ++step) {
      std::vector<ModelEntry>& entries = model.Entries();
      const size_t at = entries.empty() ? 0 : random() % entries.size();
      const uint32_t choice = random() % 100;
      if (choice < 30 || entries.empty()) {
        // Mostly a transaction that may grow the cache keeps its changes.
        const bool may_grow = random() % 4 != 0;
        bool none = false;
        const ModelEntry* expected = model.ExpectedReuse(none);
        TRecord* obtained = cache.ObtainEmpty(may_grow);
        if (none && !may_grow) {
          ASSERT_EQ(obtained, nullptr) << "step " << step;
          continue;
        }
        ASSERT_NE(obtained, nullptr) << "step " << step;
        if (none) model.Grow();
        if (expected != nullptr) {
          ASSERT_EQ(obtained, expected->record) << "step " << step;
          const size_t reused = static_cast<size_t>(expected - entries.data());
          entries[reused] = {obtained, 0, 0, false, false};
          model.ToFront(reused);
        } else {
          entries.insert(entries.begin(), {obtained, 0, 0, false, false});
        }
        cache.AssignRecordNumber(*obtained, next_number);
        entries.front().number = next_number++;
      } else if (choice < 45) {
        if (entries[at].number == 0) continue;
        ASSERT_EQ(cache.Find(entries[at].number), entries[at].record) << "step " << step;
        model.ToFront(at);
      } else if (choice < 58) {
        if (entries[at].pins == kMaxRecordPins) continue;
        entries[at].record->Pin();
        ++entries[at].pins;
      } else if (choice < 70) {
        entries[at].record->Unpin();
        if (entries[at].pins > 0) --entries[at].pins;
      } else if (choice < 84) {
        const bool modified = random() % 3 != 0;
        entries[at].record->SetModified(modified);
        entries[at].modified = modified;
      } else if (choice < 88) {
        const bool marked = random() % 2 == 0;
        entries[at].record->SetMarked(marked);
        entries[at].marked = marked;
      } else if (choice < 94) {
        cache.UnpinAll();
        for (ModelEntry& entry : entries) entry.pins = 0;
      } else if (choice < 97) {
        // A write of the flushable entries.
        for (TRecord* record : cache.CollectFlushable()) record->SetModified(false);
        for (ModelEntry& entry : entries) {
          if (entry.number != 0 && entry.pins == 0 && !entry.marked) entry.modified = false;
        }
      } else if (choice < 99) {
        cache.Trim();
        model.Trim();
      } else {
        cache.DropContents();
        for (ModelEntry& entry : entries) entry = {entry.record, 0, 0, false, false};
      }
      ExpectSameState(cache, model, step);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace torvik
