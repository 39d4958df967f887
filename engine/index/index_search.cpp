/*
 * Finds entries in an index tree and walks along its leaves, keeping the ordinal of the entry it
 * stands on. A search goes down from the root, one chosen entry per page, and adds up the entry
 * counts of the subtrees it passes by; the leaf cursor it returns counts on from there as it
 * follows sibling links. Pages come pinned from Fetch, and the pin is handed on as the search
 * moves. Links and counts are checked on the way: a mismatch raises the damaged-index error, and a
 * change by another user throws TIndexChanged, which ends the search.
 */
#include "engine/index/index_search.h"

#include <limits>

#include "engine/base/engine_error.h"

namespace torvik {

namespace {

// A tree of pages holding at least two entries each reaches 2^32 entries
// within 32 levels; a deeper descent runs in a cycle of damaged pointers.
constexpr size_t kMaxTreeDepth = 64;

// Holds the pin of one page of a descent until the descent moves on.
class TPagePin {
 public:
  // Takes over the pin that Fetch made and does not pin again.
  explicit TPagePin(TPage& page) : page_(&page) {}
  TPagePin(const TPagePin&) = delete;
  TPagePin& operator=(const TPagePin&) = delete;
  ~TPagePin() {
    if (page_ != nullptr) page_->Unpin();
  }
  TPage& Page() const { return *page_; }
  // Moves the pin to another page, unpinning the one held.
  void MoveTo(TPage& page) {
    page_->Unpin();
    page_ = &page;
  }
  TPage& Release() {
    TPage* page = page_;
    page_ = nullptr;
    return *page;
  }

