// B-tree maintenance of the current index of an index file: one object per
// operation.
//
// The pages on the path from the root stay pinned until the operation ends,
// so that their insert cursors and parent links, which the split and merge
// steps rely on, survive any eviction. When a page read finds that another
// user changed the file, the caches have been dropped and the operation
// starts again from the root.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/index_file.h"

namespace torvik {

class TIndexTree {
 public:
  explicit TIndexTree(TIndexFile& file) : file_(file) {}
  // Unpins every page the operation pinned.
  ~TIndexTree();
  TIndexTree(const TIndexTree&) = delete;
  TIndexTree& operator=(const TIndexTree&) = delete;

  bool KeyExists(const uint8_t* key);
  // 9729 when the exact key is in the index already; nothing changes then.
  void InsertKey(const uint8_t* key, uint32_t record_number);
  // 8708 when the key is missing; nothing changes then.
  void DeleteKey(const uint8_t* key);

 private:
  // Thrown when a page read found a change by another user.
  struct TRestart {};

  template <typename Operation>
  void Restarting(Operation operation);

  // A page of the tree, pinned until the operation ends; 8965 when the
  // offset does not name an existing page.
  TPage& Fetch(uint32_t offset);
  TPage& Allocate();
  // Fetches the page, applies the change and unpins it again at once.
  template <typename Change>
  void Update(uint32_t offset, Change change);
  void ReleasePins();
  [[noreturn]] void RaiseCorrupt() const;

  int Compare(const uint8_t* a, const uint8_t* b) const;
  // The last entry whose key is at or below the key; 0 when all are above.
  uint16_t LastAtOrBelow(const TPage& page, const uint8_t* key) const;
  // Fills the path from the root to the leaf where the key belongs, with
  // each internal page's insert cursor on the entry followed; returns the
  // leaf position of LastAtOrBelow.
  uint16_t Descend(const uint8_t* key);

  // Insert side: the entry was just inserted at the page's insert cursor.
  void CompleteInsert(size_t level);
  void PropagateFirstKey(size_t level);
  TPage& SplitPage(TPage& page);
  void BalanceCompressed(TPage& left, TPage& right);
  void GrowRoot(TPage& left, TPage& right);

  // Delete side: removes the entry at the page's insert cursor and repairs
  // the tree upward.
  void RemoveEntry(size_t level);
  // Repairs a page below the root after a removal; true when its parent lost
  // the entry at its insert cursor as a result.
  bool RepairChild(size_t level);
  bool MergeOrRedistributeLeft(TPage& page, TPage& parent);
  bool MergeOrRedistributeRight(size_t level, TPage& page, TPage& parent);
  void UnlinkAndFree(TPage& page);
  void RepairRoot();

  TIndexFile& file_;
  const TKeyLayout* keys_ = nullptr;
  // Every pin the operation holds, released at its end.
  std::vector<TPage*> pinned_;
  // The pages from the root (level 0) to the leaf.
  std::vector<TPage*> path_;
};

}  // namespace torvik
