// The page cache of one index file: one most-recently-used list of page
// objects per index number.
//
// A list holds at most its capacity of page objects (31, growing by 64 at a
// time only while the cursor holds the table write lock, because a
// transaction keeps its changes in memory). Pinned pages are never evicted,
// reset or written; dirty pages are written before their object is reused.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "engine/index/page.h"

namespace torvik {

// Index numbers 0 to 31, each with its own list.
constexpr uint8_t kIndexListCount = 32;
constexpr uint32_t kPageListCapacity = 31;
constexpr uint32_t kPageListGrowth = 64;

class TPageCache {
 public:
  // Encodes and writes one dirty page to its offset.
  using PageWriter = std::function<void(TPage&)>;

  explicit TPageCache(PageWriter write_page);
  TPageCache(const TPageCache&) = delete;
  TPageCache& operator=(const TPageCache&) = delete;

  // The object holding the page in the index's list, moved to the front; null
  // when the list does not hold it. Found by offset without walking the
  // list: a transaction's lists grow to every page it changed.
  TPage* Find(uint8_t index, uint32_t offset);
  // Pins the object, which the index's list holds; UnpinAll visits only the
  // objects pinned since it last ran.
  void Pin(TPage& page);
  // Gives the object at the front of the index's list (just obtained or
  // found) the offset it holds from now on, and pins it.
  void Place(uint8_t index, TPage& page, uint32_t offset);

  // An empty object at the front of the index's list, reset to the format:
  // a new object while the list is below its capacity, else the least
  // recently used clean unpinned object. Without the table write lock one
  // dirty unpinned page (the one nearest the back) is written to make room;
  // under it the capacity grows by 64 instead. Null when no object can be had
  // without the table write lock.
  TPage* ObtainEmpty(uint8_t index, const TPageFormat& format, bool table_write_lock_held);

  // Appends the dirty unpinned pages of the index's list.
  void CollectDirtyUnpinned(uint8_t index, std::vector<TPage*>& pages);

  // Resets every object without writing it.
  void DiscardAll();
  void UnpinAll();
  // Lists longer than 31 objects drop clean unpinned objects from their back
  // until 31 remain; every capacity becomes 31 again. Dirty or pinned objects
  // are kept so that no change is lost.
  void Trim();
  // Frees every object, then Trim.
  void FreeAll();

  size_t ListSize(uint8_t index) const { return lists_[index].size(); }
  uint32_t ListCapacity(uint8_t index) const { return capacities_[index]; }

 private:
  using PageList = std::list<TPage>;
  // The clean unpinned object nearest the back, or end().
  static PageList::iterator FindReusable(PageList& list);
  // Writes the dirty unpinned page nearest the back; false when there is none.
  bool WriteOneDirtyPage(PageList& list);
  // Forgets where the object's page is, before the object holds another.
  void Forget(uint8_t index, PageList::iterator page);
  // The objects pinned now, after objects were freed.
  void CollectPinned();

  PageWriter write_page_;
  PageList lists_[kIndexListCount];
  uint32_t capacities_[kIndexListCount];
  // Per list, the object holding each offset.
  std::unordered_map<uint32_t, PageList::iterator> where_[kIndexListCount];
  // Objects pinned since UnpinAll last ran (an object may appear twice).
  std::vector<TPage*> pinned_;
};

}  // namespace torvik