 private:
  TPage* page_;
};

}  // namespace

// Callers rely on this not returning: Fetch dereferences its page right after the null check.
void RaiseDamagedIndex(const TIndexFile& file) {
  RaiseEngineError(kErrIndexPageBuffersCorrupt, file.FileName(), "", "", "");
}

// Leaf cursor.

TLeafCursor& TLeafCursor::operator=(TLeafCursor&& other) noexcept {
  if (this == &other) return *this;
  Unpin();
  search_ = std::exchange(other.search_, nullptr);
  page_ = std::exchange(other.page_, nullptr);
  entry_ = std::exchange(other.entry_, 0);
  position_ = std::exchange(other.position_, 0);
  return *this;
}

void TLeafCursor::Unpin() {
  if (page_ != nullptr) page_->Unpin();
  page_ = nullptr;
}

TPage* TLeafCursor::Release() { return std::exchange(page_, nullptr); }

bool TLeafCursor::Next() {
  if (entry_ < page_->EntryCount()) {
    ++entry_;
  } else {
    if (page_->RightSibling() == 0) return false;
    // The sibling is fetched before the old page is unpinned, because its offset is read from that
    // page and a fetch that throws must leave the cursor on a pinned entry.
    TPage& next = search_->FetchSibling(*page_, true);
    page_->Unpin();
    page_ = &next;
    entry_ = 1;
  }
  if (position_ == std::numeric_limits<uint32_t>::max()) RaiseDamagedIndex(search_->File());
  ++position_;
  return true;
}

bool TLeafCursor::NextPage() {
  // The distance to the first entry of the next leaf: at entry 4 of 10 it is 7, so position 4
  // becomes 11. It must be taken before page_ changes.
  const uint32_t rest = page_->EntryCount() - entry_ + 1u;
  if (page_->RightSibling() == 0) return false;
  TPage& next = search_->FetchSibling(*page_, true);
  page_->Unpin();
  page_ = &next;
  entry_ = 1;
  if (position_ > std::numeric_limits<uint32_t>::max() - rest) RaiseDamagedIndex(search_->File());
  position_ += rest;
  return true;
}

bool TLeafCursor::Prior() {
  if (entry_ > 1) {
    --entry_;
  } else {
    if (page_->LeftSibling() == 0) return false;
    TPage& previous = search_->FetchSibling(*page_, false);
    page_->Unpin();
    page_ = &previous;
    entry_ = previous.EntryCount();
  }
  // An entry before the first of the index: the counts do not add up.
  if (position_ <= 1) RaiseDamagedIndex(search_->File());
  --position_;
  return true;
}

// Tree search.

TTreeSearch::TTreeSearch(TIndexFile& file)
    : file_(file),
      keys_(file.CurrentKeys()),
      sibling_steps_left_(2 * (file.Header().EndOffset() / kPageSize) + 2) {}

TPage& TTreeSearch::Fetch(uint32_t offset) {
  // The end offset would append a new page; only maintenance does that.
  if (offset == 0 || offset >= file_.Header().EndOffset()) RaiseDamagedIndex(file_);
  bool changed = false;
  TPage* page = file_.FetchPage(offset, false, changed);
  if (changed) throw TIndexChanged();
  if (page == nullptr) RaiseDamagedIndex(file_);
  return *page;
}

TPage& TTreeSearch::FetchSibling(const TPage& leaf, bool rightward) {
  // One budget covers the sibling steps of the whole search in both directions, so links that form
  // a ring end in an error. A file of 10 pages allows 22 steps.
  if (sibling_steps_left_ == 0) RaiseDamagedIndex(file_);
  --sibling_steps_left_;
  TPagePin sibling(Fetch(rightward ? leaf.RightSibling() : leaf.LeftSibling()));
  const TPage& page = sibling.Page();
  const uint32_t back_link = rightward ? page.LeftSibling() : page.RightSibling();
  if (!page.IsLeaf() || page.IsRoot() || page.EntryCount() == 0 || back_link != leaf.Offset()) {
    RaiseDamagedIndex(file_);
  }
  return sibling.Release();
}

// The callback gets a page and the ordinal of the first entry under it, and returns a 1-based
// entry; 0 or a number past the page's entries raises the damaged-index error. An index without a
// root gives an invalid cursor.
template <typename Choose>
TLeafCursor TTreeSearch::Descend(Choose choose) {
  const uint32_t root = file_.CurrentRoot();
  if (root == 0) return {};
  TPagePin pin(Fetch(root));
  if (!pin.Page().IsRoot()) RaiseDamagedIndex(file_);
  uint64_t position = 1;
  for (size_t depth = 0;; ++depth) {
    TPage& page = pin.Page();
    if (page.EntryCount() == 0 || depth == kMaxTreeDepth) RaiseDamagedIndex(file_);
    const uint16_t chosen = choose(page, static_cast<uint32_t>(position));
    if (chosen < 1 || chosen > page.EntryCount()) RaiseDamagedIndex(file_);
    if (page.IsLeaf()) {
      position += chosen - 1u;
      if (position > std::numeric_limits<uint32_t>::max()) RaiseDamagedIndex(file_);
      return TLeafCursor(*this, pin.Release(), chosen, static_cast<uint32_t>(position));
    }
    // With subtree counts 100, 120 and 90, choosing entry 3 at the root adds 220, so the child's
    // first entry has ordinal 221.
    position += page.SubtreeCountsBefore(chosen);
    TPage& child = Fetch(page.Pointer(chosen));
    // Pinned before the checks so that a damaged child is unpinned again.
    const uint32_t count = page.SubtreeCount(chosen);
    const uint32_t parent = page.Offset();
    pin.MoveTo(child);
    if (child.IsRoot() || child.EntryTotal() != count) RaiseDamagedIndex(file_);
    child.SetParent(parent);
  }
}

// Binary search that gives 0 when all keys are above. Among 10, 20, 30 the key 25 gives entry 2.
uint16_t LastEntryAtOrBelow(const TPage& page, const uint8_t* key, const TKeyLayout& keys) {
  int low = 1;
  int high = page.EntryCount();
  uint16_t found = 0;
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (keys.CompareKeys(page.Key(static_cast<uint16_t>(middle)), key) <= 0) {
      found = static_cast<uint16_t>(middle);
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

uint16_t TTreeSearch::LastAtOrBelow(const TPage& page, const uint8_t* key) const {
  return LastEntryAtOrBelow(page, key, keys_);
}

// Gives EntryCount() + 1 when all keys are below. Among 10, 20, 30 the key 25 gives entry 3 and 35
// gives 4.
uint16_t TTreeSearch::FirstAtOrAbove(const TPage& page, const uint8_t* key) const {
  int low = 1;
  int high = page.EntryCount();
  uint16_t found = static_cast<uint16_t>(page.EntryCount() + 1);
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (Compare(page.Key(static_cast<uint16_t>(middle)), key) >= 0) {
      found = static_cast<uint16_t>(middle);
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return found;
}

TLeafCursor TTreeSearch::First() {
  return Descend([](const TPage&, uint32_t) -> uint16_t { return 1; });
}

TLeafCursor TTreeSearch::Last() {
  return Descend([](const TPage& page, uint32_t) { return page.EntryCount(); });
}

// May stop one entry short. With leaves 10, 20 and 30, 40, the key 25 leads to the first leaf,
// which has nothing at or above it, so the cursor stands on 20. Callers compare the key and step
// once.
TLeafCursor TTreeSearch::SeekFirst(const uint8_t* key) {
  return Descend([&](const TPage& page, uint32_t) -> uint16_t {
    if (page.IsLeaf()) {
      const uint16_t found = FirstAtOrAbove(page, key);
      return found > page.EntryCount() ? page.EntryCount() : found;
    }
    const uint16_t found = LastAtOrBelow(page, key);
    return found == 0 ? 1 : found;
  });
}

TLeafCursor TTreeSearch::SeekLast(const uint8_t* key) {
  return Descend([&](const TPage& page, uint32_t) -> uint16_t {
    const uint16_t found = LastAtOrBelow(page, key);
    return found == 0 ? 1 : found;
  });
}

// For ordinal 150 over subtrees of 100 and 120 the offset is 149, which falls in the second. Its
// first ordinal is 101, so a leaf there gives offset 49, entry 50.
TLeafCursor TTreeSearch::AtOrdinal(uint32_t ordinal) {
  if (ordinal == 0) RaiseDamagedIndex(file_);
  return Descend([&](const TPage& page, uint32_t first_ordinal) -> uint16_t {
    if (ordinal < first_ordinal) RaiseDamagedIndex(file_);
    const uint64_t offset = ordinal - first_ordinal;
    if (page.IsLeaf()) {
      // Past the leaf's entries means the counts above it were wrong.
      return offset < page.EntryCount() ? static_cast<uint16_t>(offset + 1) : 0;
    }
    uint64_t passed = 0;
    for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
      passed += page.SubtreeCount(i);
      if (offset < passed) return i;
    }
    return 0;  // beyond every subtree: the index has no such entry
  });
}

// The leaf must already be pinned; the cursor takes over that pin and trusts the given position.
TLeafCursor TTreeSearch::Adopt(TPage& leaf, uint16_t entry, uint32_t position) {
  return TLeafCursor(*this, leaf, entry, position);
}

uint32_t TTreeSearch::FirstOrdinalAtOrAbove(const uint8_t* key) {
  TLeafCursor cursor = SeekFirst(key);
  if (!cursor.Valid()) return 0;
  if (Compare(cursor.Key(), key) < 0 && (!cursor.Next() || Compare(cursor.Key(), key) < 0)) {
    return 0;
  }
  return cursor.Position();
}

uint32_t TTreeSearch::LastOrdinalAtOrBelow(const uint8_t* key) {
  TLeafCursor cursor = SeekLast(key);
  if (!cursor.Valid()) return 0;
  if (Compare(cursor.Key(), key) > 0 && (!cursor.Prior() || Compare(cursor.Key(), key) > 0)) {
    return 0;
  }
  return cursor.Position();
}

uint32_t TTreeSearch::CountKeysInRange(const uint8_t* low, const uint8_t* high) {
  if (Compare(low, high) > 0) return 0;
  const uint32_t first = FirstOrdinalAtOrAbove(low);
  const uint32_t last = LastOrdinalAtOrBelow(high);
  // Bounds inside one gap cross over: among 10, 20, 30 the range 21 to 29 gives first 3 and last
  // 2, hence 0.
  return first > 0 && last >= first ? last - first + 1 : 0;
}

}  // namespace torvik
