/*
 * Builds and maintains the bitmaps that decide which records a cursor can reach. A rebuild sizes
 * the view, then fills the range bitmap, the live bitmap and the filters' bitmaps in that order,
 * each step using the ones before it; CombineBitmaps afterwards intersects them into the view and
 * counts it. A single write goes through RecordChanged and then CombineRecord, which touch one bit
 * per bitmap, while a deletion takes effect in the view at once. Index scans end in
 * MarkWithoutRestart, and a change by another user unwinds to the one RunRestarting around the
 * whole operation.
 */
#include "engine/index/record_bitmaps.h"

#include <algorithm>

#include "engine/base/bitmap.h"
#include "engine/base/key_routines.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/index_file.h"
#include "engine/index/index_search.h"

namespace torvik {

namespace {

// "Sys Deleted" keys: the status byte (0 live, 1 deleted), then the record ID.
constexpr uint8_t kLiveStatus = 0;
constexpr uint8_t kDeletedStatus = 1;

// With fill 0x00 this is the lowest key of a status and with 0xFF the highest, so the pair spans
// every record ID.
std::array<uint8_t, kSysDeletedKeySize> StatusBound(uint8_t status, uint8_t fill) {
  std::array<uint8_t, kSysDeletedKeySize> key;
  key.fill(fill);
  key[0] = status;
  return key;
}

// Clears the bit when the record lies within the bitmap.
void ClearBitInside(std::span<uint8_t> bitmap, uint32_t record_number) {
  // Zero is excluded first because record_number - 1 would wrap. Record 8 lies in byte (8 - 1) / 8
  // = 0, record 9 in byte 1.
  if (record_number >= 1 && (record_number - 1) / 8 < bitmap.size()) {
    ClearBit(bitmap, record_number);
  }
}

// destination AND= source; the records the source does not reach (a filter
// not yet evaluated for the newest slots) leave the destination.
void AndCovered(std::span<const uint8_t> source, std::span<uint8_t> destination) {
  const size_t covered = std::min(source.size(), destination.size());
  AndBytes(source.first(covered), destination.first(covered));
  ClearAllBits(destination.subspan(covered));
}

// Set while the bitmaps are rebuilt, also when the rebuild fails.
class TRebuildingFlag {
 public:
  // Being tied to a scope, the flag is also cleared when an exception leaves the rebuild; left
  // set, it would make every later rebuild and combination return at once.
  explicit TRebuildingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  TRebuildingFlag(const TRebuildingFlag&) = delete;
  TRebuildingFlag& operator=(const TRebuildingFlag&) = delete;
  ~TRebuildingFlag() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

bool TRecordBitmaps::AnyFilterActive() const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const std::unique_ptr<TRecordFilter>& filter) { return filter->Active(); });
}

void TRecordBitmaps::UpdateBitmapMode() {
  bitmap_mode_ = file_.InNaturalOrder() || AnyFilterActive();
  if (!bitmap_mode_) ReleaseBitmaps();
}

// The filters keep their own bitmaps. An empty view is what BuildFilterBitmap takes as the sign
// that nothing has been built yet, and slot count 0 makes InView false for every record.
void TRecordBitmaps::ReleaseBitmaps() {
  EngineFree(view_);
  EngineFree(range_bitmap_);
  EngineFree(live_);
  view_count_ = 0;
  slot_count_ = 0;
}

void TRecordBitmaps::Clear() {
  filters_.clear();
  ReleaseBitmaps();
  bitmap_mode_ = false;
}

bool TRecordBitmaps::InView(uint32_t record_number) const {
  return record_number >= 1 && record_number <= slot_count_ &&
         (record_number - 1) / 8 < view_.size() && TestBit(view_, record_number);
}

void TRecordBitmaps::Resize(uint32_t slot_count) {
  // Bits beyond the slots may be set (an inverted bitmap sets its last
  // byte's spare bits); new slots start out of view, as the view count has
  // them, until they are combined.
  const uint64_t spare_end = std::min<uint64_t>(slot_count, uint64_t{view_.size()} * 8);
  // Going from 5 to 20 slots, the one existing byte covers records up to 8, so bits 6 to 8 are
  // cleared. The 64-bit counter cannot wrap at the largest slot count.
  for (uint64_t r = uint64_t{slot_count_} + 1; r <= spare_end; ++r) {
    ClearBit(view_, static_cast<uint32_t>(r));
  }
  slot_count_ = slot_count;
  EngineRealloc(view_, BitmapByteLength(slot_count));
}

