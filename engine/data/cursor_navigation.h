// The cursor's place in the active index, as the data file layer uses it.
//
// The index file keeps the position (current entry, range, view bitmap); the
// data file follows it with its current record. These are the index-order
// operations the data file layer calls while it reads ahead, notices changes
// by other users and re-synchronises after a record write. The names are
// those of the index navigation, which implements this interface.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace torvik {

// The direction in which records are read ahead.
enum class TReadDirection : uint8_t {
  Forward,
  Backward,
};

class TCursorNavigation {
 public:
  virtual ~TCursorNavigation() = default;

  // Index 255, or index 0 of a table without a primary index.
  virtual bool InNaturalOrder() const = 0;
  // The record under the index cursor; 0 when there is none.
  virtual uint32_t CurrentRecordNumber() = 0;
  // The key of the current entry (the active index's key size); empty when
  // there is none or in natural order.
  virtual std::vector<uint8_t> CurrentKey() = 0;
  // Entries from the current one on, in the direction, whose records lie in
  // consecutive slots; at most maximum.
  virtual uint32_t ReadAheadCount(uint32_t maximum, TReadDirection direction) = 0;

  // Moves in natural order to the record, snapped to the nearest in view.
  virtual void GoToRecordNumber(uint32_t record_number) = 0;
  // Natural order: moves to the nearest record in view around the current
  // position.
  virtual void GoToNearestInView() = 0;
  virtual void GoFirst() = 0;
  // Searches the active index for the key (its key size).
  virtual bool FindKey(std::span<const uint8_t> key, bool nearest, bool keep_crack) = 0;

  // Range bounds and the record bitmaps of filters.
  virtual void ComputeRangeBounds() = 0;
  virtual bool BitmapMode() const = 0;
  virtual void RebuildBitmaps() = 0;
  virtual void CombineBitmaps() = 0;
  virtual void RecordChanged(uint32_t record_number, std::span<const uint8_t> record) = 0;
  virtual void RecordDeleted(uint32_t record_number) = 0;
};

}  // namespace torvik
