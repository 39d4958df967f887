/*
 * Keeps page objects in recency order per index, with a map from offset to list position beside
 * each list. A caller tries Find first; on a miss it takes an object from ObtainEmpty, fills it
 * and gives it to Place, which enters it in the map and pins it. Moving objects by splice leaves
 * the stored iterators and page pointers valid, so only erasing an object requires the map and the
 * pinned list to be corrected.
 */
#include "engine/index/page_cache.h"

#include <algorithm>
#include <utility>

namespace torvik {

TPageCache::TPageCache(PageWriter write_page) : write_page_(std::move(write_page)) {
  std::fill(std::begin(capacities_), std::end(capacities_), kPageListCapacity);
}

TPage* TPageCache::Find(uint8_t index, uint32_t offset) {
  const auto found = where_[index].find(offset);
  if (found == where_[index].end()) return nullptr;
  PageList& list = lists_[index];
  list.splice(list.begin(), list, found->second);
  return &list.front();
}

void TPageCache::Pin(TPage& page) {
  page.Pin();
  pinned_.push_back(&page);
}

void TPageCache::Place(uint8_t index, TPage& page, uint32_t offset) {
  PageList& list = lists_[index];
  auto it = list.begin();
  if (it == list.end() || &*it != &page) {
    it = std::find_if(list.begin(), list.end(), [&](const TPage& held) { return &held == &page; });
  }
  // An object its user reset (a page taken from a free list) is placed at
  // the offset it held, whose entry still leads to it.
  if (page.Offset() != 0) Forget(index, it);
  page.SetOffset(offset);
  where_[index][offset] = it;
  Pin(page);
}

void TPageCache::Forget(uint8_t index, PageList::iterator page) {
  const auto found = where_[index].find(page->Offset());
  // The offset may since have been placed in another object, so the entry is erased only if it
  // still leads to this one.
  if (found != where_[index].end() && found->second == page) where_[index].erase(found);
}

TPageCache::PageList::iterator TPageCache::FindReusable(PageList& list) {
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (!it->Dirty() && it->PinCount() == 0) return it;
  }
  return list.end();
}

bool TPageCache::WriteOneDirtyPage(PageList& list) {
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (it->Dirty() && it->PinCount() == 0) {
      write_page_(*it);
      return true;
    }
  }
  return false;
}

TPage* TPageCache::ObtainEmpty(uint8_t index, const TPageFormat& format,
                               bool table_write_lock_held) {
  PageList& list = lists_[index];
  if (list.size() < capacities_[index]) {
    list.emplace_front();
  } else {
    auto reusable = FindReusable(list);
    if (reusable == list.end() && !table_write_lock_held && WriteOneDirtyPage(list)) {
      // Searching again confirms that the writer left a page clean; if it is still dirty, the
      // result is null and the change stays in memory.
      reusable = FindReusable(list);
    }
    if (reusable != list.end()) {
      // Must come before the Reset below, which zeroes the offset that Forget looks up.
      Forget(index, reusable);
      list.splice(list.begin(), list, reusable);
    } else if (table_write_lock_held) {
      // A first growth takes the capacity from 31 to 95, so the next 63 calls add objects without
      // searching.
      capacities_[index] += kPageListGrowth;
      list.emplace_front();
    } else {
      return nullptr;
    }
  }
  TPage& page = list.front();
  page.Reset(format);
  return &page;
}

void TPageCache::CollectDirtyUnpinned(uint8_t index, std::vector<TPage*>& pages) {
  for (TPage& page : lists_[index]) {
    if (page.Dirty() && page.PinCount() == 0) pages.push_back(&page);
  }
}

void TPageCache::DiscardAll() {
  for (PageList& list : lists_) {
    for (TPage& page : list) page.Reset(page.Format());
  }
  for (auto& where : where_) where.clear();
  pinned_.clear();
}

void TPageCache::UnpinAll() {
  // Clearing sets the count to 0 whatever it was, so an object listed twice does no harm.
  for (TPage* page : pinned_) page->ClearPins();
  pinned_.clear();
}

void TPageCache::CollectPinned() {
  pinned_.clear();
  for (PageList& list : lists_) {
    for (TPage& page : list) {
      if (page.PinCount() > 0) pinned_.push_back(&page);
    }
  }
}

void TPageCache::Trim() {
  for (uint8_t index = 0; index < kIndexListCount; ++index) {
    PageList& list = lists_[index];
    for (auto it = list.end(); list.size() > kPageListCapacity && it != list.begin();) {
      --it;
      if (!it->Dirty() && it->PinCount() == 0) {
        Forget(index, it);
        // erase returns the element after the removed one, so the next decrement lands on the one
        // before it.
        it = list.erase(it);
      }
    }
    capacities_[index] = kPageListCapacity;
  }
  // An object unpinned singly stays in pinned_ and may just have been erased, so the pointers are
  // gathered afresh.
  CollectPinned();
}

void TPageCache::FreeAll() {
  for (PageList& list : lists_) list.clear();
  for (auto& where : where_) where.clear();
  Trim();
}

}  // namespace torvik
