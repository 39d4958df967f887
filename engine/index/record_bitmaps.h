// The record bitmaps of one cursor: which record slots it can reach.
//
// Every bitmap has one bit per record slot of the data file (bit k for record
// number k) and S div 8 + 1 bytes for S slots. The range bitmap holds the
// records whose key in the current index lies within the active range, the
// live bitmap the records that are not deleted, and every active filter its
// own bitmap; the view bitmap is their intersection, and navigation only
// stops on records set there. The bitmaps exist only in bitmap mode: in
// natural order, or while a filter is active.
//
// A set of records that covers more than half of the table is built as the
// complement of the smaller rest, so that marking never walks more than half
// of an index's entries.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/index/key_range.h"

namespace torvik {

class TIndexFile;

// A filter as the record bitmaps see it: an active flag and the bitmap of
// the records that pass it.
class TRecordFilter {
 public:
  virtual ~TRecordFilter() = default;

  // Only active filters take part in the view.
  virtual bool Active() const = 0;
  virtual void SetActive(bool active) = 0;
  // The records passing the filter; as long as the view bitmap once built.
  virtual std::span<const uint8_t> Bitmap() const = 0;
  // Rebuilds the filter's bitmap for slot_count slots from the working
  // bitmap: the records set there that pass (records outside it may be set
  // too; the view drops them). Runs within a rebuild: a change by another
  // user found on the way throws TIndexChanged, which starts it again.
  virtual void Evaluate(std::span<const uint8_t> working, uint32_t slot_count) = 0;
  // One record was written: its bit is set when it passes, cleared else.
  virtual void RecordChanged(uint32_t record_number, std::span<const uint8_t> record,
                             uint32_t slot_count) = 0;
  virtual void RecordDeleted(uint32_t record_number) = 0;
};

class TRecordBitmaps {
 public:
  TRecordBitmaps(TIndexFile& file, const TKeyRange& range) : file_(file), range_(range) {}
  TRecordBitmaps(const TRecordBitmaps&) = delete;
  TRecordBitmaps& operator=(const TRecordBitmaps&) = delete;

  bool BitmapMode() const { return bitmap_mode_; }
  // Natural order always decides by the view bitmap.
  void SwitchBitmapModeOn() { bitmap_mode_ = true; }
  // On in natural order or while some filter is active; switching it off
  // releases the view, range and live bitmaps.
  void UpdateBitmapMode();
  // Set while the bitmaps are built; rebuilds, recombinations and range
  // recounts are skipped meanwhile.
  bool Rebuilding() const { return rebuilding_; }

  // The slots the bitmaps were last sized for (S).
  uint32_t SlotCount() const { return slot_count_; }
  std::span<const uint8_t> View() const { return view_; }
  uint32_t ViewCount() const { return view_count_; }
  // False for a record number outside the slots.
  bool InView(uint32_t record_number) const;
  // Present only while a range is active.
  std::span<const uint8_t> RangeBitmap() const { return range_bitmap_; }
  std::span<const uint8_t> LiveBitmap() const { return live_; }

  // In bitmap mode: sizes every bitmap for slot_count slots and builds the
  // range, live and active filters' bitmaps. A change by another user found
  // on the way starts it again (once; a second change raises 8965).
  void RebuildBitmaps(uint32_t slot_count);
  // One filter was just enabled: sizes the bitmaps, builds the range and
  // live bitmaps and evaluates that filter alone (the others keep theirs).
  // Before the first rebuild it is RebuildBitmaps. Skipped while rebuilding
  // and outside bitmap mode, and for a filter that is not active.
  void BuildFilterBitmap(TRecordFilter& filter, uint32_t slot_count);
  // In bitmap mode, not while rebuilding: view = range AND live AND every
  // active filter, and its count of set bits among the slots.
  void CombineBitmaps();
  // A record written through the cursor (slot_count after the write):
  // updates the range, live and filter bitmaps for it. The view follows at
  // the next CombineBitmaps, or CombineRecord.
  void RecordChanged(uint32_t record_number, std::span<const uint8_t> record, uint32_t slot_count);
  // After RecordChanged: the record's view bit and the view count as
  // CombineBitmaps would make them, since no other record's bits changed,
  // without combining the whole view (a write then costs nothing per slot).
  // CombineBitmaps itself when the live bitmap does not cover the view.
  void CombineRecord(uint32_t record_number);
  // A record deleted through the cursor: cleared in every bitmap, the view
  // included, and the view count lowered when it was in view.
  void RecordDeleted(uint32_t record_number);

  // Clears the bitmap and sets the bits of the records whose key in the
  // current index lies from low to high (KeySize() bytes each, both
  // included); record numbers beyond the bitmap are left out. Returns the
  // number of entries marked.
  uint32_t MarkKeysInRange(const uint8_t* low, const uint8_t* high, std::span<uint8_t> bitmap);
  // Builds the bitmap of the keys from low to high given how many entries
  // lie there: when they are more than the rest of the table's records, the
  // keys below low and above high are marked and the result inverted. A
  // bound that is the first (last) possible key has nothing below (above)
  // it. Returns the number of entries marked.
  // Runs within a rebuild: a change by another user found on the way throws
  // TIndexChanged, which starts the rebuild again.
  uint32_t MarkKeysOrComplement(const uint8_t* low, const uint8_t* high, uint32_t inside,
                                std::span<uint8_t> bitmap);
  // Entries marked since the object was made: what marking has walked.
  uint64_t MarkedEntryCount() const { return marked_entries_; }

  // The cursor's filters in the order they were attached; the bitmaps
  // consult the active ones.
  std::vector<std::unique_ptr<TRecordFilter>>& Filters() { return filters_; }
  const std::vector<std::unique_ptr<TRecordFilter>>& Filters() const { return filters_; }

  // Frees every bitmap and removes every filter (closing the file).
  void Clear();

 private:
  void ReleaseBitmaps();
  // Sizes the view, builds the range and live bitmaps and evaluates the
  // active filters (only the one given, or every one), restarting on a
  // change by another user.
  void Rebuild(uint32_t slot_count, const TRecordFilter* only);
  void Resize(uint32_t slot_count);
  void BuildRangeBitmap();
  void BuildLiveBitmap();
  // The live bitmap of a table without a primary index, which keeps no
  // "Sys Deleted" entries: from the status bytes of its slots, read only
  // when the record count says that some slot is deleted.
  void MarkLiveSlots();
  uint32_t MarkWithoutRestart(const uint8_t* low, const uint8_t* high, std::span<uint8_t> bitmap);
  bool AnyFilterActive() const;

  TIndexFile& file_;
  const TKeyRange& range_;
  std::vector<std::unique_ptr<TRecordFilter>> filters_;
  bool bitmap_mode_ = false;
  bool rebuilding_ = false;
  uint32_t slot_count_ = 0;
  EngineBlock view_;
  uint32_t view_count_ = 0;
  EngineBlock range_bitmap_;
  EngineBlock live_;
  uint64_t marked_entries_ = 0;
};

}  // namespace torvik
