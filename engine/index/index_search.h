// Searching the current index of an index file: descents from the root to
// the leaf level and walks along it.
//
// Every descent starts at the root and accumulates the 1-based ordinal of the
// entry it reaches from the subtree counts of the entries it passes, so that
// positions and range sizes need no leaf other than the one reached. A walk
// moves entry by entry and crosses to the neighbouring leaf through the
// sibling links.
//
// Nothing read from the file is trusted: a pointer outside the file, a child
// that is a root, a count that differs from the entries below it, a sibling
// that does not link back, a tree deeper than any sound tree, or a walk
// longer than the file has pages raises 8965. When a page read finds that
// another user changed the file (the caches have been dropped then),
// TIndexChanged is thrown and the operation starts again from the root
// (RunRestarting).
#pragma once

#include <cstdint>
#include <utility>

#include "engine/index/index_file.h"
#include "engine/index/page.h"

namespace torvik {

// Thrown by a search when a page read found a change made by another user.
struct TIndexChanged {};

// Bisection over a page in the index's order: the last entry whose key is at
// or below the key, 0 when every key is above it. Searches and maintenance
// both descend with it.
uint16_t LastEntryAtOrBelow(const TPage& page, const uint8_t* key, const TKeyLayout& keys);

// 8965 for the file: its index structure is damaged.
[[noreturn]] void RaiseDamagedIndex(const TIndexFile& file);

// Runs the operation; when a page read finds another user's change it runs
// once more. The read bracket is held from then on, so no further change can
// be found; a second one means the structure cannot be trusted: 8965.
template <typename Operation>
auto RunRestarting(const TIndexFile& file, Operation&& operation) -> decltype(operation()) {
  for (int attempt = 0;; ++attempt) {
    try {
      return operation();
    } catch (const TIndexChanged&) {
      if (attempt > 0) RaiseDamagedIndex(file);
    }
  }
}

class TTreeSearch;

// One entry of the leaf level, its leaf page pinned while the cursor holds
// it. An empty cursor (no leaf) stands for an index without entries.
class TLeafCursor {
 public:
  TLeafCursor() = default;
  TLeafCursor(TTreeSearch& search, TPage& leaf, uint16_t entry, uint32_t position)
      : search_(&search), page_(&leaf), entry_(entry), position_(position) {}
  TLeafCursor(TLeafCursor&& other) noexcept { *this = std::move(other); }
  TLeafCursor& operator=(TLeafCursor&& other) noexcept;
  ~TLeafCursor() { Unpin(); }

  bool Valid() const { return page_ != nullptr; }
  TPage& Page() const { return *page_; }
  uint16_t Entry() const { return entry_; }
  // Ordinal among all entries of the index, 1 for the first.
  uint32_t Position() const { return position_; }
  const uint8_t* Key() const { return page_->Key(entry_); }
  uint32_t RecordNumber() const { return page_->Pointer(entry_); }
  bool IsFirstOfPage() const { return entry_ == 1; }
  bool IsLastOfPage() const { return entry_ == page_->EntryCount(); }

  // The next (or previous) entry, crossing to the right (or left) sibling at
  // the end of the page; false at the end of the index, the cursor staying
  // where it is.
  bool Next();
  bool Prior();
  // Entry 1 of the right sibling; false when this is the last leaf.
  bool NextPage();

  // Hands the pinned leaf over to the caller; the cursor becomes empty.
  TPage* Release();

 private:
  void Unpin();

  TTreeSearch* search_ = nullptr;
  TPage* page_ = nullptr;
  uint16_t entry_ = 0;
  uint32_t position_ = 0;
};

// The searches of one operation on the current index. Make a new one for
// every attempt of an operation: it bounds the pages one attempt may visit.
class TTreeSearch {
 public:
  explicit TTreeSearch(TIndexFile& file);
  TTreeSearch(const TTreeSearch&) = delete;
  TTreeSearch& operator=(const TTreeSearch&) = delete;

  TIndexFile& File() const { return file_; }
  const TKeyLayout& Keys() const { return keys_; }
  int Compare(const uint8_t* a, const uint8_t* b) const { return keys_.CompareKeys(a, b); }
  bool IndexEmpty() const { return file_.CurrentRoot() == 0; }

  // Each descent gives an empty cursor when the index has no entries.
  // Along entry 1 (the last entry) of every page.
  TLeafCursor First();
  TLeafCursor Last();
  // Internal pages: the last entry at or below the key, entry 1 when all are
  // above; the leaf: the first entry at or above the key, the last entry
  // when all are below.
  TLeafCursor SeekFirst(const uint8_t* key);
  // Every page: the last entry at or below the key, entry 1 when all are
  // above.
  TLeafCursor SeekLast(const uint8_t* key);
  // The entry with the 1-based ordinal; 8965 unless the index has it.
  TLeafCursor AtOrdinal(uint32_t ordinal);
  // Continues from a leaf entry an earlier search reached; takes over its
  // pin.
  TLeafCursor Adopt(TPage& leaf, uint16_t entry, uint32_t position);

  // The ordinal of the first entry at or above the key, and of the last
  // entry at or below it; 0 when there is none.
  uint32_t FirstOrdinalAtOrAbove(const uint8_t* key);
  uint32_t LastOrdinalAtOrBelow(const uint8_t* key);
  // The number of entries from low to high, both included; 0 when low is
  // above high.
  uint32_t CountKeysInRange(const uint8_t* low, const uint8_t* high);

  // Bisection over a page: the last entry at or below the key (0 when all
  // are above), and the first entry at or above it (count + 1 when all are
  // below).
  uint16_t LastAtOrBelow(const TPage& page, const uint8_t* key) const;
  uint16_t FirstAtOrAbove(const TPage& page, const uint8_t* key) const;

 private:
  friend class TLeafCursor;

  // The page, pinned; 8965 for an offset that names no page of the file.
  TPage& Fetch(uint32_t offset);
  // The leaf beside this one, pinned, after checking that it links back.
  TPage& FetchSibling(const TPage& leaf, bool rightward);
  // Descends from the root; choose(page, ordinal of the page's first entry)
  // gives the entry to follow on each page.
  template <typename Choose>
  TLeafCursor Descend(Choose choose);

  TIndexFile& file_;
  const TKeyLayout& keys_;
  // Sibling steps left to this search: twice the pages of the file, enough
  // for a walk to one end of the index and back.
  uint32_t sibling_steps_left_;
};

}  // namespace torvik