// Rebuilding.

void TRecordBitmaps::RebuildBitmaps(uint32_t slot_count) {
  if (rebuilding_ || !bitmap_mode_) return;
  Rebuild(slot_count, nullptr);
}

void TRecordBitmaps::BuildFilterBitmap(TRecordFilter& filter, uint32_t slot_count) {
  if (rebuilding_ || !bitmap_mode_ || !filter.Active()) return;
  // The filters enabled before have no bitmaps yet when the view has none.
  Rebuild(slot_count, view_.empty() ? nullptr : &filter);
}

void TRecordBitmaps::Rebuild(uint32_t slot_count, const TRecordFilter* only) {
  TRebuildingFlag rebuilding(rebuilding_);
  // The body may run twice, so it sets everything up anew from Resize on. The view is not combined
  // here: CombineBitmaps does nothing while the flag is set, so the caller runs it afterwards.
  RunRestarting(file_, [&] {
    Resize(slot_count);
    BuildRangeBitmap();
    BuildLiveBitmap();
    for (const std::unique_ptr<TRecordFilter>& filter : filters_) {
      if (!filter->Active() || (only != nullptr && filter.get() != only)) continue;
      // Each filter gets its own copy of the live records within the range, which spares it
      // testing records the view would drop anyway.
      EngineBlock working = live_;
      if (!range_bitmap_.empty()) AndBytes(range_bitmap_, working);
      filter->Evaluate(working, slot_count_);
    }
  });
}

void TRecordBitmaps::BuildRangeBitmap() {
  // A freed range bitmap means no restriction; the code that combines tests it with empty(). An
  // allocated but cleared one would hide every record.
  if (!range_.Active() || file_.InNaturalOrder()) {
    EngineFree(range_bitmap_);
    return;
  }
  EngineRealloc(range_bitmap_, view_.size());
  MarkKeysOrComplement(range_.Start(), range_.End(), range_.Size(), range_bitmap_);
}

void TRecordBitmaps::BuildLiveBitmap() {
  EngineRealloc(live_, view_.size());
  if (file_.HasNoPrimaryIndex()) {
    MarkLiveSlots();
    return;
  }
  // The searches and marking below walk the file's current index, so this object has to stay in
  // scope until the last of them is done.
  TIndexFile::TTemporaryIndex sys_deleted(file_, kSysDeletedIndex);
  const auto deleted_low = StatusBound(kDeletedStatus, 0x00);
  const auto deleted_high = StatusBound(kDeletedStatus, 0xFF);
  const uint32_t deleted =
      TTreeSearch(file_).CountKeysInRange(deleted_low.data(), deleted_high.data());
  const int64_t records = file_.RecordCount();
  // The difference is taken in signed 64 bits, so it can fall below zero without wrapping. The
  // choice only decides which side is walked.
  if (records - deleted < int64_t{deleted}) {
    const auto live_low = StatusBound(kLiveStatus, 0x00);
    const auto live_high = StatusBound(kLiveStatus, 0xFF);
    MarkWithoutRestart(live_low.data(), live_high.data(), live_);
    return;
  }
  EngineBlock deleted_slots = EngineAlloc(live_.size());
  MarkWithoutRestart(deleted_low.data(), deleted_high.data(), deleted_slots);
  // Inverting also sets the spare bits behind the last slot; CountSetBits is limited to
  // slot_count_ for that reason.
  NotBytes(deleted_slots, live_);
}

void TRecordBitmaps::MarkLiveSlots() {
  // As many records as slots: none is deleted, and nothing need be read.
  if (file_.RecordCount() >= slot_count_) {
    SetAllBits(live_);
    return;
  }
  ClearAllBits(live_);
  for (uint32_t record_number = 1; record_number <= slot_count_; ++record_number) {
    const uint8_t* image = file_.FetchRecordForScan(record_number);
    // A slot that cannot be fetched is treated as a change by another user and starts the rebuild
    // again.
    if (image == nullptr) throw TIndexChanged();
    if (RecordStatusByte(std::span(image, kRecordPrefixSize)) ==
        static_cast<uint8_t>(TRecordStatus::Live)) {
      SetBit(live_, record_number);
    }
  }
}

