// TDataSet: the record-buffer ring, moving through the records, bookmarks.
#include <algorithm>

#include "platform/db/data_link.h"
#include "platform/db/data_set.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"

namespace platform::db {

// --- The ring ------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
  // In an open but empty data set this is buffer 0, which holds no record and is also the
  // TempBuffer.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
}

TRecordBuffer TDataSet::TempBuffer() const {
  // The rows fill indexes 0 to record_count_ - 1, so the buffer right after them is free to be
  // read into.
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(record_count_)];
}

TRecordBuffer TDataSet::Buffers(int index) const {
  if (index < 0 || index >= static_cast<int>(buffers_.size())) return nullptr;
  return buffers_[static_cast<size_t>(index)];
}

void TDataSet::CheckRing() const {
  if (buffers_.empty()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::SetBufListSize(int size) {
  size = std::max(size, 0);
  while (static_cast<int>(buffers_.size()) > size) {
    TRecordBuffer buffer = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (static_cast<int>(buffers_.size()) < size) buffers_.push_back(AllocRecordBuffer());
  // One buffer is the spare, so a size of 4 leaves three rows. If five rows were held with row 4
  // active, the active index becomes 2.
  const int rows = std::max(size - 1, 0);
  if (record_count_ > rows) {
    record_count_ = rows;
    active_record_ = std::min(active_record_, std::max(rows - 1, 0));
    CursorPosChanged();
  }
}

void TDataSet::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == buffer_count_) return;
  // The links hear of rows that left or came, so that every window follows
  // the ring.
  bool rows_changed = false;
  if (count < record_count_) {
    rows_changed = true;
    // Keep the active record among the rows that stay.
    const int drop_front = std::max(active_record_ - (count - 1), 0);
    // Rows before the kept window go behind it, where SetBufListSize frees them or leaves one as
    // the spare. With rows A to E, row 4 active and a count of 3, two are dropped in front: C D E
    // A B, and the active index becomes 2.
    std::rotate(buffers_.begin(), buffers_.begin() + drop_front, buffers_.begin() + record_count_);
    active_record_ -= drop_front;
    if (current_record_ >= drop_front && current_record_ < drop_front + count) {
      current_record_ -= drop_front;
    } else {
      CursorPosChanged();
    }
    // Set before the list shrinks, so that SetBufListSize finds no surplus rows and leaves the
    // active and current indexes alone.
    record_count_ = count;
  }
  const bool grows = count > buffer_count_;
  SetBufListSize(count + 1);
  buffer_count_ = count;
  // Outside browse mode the new buffers stay unused for now; a later Resync fills them.
  if (grows && state_ == dsBrowse && record_count_ > 0) {
    rows_changed = GetNextRecords() + GetPriorRecords() > 0;
  }
  if (rows_changed) DataEvent(deDataSetChange);
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int count = 1;
  const TListenerList<TDataSource>& sources = data_sources_;
  sources.ForEach([&](const TDataSource* source) {
    source->data_links_.ForEach(
        [&](const TDataLink* link) { count = std::max(count, link->BufferCount()); });
  });
  SetBufferCount(count);
}

// Only the counters are reset; the buffers stay allocated. An empty ring is at both ends at once,
// so bof_ and eof_ are both true.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// The caller must already have read a record into buffer 0, with the cursor standing on it.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::SetCurrentRecord(int index) {
  // The cursor isn't moved when it is known to be there. Whatever moves the cursor or reorders the
  // rows must therefore update current_record_ or call CursorPosChanged, or later reads start from
  // the wrong record.
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
    case bfInserted:
      // An inserted row has no stored record of its own: the cursor goes to the end, or to the
      // record whose bookmark the row borrowed in Insert.
      if (inserted_after_last_) {
        InternalLast();
      } else {
        InternalSetToRecord(buffer);
      }
      break;
    case bfCurrent:
      InternalSetToRecord(buffer);
      break;
  }
  // Set last, so that an exception while moving the cursor doesn't record a position it never
  // reached.
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  if (record_count_ > 0) SetCurrentRecord(record_count_ - 1);
  // Reading into the spare buffer keeps the visible rows intact when there is no further record.
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    // The spare buffer already stands right behind the last row, so counting it in is enough.
    ++record_count_;
  } else {
    // The first row leaves to become the spare one; the rows move up.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.begin() + record_count_ + 1);
    // The index follows its record up by one. If the active record was the row that left, row 0
    // becomes active.
    active_record_ = std::max(active_record_ - 1, 0);
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    // The new record becomes row 0; when the ring is full the last row
    // leaves to become the spare one.
    std::rotate(buffers_.begin(), buffers_.begin() + record_count_,
                buffers_.begin() + record_count_ + 1);
    if (record_count_ < buffer_count_) ++record_count_;
    // The active record moved down with its row. If it was the last row of a full ring it has
    // left, and the index stays on the new last row.
    active_record_ = std::min(active_record_ + 1, record_count_ - 1);
  }
  current_record_ = 0;
  return true;
}

