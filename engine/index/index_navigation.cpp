/*
 * Moves a table cursor through its records, either along the leaf entries of the selected index
 * or, in natural order, along the set bits of the view bitmap. An index move builds a TTreeSearch
 * inside RunRestarting, walks a TLeafCursor to its target and hands the leaf to SetCurrent, so a
 * restarted attempt begins with a fresh search. What counts as reachable is decided by the view in
 * bitmap mode and otherwise by the active key range. The two flags bof_ and eof_ tell that a move
 * ran past an end; both set together mean there is no current entry.
 */
#include "engine/index/index_navigation.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/base/bitmap.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/index/index_file.h"
#include "engine/index/index_search.h"
#include "engine/index/record_bitmaps.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

bool SameIndexName(std::string_view a, std::string_view b) {
  return platform::AnsiCompareText(a, b) == 0;
}

// Clears (on leaving) whether ComputeRangeBounds is running.
class TRunningFlag {
 public:
  // The destructor clears the flag even when the guarded work throws. Copying is deleted because a
  // second holder would clear the flag while the first is still running.
  explicit TRunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  TRunningFlag(const TRunningFlag&) = delete;
  TRunningFlag& operator=(const TRunningFlag&) = delete;
  ~TRunningFlag() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// State.

void TIndexNavigation::Reset() {
  // IndexSelected comes last because it reads the file's current keys and, in natural order,
  // switches on the bitmap mode that bitmaps_.Clear may have touched.
  ClearPosition();
  bitmaps_.Clear();
  range_.Cancel(file_.RecordCount());
  computing_bounds_ = false;
  IndexSelected();
}

void TIndexNavigation::IndexSelected() {
  ClearPosition();
  // The name is kept as a copy for SelectIndexByName to compare with. It is empty when the file
  // has no current keys.
  index_name_ = file_.HasCurrentKeys() ? file_.CurrentKeys().Descriptor().name : std::string();
  // Natural order moves by searching the view bitmap, so it needs bitmap mode.
  if (InNaturalOrder()) bitmaps_.SwitchBitmapModeOn();
}

bool TIndexNavigation::SelectIndexByName(std::string_view name) {
  if (SameIndexName(name, index_name_)) return true;
  // The primary index is selected first, so a name that matches no secondary index leaves the
  // primary one selected. The closing comparison with index_name_ then tells the caller whether
  // the wanted index was reached.
  file_.SelectIndex(kPrimaryIndex);
  if (!name.empty()) {
    for (uint8_t i = kFirstSecondaryIndex; i <= file_.SecondaryIndexCount(); ++i) {
      if (SameIndexName(file_.Header().Descriptor(i).name, name)) {
        file_.SelectIndex(i);
        break;
      }
    }
  }
  bitmaps_.UpdateBitmapMode();
  return SameIndexName(name, index_name_);
}

bool TIndexNavigation::InNaturalOrder() const { return file_.InNaturalOrder(); }

bool TIndexNavigation::BitmapMode() const { return bitmaps_.BitmapMode(); }

void TIndexNavigation::RaiseDamaged() const { RaiseDamagedIndex(file_); }

uint32_t TIndexNavigation::ViewCount() const {
  // Bitmap mode is tested first because the view then decides the count, in natural order and in
  // an index alike. The range size counts only for an index without bitmap mode.
  if (BitmapMode()) return bitmaps_.ViewCount();
  if (InNaturalOrder()) return file_.RecordCount();
  return range_.Size();
}

uint32_t TIndexNavigation::Position() const {
  // Counting bits is put off until someone asks, since it may scan much of the bitmap. With
  // records 2, 5 and 9 in view and record 9 current, the position is 3.
  if (!position_counted_) {
    position_ = CountSetBits(bitmaps_.View(), bitmaps_.SlotCount(), current_record_);
    position_counted_ = true;
  }
  return position_;
}

uint32_t TIndexNavigation::CurrentPosition() const {
  if (InNaturalOrder()) return Position();
  if (position_ == 0) return 0;
  // Turns an ordinal in the whole index into one within the range: with a range starting at 10,
  // ordinal 12 gives 3. An entry resting before the start gives zero or less and is reported as 0.
  // Signed 64-bit arithmetic keeps that case from wrapping.
  const int64_t within = int64_t{position_} - range_.StartPosition() + 1;
  return within > 0 ? static_cast<uint32_t>(within) : 0;
}

uint32_t TIndexNavigation::CurrentRecordNumber() const {
  if (ViewCount() == 0) return 0;
  if (InNaturalOrder()) return current_record_;
  return page_ != nullptr ? page_->Pointer(entry_) : 0;
}

std::span<const uint8_t> TIndexNavigation::CurrentKeyView() const {
  if (InNaturalOrder() || page_ == nullptr) return {};
  // The span points into the leaf page itself, so it must not be used after the cursor has let go
  // of that page.
  return {page_->Key(entry_), page_->Format().key_size};
}

// Counts the current record and those after it in the given direction whose record numbers run on
// without a gap, up to the maximum. With pointers 7, 8, 9, 12 and the cursor on 7, a forward count
// gives 3. In an index the count stops at the end of the current leaf, so it may be lower than the
// true run but needs no page read.
uint32_t TIndexNavigation::ReadAheadCount(uint32_t maximum, TStepDirection direction) const {
  const bool forward = direction == TStepDirection::Forward;
  if (maximum == 0) return 0;
  if (InNaturalOrder()) {
    if (current_record_ == 0) return 0;
    uint32_t count = 1;
    for (uint32_t record = current_record_; count < maximum; ++count) {
      // Stops before the record number would wrap round or reach 0, which stands for no record.
      if (forward ? record == std::numeric_limits<uint32_t>::max() : record == 1) break;
      record = forward ? record + 1 : record - 1;
      if (!bitmaps_.InView(record)) break;
    }
    return count;
  }
  if (page_ == nullptr) return 0;
  uint32_t count = 1;
  for (uint16_t entry = entry_; count < maximum; ++count) {
    if (forward ? entry == page_->EntryCount() : entry == 1) break;
    const uint16_t next = forward ? entry + 1 : entry - 1;
    const uint32_t expected = forward ? page_->Pointer(entry) + 1 : page_->Pointer(entry) - 1;
    if (page_->Pointer(next) != expected) break;
    entry = next;
  }
  return count;
}

// The current entry.

void TIndexNavigation::ClearPosition() {
  // Gives back the pin held on the current leaf before forgetting it. The position is marked as
  // counted so that Position returns the 0 set here instead of counting bits.
  if (page_ != nullptr) page_->Unpin();
  page_ = nullptr;
  entry_ = 0;
  position_ = 0;
  position_counted_ = true;
  bof_ = true;
  eof_ = true;
  current_record_ = 0;
}

// Forgets the leaf without unpinning it, unlike ClearPosition, and leaves current_record_ alone.
void TIndexNavigation::DropCurrentPage() {
  if (page_ == nullptr) return;
  page_ = nullptr;
  entry_ = 0;
  position_ = 0;
  position_counted_ = true;
  bof_ = true;
  eof_ = true;
}

void TIndexNavigation::DropCurrentPageUnlessPinned() {
  if (page_ != nullptr && page_->PinCount() == 0) DropCurrentPage();
}

void TIndexNavigation::SetCurrent(TLeafCursor& cursor) {
  // Entry and position are read before Release, which takes the page out of the cursor. The pin
  // passes to page_ with it, and the old leaf's pin is given back first.
  const uint16_t entry = cursor.Entry();
  const uint32_t position = cursor.Position();
  if (page_ != nullptr) page_->Unpin();
  page_ = cursor.Release();
  entry_ = entry;
  position_ = position;
  position_counted_ = true;
}

// Needs a current page. The page goes over to the returned cursor, so page_ is set to null without
// an unpin; SetCurrent later takes a page back.
TLeafCursor TIndexNavigation::TakeCurrent(TTreeSearch& search) {
  // Until the move ends the cursor has no current entry, so that a failure
  // on the way leaves a consistent state.
  TLeafCursor cursor = search.Adopt(*page_, entry_, position_);
  page_ = nullptr;
  entry_ = 0;
  position_ = 0;
  position_counted_ = true;
  bof_ = true;
  eof_ = true;
  return cursor;
}

void TIndexNavigation::SetNatural(uint32_t record_number) {
  current_record_ = record_number;
  position_counted_ = false;
}

bool TIndexNavigation::InView(const TLeafCursor& cursor) const {
  return bitmaps_.InView(cursor.RecordNumber());
}

bool TIndexNavigation::BelowStart(const uint8_t* key) const {
  // The comparison is strict, here and in AboveEnd, so a key equal to a bound lies inside the
  // range.
  return file_.CurrentKeys().CompareKeys(key, range_.Start()) < 0;
}

bool TIndexNavigation::AboveEnd(const uint8_t* key) const {
  return file_.CurrentKeys().CompareKeys(key, range_.End()) > 0;
}

bool TIndexNavigation::WalkToView(TLeafCursor& cursor, TStepDirection direction) const {
  // The entry the cursor stands on is tested before any step, so a cursor already in view does not
  // move. False means the index ended in that direction with nothing in view.
  while (!InView(cursor)) {
    if (!(direction == TStepDirection::Forward ? cursor.Next() : cursor.Prior())) return false;
  }
  return true;
}

// First and last.

void TIndexNavigation::GoFirst() { GoToEnd(TStepDirection::Forward); }

void TIndexNavigation::GoLast() { GoToEnd(TStepDirection::Backward); }

void TIndexNavigation::GoToEnd(TStepDirection direction) {
  if (ViewCount() == 0) {
    ClearPosition();
    return;
  }
  const bool forward = direction == TStepDirection::Forward;
  if (InNaturalOrder()) {
    const uint32_t slots = bitmaps_.SlotCount();
    // Both searches exclude the number they start from: 0 makes record 1 the first candidate, and
    // slots + 1 makes the last slot the first candidate backwards.
    const std::optional<uint32_t> end = forward ? NextSetBit(bitmaps_.View(), slots, 0)
                                        : slots == 0
                                            ? std::nullopt
                                            : PrevSetBit(bitmaps_.View(), slots, slots + 1);
    if (!end) {
      ClearPosition();
      return;
    }
    current_record_ = *end;
    // The last record's position equals the number of records in view, so no bits need counting.
    position_ = forward ? 1 : ViewCount();
    position_counted_ = true;
    bof_ = eof_ = false;
    return;
  }
  if (file_.CurrentRoot() == 0) {
    ClearPosition();
    return;
  }
  RunRestarting(file_, [&] {
    TTreeSearch search(file_);
    GoToEndInIndex(search, direction);
  });
}

void TIndexNavigation::GoToEndInIndex(TTreeSearch& search, TStepDirection direction) {
  const bool forward = direction == TStepDirection::Forward;
  TLeafCursor cursor;
  bool found = false;
  // The range bounds are used only outside bitmap mode; with bitmap mode on, the view alone
  // decides which entries qualify.
  if (!BitmapMode() && range_.Active()) {
    cursor = forward ? search.SeekFirst(range_.Start()) : search.SeekLast(range_.End());
    found = cursor.Valid() && SettleInRange(cursor, direction);
  } else {
    cursor = forward ? search.First() : search.Last();
    found = cursor.Valid() && (!BitmapMode() || WalkToView(cursor, direction));
  }
  if (!found) {
    ClearPosition();
    return;
  }
  SetCurrent(cursor);
  bof_ = eof_ = false;
}

bool TIndexNavigation::SettleInRange(TLeafCursor& cursor, TStepDirection direction) const {
  // The leaf reached by seeking the range's bound may end outside the
  // range, or the entry reached lie beyond it; the neighbouring entry is the
  // only other candidate. The bound sought is tested first.
  const auto inside = [&] { return !BelowStart(cursor.Key()) && !AboveEnd(cursor.Key()); };
  const bool forward = direction == TStepDirection::Forward;
  const bool below = BelowStart(cursor.Key());
  const bool above = AboveEnd(cursor.Key());
  // With keys 10, 20, 30 and range 15 to 25, a forward seek landing on 10 steps to 20, which is
  // inside. With range 21 to 29 it steps from 20 to 30 and fails, so the range is empty. Both
  // tests can hold at once only when the start lies above the end; the direction then chooses the
  // step.
  if (below && (forward || !above)) return cursor.Next() && inside();
  if (above) return cursor.Prior() && inside();
  return true;
}

// Moving.

void TIndexNavigation::Skip(int32_t n) {
  // A step of 0 leaves the entry and both flags as they are.
  if (n == 0) return;
  if (InNaturalOrder()) {
    SkipNatural(n);
    return;
  }
  if (page_ == nullptr) {
    ClearPosition();
    return;
  }
  const bool forward = n > 0;
  // Resting beyond the range end at EOF (or before its start at BOF), a
  // further step the same way stays where it is; otherwise a step back
  // from there would land outside the range.
  const bool resting_outside =
      !BitmapMode() && range_.Active() &&
      (forward ? eof_ && AboveEnd(page_->Key(entry_)) : bof_ && BelowStart(page_->Key(entry_)));
  if (resting_outside) return;

  // Kept for a restart, which finds the walk's start again by its key.
  const uint8_t* key = page_->Key(entry_);
  // A copy is needed because SkipInIndex takes the page away from the cursor on the first attempt,
  // and a restart can no longer read the key from it. The attempt counter lives outside the lambda
  // for the same reason: it must survive the restart.
  walk_start_key_.assign(key, key + page_->Format().key_size);
  int attempt = 0;
  RunRestarting(file_, [&] {
    TTreeSearch search(file_);
    SkipInIndex(search, n, walk_start_key_, attempt++ > 0);
  });
}

void TIndexNavigation::SkipInIndex(TTreeSearch& search, int32_t n,
                                   const std::vector<uint8_t>& start_key, bool restarted) {
  const bool forward = n > 0;
  const TStepDirection back = forward ? TStepDirection::Backward : TStepDirection::Forward;
  TLeafCursor cursor;
  // After a restart the walk starts from its key found again; when another
  // user removed it, the entry found beyond it is already the first step.
  bool first_step_taken = false;
  if (!restarted) {
    cursor = TakeCurrent(search);
  } else {
    cursor = search.SeekFirst(start_key.data());
    if (!cursor.Valid()) {
      ClearPosition();
      return;
    }
    const int order = search.Compare(cursor.Key(), start_key.data());
    // Say key 20 is gone and the walk goes forward by 1 among 10 and 30. If the seek lands on 30,
    // that is already the first step; if it lands on 10, the usual Next reaches 30. Either way the
    // walk ends on the same entry.
    first_step_taken = forward ? order > 0 : order < 0;
  }

  bool crack = false;
  // The count is widened before its sign is dropped, since the lowest 32-bit value has no positive
  // counterpart in 32 bits.
  for (int64_t steps = std::abs(int64_t{n}); steps > 0;) {
    if (!first_step_taken && !(forward ? cursor.Next() : cursor.Prior())) {
      // The end of the index: the cursor stays on the entry it stands on,
      // in bitmap mode the nearest one in view.
      if (BitmapMode() && !WalkToView(cursor, back)) {
        ClearPosition();
        return;
      }
      crack = true;
      break;
    }
    first_step_taken = false;
    if (BitmapMode()) {
      // An entry out of view is passed over without using up a step.
      if (!InView(cursor)) continue;
    } else if (range_.Active() && (forward ? AboveEnd(cursor.Key()) : BelowStart(cursor.Key()))) {
      // The cursor comes to rest on the first entry outside the range. With range 10 to 20 and
      // keys 10, 20, 30, a long skip forward rests on 30 at EOF, so a following skip of -1 lands
      // on 20.
      crack = true;
      break;
    }
    --steps;
  }
  SetCurrent(cursor);
  bof_ = forward ? false : crack;
  eof_ = forward ? crack : false;
}

void TIndexNavigation::SkipNatural(int32_t n) {
  const std::span<const uint8_t> view = bitmaps_.View();
  const uint32_t slots = bitmaps_.SlotCount();
  const bool forward = n > 0;
  for (int64_t steps = std::abs(int64_t{n}); steps > 0; --steps) {
    const std::optional<uint32_t> next = forward ? NextSetBit(view, slots, current_record_)
                                                 : PrevSetBit(view, slots, current_record_);
    // When the view runs out, the cursor stays on the last record it reached and only the flag for
    // that end is set, even if some of the steps succeeded.
    if (!next) {
      bof_ = !forward;
      eof_ = forward;
      return;
    }
    current_record_ = *next;
    // A position not counted yet is counted when asked for.
    if (position_counted_ && forward) {
      ++position_;
    } else if (position_counted_ && position_ > 0) {
      --position_;
    }
    bof_ = eof_ = false;
  }
}

// Finding.

bool TIndexNavigation::FindKey(std::span<const uint8_t> key, bool nearest, bool keep_crack) {
  if (InNaturalOrder()) return false;
  // The searches receive a bare pointer and compare a whole key, so the span must hold at least
  // KeySize bytes.
  CheckRangeInside(key.size(), 0, file_.CurrentKeys().KeySize(), "search key");
  if (ViewCount() == 0) {
    ClearPosition();
    return false;
  }
  const bool was_bof = bof_;
  const bool was_eof = eof_;
  const bool found = RunRestarting(file_, [&] {
    TTreeSearch search(file_);
    return BitmapMode() ? FindInView(search, key.data(), nearest)
                        : FindInIndex(search, key.data(), nearest);
  });
  if (keep_crack) KeepCrack(was_bof, was_eof);
  return found;
}

bool TIndexNavigation::FindInIndex(TTreeSearch& search, const uint8_t* key, bool nearest) {
  // A key outside the range cannot match: the cursor goes to the nearer end of the range, even
  // when nearest is false.
  if (range_.Active() && BelowStart(key)) {
    GoToEndInIndex(search, TStepDirection::Forward);
    return false;
  }
  if (range_.Active() && AboveEnd(key)) {
    GoToEndInIndex(search, TStepDirection::Backward);
    return false;
  }
  TLeafCursor cursor = search.SeekFirst(key);
  if (!cursor.Valid()) {
    ClearPosition();
    return false;
  }
  const int order = search.Compare(cursor.Key(), key);
  if (order != 0 && !nearest) {
    // The cursor stays where it was.
    if (page_ != nullptr) bof_ = eof_ = false;
    return false;
  }
  // The seek may land just below the key. Among 10 and 20, a nearest search for 15 that lands on
  // 10 moves on to 20; a search for 25 finds no next entry and rests on 20 at EOF.
  bool at_end = order < 0 && !cursor.Next();
  // A nearest entry beyond the range end is no record of the range: the
  // cursor rests there at EOF, as a step past the end leaves it.
  if (!at_end && order != 0 && range_.Active() && AboveEnd(cursor.Key())) at_end = true;
  SetCurrent(cursor);
  bof_ = false;
  eof_ = at_end;
  return order == 0;
}

bool TIndexNavigation::FindInView(TTreeSearch& search, const uint8_t* key, bool nearest) {
  TLeafCursor cursor = search.SeekFirst(key);
  if (!cursor.Valid()) {
    ClearPosition();
    return false;
  }
  // An equal key counts as found only if its record is in view; otherwise it is treated like a
  // missing key.
  if (search.Compare(cursor.Key(), key) == 0 && InView(cursor)) {
    SetCurrent(cursor);
    bof_ = eof_ = false;
    return true;
  }
  if (!nearest) {
    if (page_ != nullptr) bof_ = eof_ = false;
    return false;
  }
  bool at_end = false;
  // Goes on until an entry is both at or above the key and in view. If the index ends first, the
  // walk back below settles on the last entry in view, which may lie under the key, and EOF is
  // set.
  while (search.Compare(cursor.Key(), key) < 0 || !InView(cursor)) {
    if (!cursor.Next()) {
      at_end = true;
      break;
    }
  }
  if (at_end && !WalkToView(cursor, TStepDirection::Backward)) {
    ClearPosition();
    return false;
  }
  SetCurrent(cursor);
  bof_ = false;
  eof_ = at_end;
  return false;
}

void TIndexNavigation::KeepCrack(bool was_bof, bool was_eof) {
  // Steps towards the old crack to see whether it still applies. If the step hits the end, the
  // flag is set again and the entry stays; if it moves, the cursor was not at that end and the
  // opposite step undoes it.
  if (was_bof) {
    Skip(-1);
    if (!bof_) Skip(+1);
  } else if (was_eof) {
    Skip(+1);
    if (!eof_) Skip(-1);
  }
}

// Positions.

void TIndexNavigation::GoToPosition(int64_t position) {
  if (InNaturalOrder()) {
    // In natural order the position is taken as a record number, clamped so that the narrowing
    // cast cannot wrap.
    GoToRecordNumber(static_cast<uint32_t>(
        std::clamp<int64_t>(position, 0, std::numeric_limits<uint32_t>::max())));
    return;
  }
  GoFirst();
  if (page_ == nullptr) return;
  if (position < 1) {
    bof_ = true;
    eof_ = false;
    return;
  }
  GoLast();
  if (page_ == nullptr) return;
  // GoLast has just run, so CurrentPosition is the highest position there is to reach. A larger
  // one leaves the cursor on the last entry at EOF.
  if (position > CurrentPosition()) {
    eof_ = true;
    bof_ = false;
    return;
  }
  // The reverse of CurrentPosition: position 3 in a range starting at ordinal 10 is ordinal 12.
  const uint32_t target = static_cast<uint32_t>(position + range_.StartPosition() - 1);
  RunRestarting(file_, [&] {
    TTreeSearch search(file_);
    TLeafCursor cursor = search.AtOrdinal(target);
    bool at_end = false;
    // The ordinal counts index entries whether in view or not, so the entry found may have to give
    // way to the next one in view, or failing that to the last one before it.
    if (BitmapMode() && !WalkToView(cursor, TStepDirection::Forward)) {
      at_end = true;
      if (!WalkToView(cursor, TStepDirection::Backward)) {
        ClearPosition();
        return;
      }
    }
    SetCurrent(cursor);
    bof_ = false;
    eof_ = at_end;
  });
}

void TIndexNavigation::GoToRecordNumber(uint32_t record_number) {
  if (!InNaturalOrder()) return;
  bof_ = eof_ = false;
  const std::span<const uint8_t> view = bitmaps_.View();
  const uint32_t slots = bitmaps_.SlotCount();
  std::optional<uint32_t> record =
      NextSetBit(view, slots, record_number > 0 ? record_number - 1 : 0);
  if (!record) record = PrevSetBit(view, slots, record_number);
  if (!record) {
    ClearPosition();
    return;
  }
  SetNatural(*record);
}

// Ranges.

void TIndexNavigation::CheckKeyFitsBuffer() const {
  // Called before a bound is stored, so a key longer than kKeyBufferSize raises an error instead
  // of reaching the range.
  if (file_.CurrentKeys().KeySize() > kKeyBufferSize) {
    RaiseEngineError(kErrInvalidKeySize, file_.FileName(), "", "", file_.CurrentIndexName());
  }
}

void TIndexNavigation::SetRangeStart(std::span<const uint8_t> key) {
  if (InNaturalOrder()) return;
  CheckKeyFitsBuffer();
  // Setting a bound does not by itself limit moves: they consult the bounds only while the range
  // is active.
  range_.SetStart(key, file_.CurrentKeys().KeySize());
}

void TIndexNavigation::SetRangeEnd(std::span<const uint8_t> key) {
  if (InNaturalOrder()) return;
  CheckKeyFitsBuffer();
  range_.SetEnd(key, file_.CurrentKeys().KeySize());
}

void TIndexNavigation::ActivateRange() {
  if (!InNaturalOrder()) range_.Activate();
}

void TIndexNavigation::CancelRange() {
  if (!InNaturalOrder()) range_.Cancel(file_.RecordCount());
}

void TIndexNavigation::ComputeRangeBounds() {
  // Returns at once if a computation is already under way or the bitmaps are being rebuilt,
  // leaving the stored positions unchanged.
  if (computing_bounds_ || bitmaps_.Rebuilding()) return;
  TRunningFlag running(computing_bounds_);
  if (!range_.Active() || InNaturalOrder()) {
    // Without an active range the positions span the whole table.
    range_.SetPositions(1, file_.RecordCount());
    return;
  }
  if (file_.CurrentKeys().CompareKeys(range_.Start(), range_.End()) > 0) {
    // A start above the end can hold no key, so the range is made empty without a search.
    range_.SetPositions(0, 0);
    return;
  }
  RunRestarting(file_, [&] {
    TTreeSearch search(file_);
    // Turns the key bounds into ordinals. With keys 10, 20, 30, 40 and range 15 to 35, the start
    // is 2 and the end 3. Both are found in the same attempt, so a restart computes the pair anew.
    const uint32_t start = search.FirstOrdinalAtOrAbove(range_.Start());
    const uint32_t end = search.LastOrdinalAtOrBelow(range_.End());
    range_.SetPositions(start, end);
  });
}

uint32_t TIndexNavigation::CountKeysInRange(const uint8_t* low, const uint8_t* high) {
  // Counts between the two given keys without regard to the active range or the view, and does not
  // move the cursor. Natural order has no keys, hence 0.
  if (InNaturalOrder()) return 0;
  return RunRestarting(file_, [&] { return TTreeSearch(file_).CountKeysInRange(low, high); });
}

}  // namespace torvik
