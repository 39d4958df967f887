#include "engine/index/page_cache.h"

#include <algorithm>
#include <utility>

namespace torvik {

TPageCache::TPageCache(PageWriter write_page) : write_page_(std::move(write_page)) {
  std::fill(std::begin(capacities_), std::end(capacities_), kPageListCapacity);
}

TPage* TPageCache::Find(uint8_t index, uint32_t offset) {
  PageList& list = lists_[index];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Offset() == offset) {
      list.splice(list.begin(), list, it);
      return &list.front();
    }
  }
  return nullptr;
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
      reusable = FindReusable(list);
    }
    if (reusable != list.end()) {
      list.splice(list.begin(), list, reusable);
    } else if (table_write_lock_held) {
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
}

void TPageCache::UnpinAll() {
  for (PageList& list : lists_) {
    for (TPage& page : list) page.ClearPins();
  }
}

void TPageCache::Trim() {
  for (uint8_t index = 0; index < kIndexListCount; ++index) {
    PageList& list = lists_[index];
    for (auto it = list.end(); list.size() > kPageListCapacity && it != list.begin();) {
      --it;
      if (!it->Dirty() && it->PinCount() == 0) it = list.erase(it);
    }
    capacities_[index] = kPageListCapacity;
  }
}

void TPageCache::FreeAll() {
  for (PageList& list : lists_) list.clear();
  Trim();
}

}  // namespace torvik
