// The block cache of one BLOB file: its blocks, most recently used first.
//
// The cache holds about 256 KB of blocks (262140 div B, at most 4096).
// Pinned, modified or run-marked blocks are never reused; while the cursor
// holds the table write lock a transaction keeps its changes in memory, so
// the cache grows by 256 blocks instead of writing.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "engine/data/blob_block.h"

namespace torvik {

constexpr uint32_t kBlockCacheBytes = 262140;
constexpr uint32_t kMaxBlockCacheCapacity = 4096;
constexpr uint32_t kBlockCacheGrowth = 256;

// The cache's capacity for blocks of the size.
uint32_t BlockCacheCapacity(uint16_t block_size);

class TBlockCache {
 public:
  explicit TBlockCache(uint16_t block_size);
  TBlockCache(const TBlockCache&) = delete;
  TBlockCache& operator=(const TBlockCache&) = delete;

  // Frees every block and sets the capacity for blocks of the size.
  void Configure(uint16_t block_size);

  // The entry holding the block at the offset, or null; the order is kept.
  TBlock* Find(uint32_t offset);
  const TBlock* Find(uint32_t offset) const;
  void MoveToFront(const TBlock& block);

  // An empty entry at the front: a new one while below capacity, else the
  // least recently used entry that is neither modified, pinned nor marked.
  // With the table write lock held and no such entry, the capacity grows.
  // Null when no entry can be had.
  TBlock* ObtainEmpty(bool table_write_lock_held);

  // The modified, unpinned, unmarked blocks in ascending offset order.
  std::vector<TBlock*> CollectFlushable();
  // Marks (or unmarks) every cached block whose offset lies in [first, end).
  void MarkRange(uint32_t first, uint32_t end, bool mark);

  // Pins the entry, which the cache holds; false when it is pinned as often
  // as it may be. UnpinAll visits only the entries pinned since it last ran:
  // a transaction's cache grows to every block it wrote.
  [[nodiscard]] bool Pin(TBlock& block);
  // Empties every entry, losing modified contents.
  void DropAll();
  void UnpinAll();
  // Capacity back to its base; least recently used blocks beyond it are freed
  // unless modified or pinned, so that no change is lost.
  void Trim();
  // Frees every block.
  void FreeAll() {
    blocks_.clear();
    pinned_.clear();
  }

  size_t Size() const { return blocks_.size(); }
  uint32_t Capacity() const { return capacity_; }

 private:
  using BlockList = std::list<TBlock>;
  static bool Reusable(const TBlock& block) {
    return !block.Modified() && block.PinCount() == 0 && !block.RunMark();
  }

  BlockList blocks_;
  // Entries pinned since UnpinAll last ran (an entry may appear twice).
  std::vector<TBlock*> pinned_;
  uint16_t block_size_;
  uint32_t capacity_;
};

}  // namespace torvik