void TRecordBitmaps::CombineBitmaps() {
  if (rebuilding_ || !bitmap_mode_) return;
  // Cleared before the size test, so that a live bitmap of another size leaves an empty view and a
  // count of 0, not an outdated view.
  ClearAllBits(view_);
  if (live_.size() == view_.size()) {
    std::copy(live_.begin(), live_.end(), view_.begin());
    if (!range_bitmap_.empty()) AndBytes(range_bitmap_, view_);
    for (const std::unique_ptr<TRecordFilter>& filter : filters_) {
      if (filter->Active()) AndCovered(filter->Bitmap(), view_);
    }
  }
  // Bitmaps not built for the current slots leave nothing in view.
  view_count_ = CountSetBits(view_, slot_count_);
}

void TRecordBitmaps::CombineRecord(uint32_t record_number) {
  if (rebuilding_ || !bitmap_mode_) return;
  if (live_.size() != view_.size() || record_number == 0 || record_number > slot_count_) {
    CombineBitmaps();
    return;
  }
  bool in_view = TestBit(live_, record_number) &&
                 (range_bitmap_.empty() || HasBit(range_bitmap_, record_number));
  for (const std::unique_ptr<TRecordFilter>& filter : filters_) {
    // A filter whose bitmap does not reach the record leaves it out.
    if (filter->Active()) in_view = in_view && HasBit(filter->Bitmap(), record_number);
  }
  // The count moves only when the bit flips; without this return, writing a record already in view
  // would count it twice.
  if (in_view == TestBit(view_, record_number)) return;
  if (in_view) {
    SetBit(view_, record_number);
    ++view_count_;
  } else {
    ClearBit(view_, record_number);
    --view_count_;
  }
}

// Single records.

void TRecordBitmaps::RecordChanged(uint32_t record_number, std::span<const uint8_t> record,
                                   uint32_t slot_count) {
  if (!bitmap_mode_) return;
  // Comes first because the write may have added the slot, and the bitmaps below take their length
  // from the view.
  Resize(slot_count);
  if (range_.Active() && !file_.InNaturalOrder()) {
    EngineRealloc(range_bitmap_, view_.size());
    const TKeyLayout& keys = file_.CurrentKeys();
    TKeyBuffer key{};
    keys.BuildKey(record, key);
    if (range_.Contains(keys, key.data())) {
      SetBit(range_bitmap_, record_number);
    } else {
      ClearBit(range_bitmap_, record_number);
    }
  } else {
    EngineFree(range_bitmap_);
  }
  EngineRealloc(live_, view_.size());
  SetBit(live_, record_number);
  for (const std::unique_ptr<TRecordFilter>& filter : filters_) {
    if (filter->Active()) filter->RecordChanged(record_number, record, slot_count);
  }
}

// Inactive filters are not told of the deletion, just as they are not told of writes;
// BuildFilterBitmap evaluates a filter when it is enabled.
void TRecordBitmaps::RecordDeleted(uint32_t record_number) {
  if (!bitmap_mode_) return;
  ClearBitInside(range_bitmap_, record_number);
  ClearBitInside(live_, record_number);
  for (const std::unique_ptr<TRecordFilter>& filter : filters_) {
    if (filter->Active()) filter->RecordDeleted(record_number);
  }
  // The view loses the record at once, so that natural order cannot stop on
  // the deleted slot before the next CombineBitmaps; the count only falls
  // for a record that was in view.
  if (InView(record_number)) {
    ClearBit(view_, record_number);
    --view_count_;
  }
}

// Marking.

uint32_t TRecordBitmaps::MarkKeysInRange(const uint8_t* low, const uint8_t* high,
                                         std::span<uint8_t> bitmap) {
  return RunRestarting(file_, [&] { return MarkWithoutRestart(low, high, bitmap); });
}

