/*
 * Adds, removes and looks up keys in the current index while keeping the page tree balanced. Each
 * operation runs inside Restarting and descends from the root, which fills path_ with the pages
 * passed and leaves in each page's insert cursor the entry that was followed. The repairs then
 * climb path_ from the leaf towards the root, using those cursors to find the parent entry to
 * correct. Splits, merges and redistributions keep first keys, subtree counts and sibling links in
 * step. References to pages stay usable because pinned_ holds their pins until ReleasePins ends
 * the operation.
 */
#include "engine/index/index_tree.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/index/index_search.h"

namespace torvik {

namespace {

// A tree of pages holding at least two entries each reaches 2^32 entries
// within 32 levels; a deeper descent runs in a cycle of damaged pointers.
constexpr size_t kMaxTreeDepth = 64;
// Once the read bracket is held no change can be found again, so an
// operation restarts at most once; more means the host is not keeping it.
constexpr int kMaxRestarts = 2;

}  // namespace

// Gives back the pins still held when an error left an operation before its own ReleasePins.
TIndexTree::~TIndexTree() { ReleasePins(); }

void TIndexTree::ReleasePins() {
  for (TPage* page : pinned_) page->Unpin();
  pinned_.clear();
  path_.clear();
}

void TIndexTree::RaiseCorrupt() const { file_.RaiseIndexError(kErrIndexPageBuffersCorrupt); }

// Runs the operation again from the root after a TRestart, with the pins and path of the failed
// attempt dropped. The key layout is fetched anew for every attempt. Attempts 0, 1 and 2 may run;
// a restart thrown by the last of them raises the corruption error. Other errors pass straight
// through.
template <typename Operation>
void TIndexTree::Restarting(Operation operation) {
  for (int attempt = 0;; ++attempt) {
    try {
      keys_ = &file_.CurrentKeys();
      operation();
      return;
    } catch (const TRestart&) {
      // The dropped pages hold no pins any more; unpinning them is harmless.
      ReleasePins();
      if (attempt == kMaxRestarts) RaiseCorrupt();
    }
  }
}

// Returns the page pinned and records the pin in pinned_, so callers never unpin it themselves. A
// change found by the read throws before anything is recorded.
TPage& TIndexTree::Fetch(uint32_t offset) {
  // Pages are appended only by Allocate; a pointer at or beyond the end
  // offset is damage.
  if (offset == 0 || offset >= file_.Header().EndOffset()) RaiseCorrupt();
  bool changed = false;
  TPage* page = file_.FetchPage(offset, false, changed);
  if (changed) throw TRestart();
  if (page == nullptr) RaiseCorrupt();
  pinned_.push_back(page);
  return *page;
}

TPage& TIndexTree::Allocate() {
  bool changed = false;
  TPage* page = file_.AllocatePage(changed);
  if (changed) throw TRestart();
  pinned_.push_back(page);
  return *page;
}

// Applies a short change to a page outside the path, such as a neighbour whose link must be
// turned, and gives the pin back at once instead of holding it to the end of the operation.
template <typename Change>
void TIndexTree::Update(uint32_t offset, Change change) {
  TPage& page = Fetch(offset);
  // From here the pin belongs to this function alone. Left in pinned_, it would be released a
  // second time by ReleasePins.
  pinned_.pop_back();
  try {
    change(page);
  } catch (...) {
    page.Unpin();
    throw;
  }
  page.Unpin();
}

int TIndexTree::Compare(const uint8_t* a, const uint8_t* b) const {
  return keys_->CompareKeys(a, b);
}

uint16_t TIndexTree::LastAtOrBelow(const TPage& page, const uint8_t* key) const {
  return LastEntryAtOrBelow(page, key, *keys_);
}

// Returns the last leaf entry at or below the key, or 0 when the key is below the whole leaf,
// which is also the place after which a new key goes. Callers must compare the entry itself to
// learn whether the key is present.
uint16_t TIndexTree::Descend(const uint8_t* key) {
  path_.clear();
  TPage* page = &Fetch(file_.CurrentRoot());
  if (!page->IsRoot()) RaiseCorrupt();
  for (;;) {
    // Checked before the page is added, so the path never holds more than 64 pages, and an empty
    // page is refused before an entry of it is followed.
    if (page->EntryCount() == 0 || path_.size() == kMaxTreeDepth) RaiseCorrupt();
    path_.push_back(page);
    const uint16_t position = LastAtOrBelow(*page, key);
    if (page->IsLeaf()) {
      page->SetInsertCursor(position);
      return position;
    }
    // A key below every key still belongs to the first child.
    page->SetInsertCursor(std::max<uint16_t>(position, 1));
    TPage& child = Fetch(page->Pointer(page->InsertCursor()));
    if (child.IsRoot()) RaiseCorrupt();
    // Parent offsets are renewed on the way down. Entries that move between internal pages
    // therefore need no visit to the child pages they point to.
    child.SetParent(page->Offset());
    page = &child;
  }
}

bool TIndexTree::KeyExists(const uint8_t* key) {
  bool found = false;
  Restarting([&] {
    // Reset on each attempt, so that no answer from an abandoned one survives.
    found = false;
    if (file_.CurrentRoot() == 0) return;
    const uint16_t position = Descend(key);
    found = position > 0 && Compare(path_.back()->Key(position), key) == 0;
  });
  ReleasePins();
  return found;
}

void TIndexTree::InsertKey(const uint8_t* key, uint32_t record_number) {
  Restarting([&] {
    // An index without entries has no root; its first key creates a page that is root and leaf at
    // once.
    if (file_.CurrentRoot() == 0) {
      TPage& page = Allocate();
      page.SetType(TPageType::RootLeaf);
      page.InsertEntry(0, key, record_number, 0);
      file_.SetCurrentRoot(page.Offset());
      return;
    }
    const uint16_t position = Descend(key);
    TPage& leaf = *path_.back();
    // The duplicate check comes before the first change, so a refused key leaves the counts and
    // entries as they were.
    if (position > 0 && Compare(leaf.Key(position), key) == 0) {
      file_.RaiseIndexError(kErrDuplicateKey);
    }
    // Every page above the leaf counts the new key in the entry that was followed. Splits later
    // only divide these counts, so levels above a split need no further correction.
    for (size_t level = 0; level + 1 < path_.size(); ++level) {
      TPage& page = *path_[level];
      page.SetSubtreeCount(page.InsertCursor(), page.SubtreeCount(page.InsertCursor()) + 1);
    }
    leaf.InsertEntry(position, key, record_number, 0);
    CompleteInsert(path_.size() - 1);
  });
  ReleasePins();
}

// Example: with cursor 1 in the leaf, 1 in the page above and 2 in the root, the leaf's first key
// is written to entry 1 of the middle page and then to entry 2 of the root. Had the middle cursor
// been 3, the climb would stop after writing that entry.
void TIndexTree::PropagateFirstKey(size_t level) {
  // While the changed entry is the first of its page, the parent's entry
  // for that page must carry the new first key.
  while (level > 0 && path_[level]->InsertCursor() == 1) {
    TPage& parent = *path_[level - 1];
    parent.SetKey(parent.InsertCursor(), path_[level]->Key(1));
    --level;
  }
}

// Splits upwards from the given level until a page fits. Each split adds one entry to the parent,
// which may then overflow in turn; a split at level 0 ends in a new root.
void TIndexTree::CompleteInsert(size_t level) {
  for (;;) {
    TPage& page = *path_[level];
    PropagateFirstKey(level);
    if (!page.Overflows()) return;
    TPage& right = SplitPage(page);
    if (level == 0) {
      GrowRoot(page, right);
      return;
    }
    TPage& parent = *path_[level - 1];
    if (page.Parent() != parent.Offset()) RaiseCorrupt();
    const uint16_t at = parent.InsertCursor();
    // The old entry's count shrinks to what stayed in the left half, and the new entry directly
    // after it takes the rest, so the parent's total is unchanged.
    parent.SetSubtreeCount(at, page.EntryTotal());
    parent.InsertEntry(at, right.Key(1), right.Offset(), right.EntryTotal());
    --level;
  }
}

// Moves the upper half to a new right neighbour. With 81 entries, 40 move, starting at entry 42,
// and 41 stay. Both halves get a type that is not a root type, since a root that splits ends up
// below the new one.
TPage& TIndexTree::SplitPage(TPage& page) {
  TPage& right = Allocate();
  const TPageType type = page.IsLeaf() ? TPageType::Leaf : TPageType::Internal;
  const uint16_t count = page.EntryCount();
  const uint16_t moved = count / 2;
  const uint16_t first_moved = count - moved + 1;
  right.SetType(type);
  right.AppendEntriesFrom(page, first_moved, moved);
  page.RemoveEntries(first_moved, moved);
  page.SetType(type);

  const uint32_t old_right = page.RightSibling();
  right.SetLeftSibling(page.Offset());
  right.SetRightSibling(old_right);
  if (old_right != 0) {
    Update(old_right, [&](TPage& next) { next.SetLeftSibling(right.Offset()); });
  }
  page.SetRightSibling(right.Offset());
  right.SetParent(page.Parent());
  // Must come before the callers read the first key and the totals of the two halves, because
  // balancing can change both.
  if (page.IsCompressedLeaf()) BalanceCompressed(page, right);
  return right;
}

// Neither loop takes the last entry of a page. If the halves still do not both fit, the corruption
// error is raised.
void TIndexTree::BalanceCompressed(TPage& left, TPage& right) {
  // Halving by count may leave either half above 4083 bytes; entries move
  // one at a time across the split until both fit.
  while (right.Overflows() && right.EntryCount() > 1) {
    left.AppendEntriesFrom(right, 1, 1);
    right.RemoveEntries(1, 1);
  }
  while (left.Overflows() && left.EntryCount() > 1) {
    right.InsertEntriesFrom(0, left, left.EntryCount(), 1);
    left.RemoveEntries(left.EntryCount(), 1);
  }
  if (left.Overflows() || right.Overflows()) RaiseCorrupt();
}

void TIndexTree::GrowRoot(TPage& left, TPage& right) {
  TPage& root = Allocate();
  root.SetType(TPageType::RootInternal);
  root.InsertEntry(0, left.Key(1), left.Offset(), left.EntryTotal());
  root.InsertEntry(1, right.Key(1), right.Offset(), right.EntryTotal());
  left.SetParent(root.Offset());
  right.SetParent(root.Offset());
  file_.SetCurrentRoot(root.Offset());
}

// A missing key is reported before any count is touched. The counts above the leaf are lowered
// first, then the entry is removed and the pages repaired upwards.
void TIndexTree::DeleteKey(const uint8_t* key) {
  Restarting([&] {
    if (file_.CurrentRoot() == 0) file_.RaiseIndexError(kErrKeyNotFound);
    const uint16_t position = Descend(key);
    if (position == 0 || Compare(path_.back()->Key(position), key) != 0) {
      file_.RaiseIndexError(kErrKeyNotFound);
    }
    for (size_t level = 0; level + 1 < path_.size(); ++level) {
      TPage& page = *path_[level];
      const uint32_t count = page.SubtreeCount(page.InsertCursor());
      if (count == 0) RaiseCorrupt();
      page.SetSubtreeCount(page.InsertCursor(), count - 1);
    }
    RemoveEntry(path_.size() - 1);
  });
  ReleasePins();
}

// Removes the entry under the cursor and repairs the page. When the repair freed the page, the
// parent's entry for it must go too, so the loop repeats one level up.
void TIndexTree::RemoveEntry(size_t level) {
  for (;;) {
    TPage& page = *path_[level];
    page.RemoveEntries(page.InsertCursor(), 1);
    // An emptied page has no first key to pass on; its parent entry is either removed or given a
    // new key by the repair.
    if (page.EntryCount() > 0 && page.InsertCursor() == 1) PropagateFirstKey(level);
    if (level == 0) {
      RepairRoot();
      return;
    }
    if (!RepairChild(level)) return;
    --level;
  }
}

// A root without entries leaves the index empty, with root offset 0.
void TIndexTree::RepairRoot() {
  TPage& root = *path_[0];
  if (root.EntryCount() == 0) {
    file_.FreePage(root);
    file_.SetCurrentRoot(0);
    return;
  }
  if (root.IsLeaf() || root.EntryCount() != 1) return;
  // A root with a single child gives way to that child.
  TPage& child = Fetch(root.Pointer(1));
  file_.FreePage(root);
  child.SetType(child.IsLeaf() ? TPageType::RootLeaf : TPageType::RootInternal);
  child.SetParent(0);
  child.SetLeftSibling(0);
  child.SetRightSibling(0);
  file_.SetCurrentRoot(child.Offset());
}

// Returns true when the page was freed and its entry must still be removed from the parent, false
// when the climb can stop. With a capacity of 10, a page of 5 entries is left alone and one of 4
// is repaired.
bool TIndexTree::RepairChild(size_t level) {
  TPage& page = *path_[level];
  TPage& parent = *path_[level - 1];
  if (page.Parent() != parent.Offset()) RaiseCorrupt();
  if (page.IsCompressedLeaf()) {
    // Compressed leaves are left as they are until they are empty.
    if (page.EntryCount() > 0) return false;
    UnlinkAndFree(page);
    return true;
  }
  if (page.EntryCount() >= page.EntryCapacity() / 2) return false;
  if (parent.EntryCount() == 1) {
    // The only child of its parent (pages of very long keys hold so few
    // entries that this happens) has no sibling under the same parent to
    // combine with; it stays as it is unless it is empty.
    if (page.EntryCount() > 0) return false;
    UnlinkAndFree(page);
    return true;
  }
  if (parent.InsertCursor() > 1) return MergeOrRedistributeLeft(page, parent);
  return MergeOrRedistributeRight(level, page, parent);
}

// Merges the page into its left neighbour when the total is below the capacity, otherwise evens
// the two out. Example with capacity 10: left 9 and page 4 make 13, so left keeps 7 and its
// entries 8 and 9 move to the front of the page, which then has 6.
bool TIndexTree::MergeOrRedistributeLeft(TPage& page, TPage& parent) {
  const uint16_t at = parent.InsertCursor();
  if (page.LeftSibling() == 0 || page.LeftSibling() != parent.Pointer(at - 1)) RaiseCorrupt();
  TPage& left = Fetch(page.LeftSibling());
  const uint32_t total = uint32_t{left.EntryCount()} + page.EntryCount();
  if (total < page.EntryCapacity()) {
    left.AppendEntriesFrom(page, 1, page.EntryCount());
    page.RemoveAllEntries();
    const uint32_t next = page.RightSibling();
    left.SetRightSibling(next);
    if (next != 0) Update(next, [&](TPage& right) { right.SetLeftSibling(left.Offset()); });
    file_.FreePage(page);
    parent.SetSubtreeCount(at - 1, left.EntryTotal());
    return true;
  }
  const uint16_t left_keeps = static_cast<uint16_t>(total - total / 2);
  if (left.EntryCount() > left_keeps) {
    const uint16_t moved = left.EntryCount() - left_keeps;
    page.InsertEntriesFrom(0, left, left_keeps + 1, moved);
    left.RemoveEntries(left_keeps + 1, moved);
  } else if (left.EntryCount() < left_keeps) {
    const uint16_t moved = left_keeps - left.EntryCount();
    left.AppendEntriesFrom(page, 1, moved);
    page.RemoveEntries(1, moved);
  }
  // The page is never its parent's first child here, so its new first key concerns this one parent
  // entry and need not be passed higher.
  parent.SetKey(at, page.Key(1));
  parent.SetSubtreeCount(at, page.EntryTotal());
  parent.SetSubtreeCount(at - 1, left.EntryTotal());
  return false;
}

// Used for the first child of a parent with at least two entries, so entry 2 is the right
// neighbour. A merge moves the entries rightwards and frees this page; entry 2 takes over its
// first key and becomes entry 1 once RemoveEntry drops the old one.
bool TIndexTree::MergeOrRedistributeRight(size_t level, TPage& page, TPage& parent) {
  if (page.RightSibling() == 0 || page.RightSibling() != parent.Pointer(2)) RaiseCorrupt();
  TPage& right = Fetch(page.RightSibling());
  const uint32_t total = uint32_t{right.EntryCount()} + page.EntryCount();
  if (total < page.EntryCapacity()) {
    right.InsertEntriesFrom(0, page, 1, page.EntryCount());
    page.RemoveAllEntries();
    const uint32_t previous = page.LeftSibling();
    right.SetLeftSibling(previous);
    if (previous != 0) {
      Update(previous, [&](TPage& left) { left.SetRightSibling(right.Offset()); });
    }
    file_.FreePage(page);
    parent.SetKey(2, right.Key(1));
    parent.SetSubtreeCount(2, right.EntryTotal());
    return true;
  }
  const uint16_t page_keeps = static_cast<uint16_t>(total / 2);
  if (page.EntryCount() < page_keeps) {
    const uint16_t moved = page_keeps - page.EntryCount();
    page.AppendEntriesFrom(right, 1, moved);
    right.RemoveEntries(1, moved);
  } else if (page.EntryCount() > page_keeps) {
    const uint16_t moved = page.EntryCount() - page_keeps;
    right.InsertEntriesFrom(0, page, page_keeps + 1, moved);
    page.RemoveEntries(page_keeps + 1, moved);
  }
  parent.SetSubtreeCount(1, page.EntryTotal());
  parent.SetKey(2, right.Key(1));
  parent.SetSubtreeCount(2, right.EntryTotal());
  // A page emptied by the removal now starts with entries from the right.
  parent.SetKey(1, page.Key(1));
  // Entry 1 of the parent may have a new key, which the levels above must carry as well.
  PropagateFirstKey(level - 1);
  return false;
}

// Both links are read before the page is freed, and its neighbours are joined to each other; 0
// marks an end of the level.
void TIndexTree::UnlinkAndFree(TPage& page) {
  const uint32_t left = page.LeftSibling();
  const uint32_t right = page.RightSibling();
  if (right != 0) Update(right, [&](TPage& next) { next.SetLeftSibling(left); });
  if (left != 0) Update(left, [&](TPage& previous) { previous.SetRightSibling(right); });
  file_.FreePage(page);
}

}  // namespace torvik
