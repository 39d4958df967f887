/*
 * Keeps the blocks of one BLOB file in a list ordered by use and finds them by offset with a
 * linear walk. Find does not reorder, so the caller moves a used block forward with MoveToFront.
 * List entries keep their addresses when moved, which lets callers and pinned_ hold plain pointers
 * until Trim, Configure or FreeAll frees the entry.
 */
#include "engine/data/blob_cache.h"

#include <algorithm>

#include "engine/base/engine_alloc.h"

namespace torvik {

uint32_t BlockCacheCapacity(uint16_t block_size) {
  // Blocks of 1024 bytes give 262140 / 1024 = 255 entries; blocks of 32 bytes would give 8191 and
  // are held to 4096.
  return std::min(kBlockCacheBytes / block_size, kMaxBlockCacheCapacity);
}

TBlockCache::TBlockCache(uint16_t block_size)
    : block_size_(block_size), capacity_(BlockCacheCapacity(block_size)) {}

void TBlockCache::Configure(uint16_t block_size) {
  FreeAll();
  block_size_ = block_size;
  capacity_ = BlockCacheCapacity(block_size);
}

TBlock* TBlockCache::Find(uint32_t offset) {
  if (offset == 0) return nullptr;
  for (TBlock& block : blocks_) {
    if (block.Offset() == offset) return &block;
  }
  return nullptr;
}

const TBlock* TBlockCache::Find(uint32_t offset) const {
  return const_cast<TBlockCache*>(this)->Find(offset);
}

void TBlockCache::MoveToFront(const TBlock& block) {
  const auto at = std::find_if(blocks_.begin(), blocks_.end(),
                               [&block](const TBlock& entry) { return &entry == &block; });
  if (at != blocks_.end()) blocks_.splice(blocks_.begin(), blocks_, at);
}

TBlock* TBlockCache::ObtainEmpty(bool table_write_lock_held) {
  if (blocks_.size() < capacity_) {
    try {
      blocks_.emplace_front(block_size_);
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    }
    return &blocks_.front();
  }
  const auto reusable = std::find_if(blocks_.rbegin(), blocks_.rend(), Reusable);
  if (reusable != blocks_.rend()) {
    // base() of a reverse iterator points one entry behind the one found, hence the step back.
    const auto at = std::prev(reusable.base());
    at->Reset();
    blocks_.splice(blocks_.begin(), blocks_, at);
    return &blocks_.front();
  }
  if (!table_write_lock_held) return nullptr;
  capacity_ += kBlockCacheGrowth;
  // Trim can leave more entries than the base capacity, so it may take several rounds of growth
  // before a new entry fits.
  return ObtainEmpty(table_write_lock_held);
}

std::vector<TBlock*> TBlockCache::CollectFlushable() {
  std::vector<TBlock*> blocks;
  for (TBlock& block : blocks_) {
    if (block.Offset() != 0 && block.Modified() && block.PinCount() == 0 && !block.RunMark()) {
      blocks.push_back(&block);
    }
  }
  std::sort(blocks.begin(), blocks.end(),
            [](const TBlock* a, const TBlock* b) { return a->Offset() < b->Offset(); });
  return blocks;
}

void TBlockCache::MarkRange(uint32_t first, uint32_t end, bool mark) {
  for (TBlock& block : blocks_) {
    if (block.Offset() >= first && block.Offset() < end) block.SetRunMark(mark);
  }
}

void TBlockCache::DropAll() {
  for (TBlock& block : blocks_) block.Reset();
}

bool TBlockCache::Pin(TBlock& block) {
  if (!block.Pin()) return false;
  pinned_.push_back(&block);
  return true;
}

void TBlockCache::UnpinAll() {
  // An entry listed twice does no harm, because ClearPins zeroes the count instead of lowering it.
  for (TBlock* block : pinned_) block->ClearPins();
  pinned_.clear();
}

void TBlockCache::Trim() {
  capacity_ = BlockCacheCapacity(block_size_);
  auto at = blocks_.end();
  while (blocks_.size() > capacity_ && at != blocks_.begin()) {
    --at;
    if (at->Modified() || at->PinCount() > 0) continue;
    // erase returns the entry behind the freed one, so the next step back reaches the entry before
    // it.
    at = blocks_.erase(at);
  }
  // The entries freed may have been pinned since UnpinAll last ran.
  pinned_.clear();
  for (TBlock& block : blocks_) {
    if (block.PinCount() > 0) pinned_.push_back(&block);
  }
}

}  // namespace torvik