// Finds the first entry not below low and walks the leaves until a key passes high. It does not
// catch TIndexChanged, so a rebuild calling it restarts as a whole and never mixes bitmaps from
// before and after a change.
uint32_t TRecordBitmaps::MarkWithoutRestart(const uint8_t* low, const uint8_t* high,
                                            std::span<uint8_t> bitmap) {
  ClearAllBits(bitmap);
  TTreeSearch search(file_);
  if (search.Compare(low, high) > 0) return 0;
  TLeafCursor cursor = search.SeekFirst(low);
  if (!cursor.Valid()) return 0;
  // The seek may stop on an entry before low; one step forward then reaches the range, or the end
  // of the index.
  if (search.Compare(cursor.Key(), low) < 0 && !cursor.Next()) return 0;
  if (search.Compare(cursor.Key(), high) > 0) return 0;

  const uint64_t bits = uint64_t{bitmap.size()} * 8;
  uint32_t marked = 0;
  auto mark = [&](uint32_t record_number) {
    if (record_number >= 1 && record_number <= bits) SetBit(bitmap, record_number);
    // Counted even when the bit lies beyond the bitmap, since the result tells how many entries
    // were walked.
    ++marked;
  };
  for (;;) {
    const TPage& page = cursor.Page();
    const uint16_t count = page.EntryCount();
    // Keys within a page are in order, so if the last one is within high, so are the others; one
    // comparison then serves the whole page.
    if (search.Compare(page.Key(count), high) <= 0) {
      // The whole rest of the page lies inside: no key needs comparing.
      for (uint16_t i = cursor.Entry(); i <= count; ++i) mark(page.Pointer(i));
      if (!cursor.NextPage()) break;
      continue;
    }
    for (uint16_t i = cursor.Entry(); i <= count && search.Compare(page.Key(i), high) <= 0; ++i) {
      mark(page.Pointer(i));
    }
    break;
  }
  marked_entries_ += marked;
  return marked;
}

uint32_t TRecordBitmaps::MarkKeysOrComplement(const uint8_t* low, const uint8_t* high,
                                              uint32_t inside, std::span<uint8_t> bitmap) {
  const int64_t records = file_.RecordCount();
  // With 100 records and 70 inside, 30 is less than 70 and the outside is marked; at 50 and 50 the
  // range itself is walked.
  if (records - inside >= int64_t{inside}) return MarkWithoutRestart(low, high, bitmap);

  const TKeyLayout& keys = file_.CurrentKeys();
  const uint16_t key_size = keys.KeySize();
  const bool descending = keys.Descending();
  TKeyBuffer first{};
  TKeyBuffer last{};
  // In a descending index the key of all 0xFF bytes comes first and the all-zero key last.
  std::fill_n(first.begin(), key_size, descending ? 0xFF : 0x00);
  std::fill_n(last.begin(), key_size, descending ? 0x00 : 0xFF);

  // Marking clears the bitmap it is given, so each side goes into this block and is then merged;
  // marking the second side straight into the result would erase the first.
  EngineBlock outside = EngineAlloc(bitmap.size());
  uint32_t marked = 0;
  ClearAllBits(bitmap);
  if (keys.CompareKeys(low, first.data()) > 0) {
    TKeyBuffer below{};
    std::copy_n(low, key_size, below.begin());
    const std::span<uint8_t> key(below.data(), key_size);
    // The neighbour just before low in index order: for a last byte of 0x40 that is 0x3F ascending
    // and 0x41 descending. The comparison above keeps the step from wrapping past the first
    // possible key.
    descending ? IncrementKey(key) : DecrementKey(key);
    marked += MarkWithoutRestart(first.data(), below.data(), outside);
    OrBytes(outside, bitmap);
  }
  if (keys.CompareKeys(high, last.data()) < 0) {
    TKeyBuffer above{};
    std::copy_n(high, key_size, above.begin());
    const std::span<uint8_t> key(above.data(), key_size);
    descending ? DecrementKey(key) : IncrementKey(key);
    marked += MarkWithoutRestart(above.data(), last.data(), outside);
    OrBytes(outside, bitmap);
  }
  // Slots without an entry in the index, such as deleted ones, come out set as well; the live
  // bitmap removes them from the view.
  NotBytes(bitmap, bitmap);
  return marked;
}

}  // namespace torvik
