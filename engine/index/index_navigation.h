// A cursor's place in its table: the current entry of the current index, its
// ordinal position, the BOF and EOF cracks, the key range, and natural
// (record number) order.
//
// In index order the current entry is an entry of a leaf page, which stays
// pinned while it is current; the position is the entry's ordinal among all
// entries of the index (not of the range). In natural order (index 255, or
// index 0 of a table without a primary index) the cursor walks the view
// bitmap by record number. In bitmap mode navigation only stops on records
// set in the view bitmap; otherwise a range limits it by key comparison.
//
// Every operation that reads pages starts again from the root when a page
// read finds a change made by another user (at most once; 8965 beyond). A
// walk that restarts finds its starting key again and moves on from there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/key_range.h"
#include "engine/index/page.h"

namespace torvik {

class TIndexFile;
class TLeafCursor;
class TRecordBitmaps;
class TTreeSearch;

enum class TStepDirection : uint8_t {
  Forward,
  Backward,
};

class TIndexNavigation {
 public:
  TIndexNavigation(TIndexFile& file, TKeyRange& range, TRecordBitmaps& bitmaps)
      : file_(file), range_(range), bitmaps_(bitmaps) {}
  TIndexNavigation(const TIndexNavigation&) = delete;
  TIndexNavigation& operator=(const TIndexNavigation&) = delete;

  // The state of a file just opened: no current entry, range off with
  // positions 1 and the record count, bitmap mode only in natural order.
  void Reset();
  // The index file made another index current: its name is copied and the
  // position cleared; natural order switches bitmap mode on.
  void IndexSelected();
  // Chooses an index by name: nothing when it is the current name (letter
  // case aside); else index 0, then the first of indexes 1 to N with the
  // name. True when the current name is now the requested one. Bitmap mode
  // is recomputed.
  bool SelectIndexByName(std::string_view name);
  // The name of the current index as its descriptor gives it; empty in
  // natural order.
  const std::string& CurrentIndexName() const { return index_name_; }
  bool InNaturalOrder() const;

  // State.
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool HasCurrentEntry() const { return page_ != nullptr; }
  // Ordinal among all entries of the index (natural order: among the
  // records in view); 0 = none.
  uint32_t Position() const;
  const TKeyRange& Range() const { return range_; }

  // The number of records the cursor can reach.
  uint32_t ViewCount() const;
  // 1-based position within the range; 0 = none.
  uint32_t CurrentPosition() const;
  // The record to read; 0 = none.
  uint32_t CurrentRecordNumber() const;
  // The key of the current entry (a bookmark); empty when there is none or
  // in natural order.
  std::vector<uint8_t> CurrentKey() const {
    const std::span<const uint8_t> key = CurrentKeyView();
    return {key.begin(), key.end()};
  }
  // The same key where it lies in its page, valid until the cursor moves.
  std::span<const uint8_t> CurrentKeyView() const;
  // From the current entry on, in the direction and within its page, the
  // entries whose record numbers follow each other by one; at most maximum.
  // Natural order: the consecutive records in view.
  uint32_t ReadAheadCount(uint32_t maximum, TStepDirection direction) const;

  // No current entry: BOF and EOF set, position 0.
  void ClearPosition();
  void GoFirst();
  void GoLast();
  // Moves n entries in view forward (n > 0) or backward.
  void Skip(int32_t n);
  // Searches the current index for the key (KeySize() bytes). Nearest: a
  // key that is missing lands on the next entry in view. Keep-crack: a
  // cursor at BOF (EOF) stays there when the entry found is the first
  // (last) in view. Natural order finds nothing.
  bool FindKey(std::span<const uint8_t> key, bool nearest, bool keep_crack);
  // The entry with the 1-based position within the range; below 1 leaves
  // BOF set at the first entry, above the count EOF at the last.
  void GoToPosition(int64_t position);
  // Natural order: the record, snapped to the nearest record in view (the
  // first at or after it, else the last before it).
  void GoToRecordNumber(uint32_t record_number);
  // Natural order: snaps the current record to the nearest record in view.
  void GoToNearestInView() { GoToRecordNumber(current_record_); }

  // Ranges (all ignored in natural order). Bounds are KeySize() bytes;
  // 10026 for an index whose keys do not fit the 1036-byte bound buffers.
  void SetRangeStart(std::span<const uint8_t> key);
  void SetRangeEnd(std::span<const uint8_t> key);
  void ActivateRange();
  void CancelRange();
  // Recomputes the ordinals of the first and last entry inside the range.
  void ComputeRangeBounds();
  // The entries from low to high of the current index (KeySize() bytes
  // each), without moving the cursor.
  uint32_t CountKeysInRange(const uint8_t* low, const uint8_t* high);

  // The cache dropped or may drop its page objects: the current page is
  // forgotten (not unpinned: its object may be gone) and the position
  // cleared.
  void DropCurrentPage();
  // Forgets the current page unless it is pinned (a trim frees unpinned
  // objects only).
  void DropCurrentPageUnlessPinned();

 private:
  bool BitmapMode() const;
  bool InView(const TLeafCursor& cursor) const;
  bool BelowStart(const uint8_t* key) const;
  bool AboveEnd(const uint8_t* key) const;
  [[noreturn]] void RaiseDamaged() const;

  // The reached entry becomes current; the old page is unpinned.
  void SetCurrent(TLeafCursor& cursor);
  void SetNatural(uint32_t record_number);
  TLeafCursor TakeCurrent(TTreeSearch& search);

  // The first (forward) or last (backward) entry in view.
  void GoToEnd(TStepDirection direction);
  void GoToEndInIndex(TTreeSearch& search, TStepDirection direction);
  // Moves a cursor that sought a range bound onto the neighbouring entry when
  // it stands outside the range; false when that is outside too.
  bool SettleInRange(TLeafCursor& cursor, TStepDirection direction) const;
  // Walks in the direction to the nearest entry in view, the cursor's own
  // included; false at the end of the index.
  bool WalkToView(TLeafCursor& cursor, TStepDirection direction) const;
  void SkipNatural(int32_t n);
  void SkipInIndex(TTreeSearch& search, int32_t n, const std::vector<uint8_t>& start_key,
                   bool restarted);
  bool FindInIndex(TTreeSearch& search, const uint8_t* key, bool nearest);
  bool FindInView(TTreeSearch& search, const uint8_t* key, bool nearest);
  void KeepCrack(bool was_bof, bool was_eof);
  void CheckKeyFitsBuffer() const;

  TIndexFile& file_;
  TKeyRange& range_;
  TRecordBitmaps& bitmaps_;

  std::string index_name_;
  // The leaf holding the current entry, pinned while current.
  TPage* page_ = nullptr;
  uint16_t entry_ = 0;
  // In natural order counted only when asked for after a jump to a record
  // number (counting walks the view up to the record, which every record
  // write's re-find would pay for otherwise).
  mutable uint32_t position_ = 0;
  mutable bool position_counted_ = true;
  bool bof_ = true;
  bool eof_ = true;
  // Natural order: the current record; 0 = before the first.
  uint32_t current_record_ = 0;
  // The key of the entry a step started from (one buffer for every step).
  std::vector<uint8_t> walk_start_key_;
  bool computing_bounds_ = false;
};

}  // namespace torvik