// Stops once the ring is full, so unlike a single GetNextRecord it pushes no row out.
int TDataSet::GetNextRecords() {
  int read = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++read;
  return read;
}

int TDataSet::GetPriorRecords() {
  int read = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++read;
  return read;
}

// Works from where the cursor stands, not from the active record, so callers place the cursor
// first, as Refresh does with UpdateCursorPos.
void TDataSet::Resync(TResyncModes mode) {
  CheckRing();
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    // Neither a current, a next nor a prior record could be read, so the ring is left empty.
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The number of rows wanted above the record: 3 when centring in a ring of 7, else the old
  // active index, which keeps the record at the same place on screen.
  int before = (mode & rmCenter) != 0 ? (buffer_count_ - 1) / 2 : active_record_;
  // Has to precede ActivateBuffers, which resets record_count_ and with it the index of the buffer
  // just read.
  std::swap(buffers_[0], buffers_[static_cast<size_t>(record_count_)]);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // Near the end of the data set too few records follow, so the rows still free are filled from
    // above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

// --- Moving ----------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  CheckRing();
  DoBeforeScroll();
  // With no rows counted, GetNextRecord doesn't bring the cursor back to an old row and reads on
  // from where InternalFirst put it.
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  // Reading the first record cleared the flag through ActivateBuffers, so it is set again after
  // the reads. In an empty data set eof_ stays true as well.
  bof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  CheckRing();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    // Each row read in front pushes the active index up by one, so the last record stays active:
    // with five rows it ends at index 4.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  CheckRing();
  int moved = 0;
  // Standing on the last record isn't enough for eof_ here; it takes a move that tried to go
  // beyond it. Such a move returns before any scroll event runs.
  if ((distance > 0 && eof_) || (distance < 0 && bof_) || distance == 0) return 0;
  bof_ = false;
  eof_ = false;
  DoBeforeScroll();
  const int old_record_count = record_count_;
  int shifted = 0;  // rows the ring's contents moved down (negative: up)
  auto notify = [&] {
    // A changed row count can't be told as a scroll distance, so the links are told that the ring
    // was rebuilt.
    if (record_count_ != old_record_count) {
      DataEvent(deDataSetChange);
    } else {
      DataEvent(deDataSetScroll, nullptr, shifted);
    }
  };
  try {
    for (; distance > 0; --distance, ++moved) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
        continue;
      }
      // Noted before the read, which may fill the ring. Rows shift only if it was full: with five
      // rows, row 3 active and enough records, MoveBy(3) takes one step inside the ring and two
      // reads, giving a shift of -2.
      const bool full = record_count_ == buffer_count_;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      if (full) --shifted;
      active_record_ = record_count_ - 1;
    }
    for (; distance < 0; ++distance, ++moved) {
      if (active_record_ > 0) {
        --active_record_;
        continue;
      }
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      // A record read in front moves the other rows down even when the ring wasn't full.
      ++shifted;
      active_record_ = 0;
    }
  } catch (...) {
    // Rows may already have moved before the exception, so the links must still hear of it.
    notify();
    throw;
  }
  notify();
  DoAfterScroll();
  // Counts steps in either direction: MoveBy(-3) from the second record gives 1.
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  CheckRing();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
}

// --- Bookmarks -------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  if (!Active() || record_count_ == 0 || bookmark_size_ <= 0) return {};
  TRecordBuffer buffer = ActiveBuffer();
  // An inserted row carries at most the bookmark borrowed from its neighbour, which must not pass
  // for its own.
  if (GetBookmarkFlag(buffer) != bfCurrent) return {};
  TBookmark bookmark(static_cast<size_t>(bookmark_size_));
  GetBookmarkData(buffer, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  CheckRing();
  // InternalGotoBookmark gets a bare pointer without a length, so the size has to be checked here.
  if (static_cast<int>(bookmark.size()) != bookmark_size_) DatabaseError(SRecordNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

}  // namespace platform::db
