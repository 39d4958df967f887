// TDataSet: edit, insert, append, post, cancel, delete.
#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"

namespace platform::db {

namespace {

bool IsEditing(TDataSetState state) { return state == dsEdit || state == dsInsert; }

}  // namespace

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (IsEditing(state_)) {
    // Pending input must reach the fields first, because writing it can set modified_, which
    // decides between Post and Cancel below.
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == dsSetKey) {
    Post();
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditing(state_) && state_ != dsSetKey) DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (IsEditing(state_)) return;
  CheckRing();
  if (record_count_ == 0) {
    // With no record to edit, Edit turns into an insert, so the state ends up as dsInsert rather
    // than dsEdit.
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // Reading rows into the ring can leave the cursor on another row, and InternalEdit is to work on
  // the active one.
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckRing();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // The state changes before the hook runs, so that OnNewRecord can already assign fields of the
  // new row.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values given by OnNewRecord don't count as changes: CheckBrowseMode cancels a row the user
  // never touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new row goes in at the active position, before the record it was
  // made at, whose bookmark it keeps so that a cancel finds the way back.
  TBookmark anchor;
  if (record_count_ > 0) {
    anchor.resize(static_cast<size_t>(std::max(bookmark_size_, 0)));
    if (!anchor.empty()) GetBookmarkData(ActiveBuffer(), anchor.data());
  }
  // The spare buffer moves to the active position and the rows from there on shift down. With rows
  // A B C, spare S and active row 1 the order becomes A S B C; in a ring of three rows, C is then
  // the spare.
  std::rotate(buffers_.begin() + active_record_, buffers_.begin() + record_count_,
              buffers_.begin() + record_count_ + 1);
  if (record_count_ < buffer_count_) ++record_count_;
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // Without an anchor, SetCurrentRecord can't return to a neighbouring record and goes to the end
  // of the data set instead.
  inserted_after_last_ = anchor.empty();
  if (!anchor.empty()) SetBookmarkData(buffer, anchor.data());
  bof_ = false;
  eof_ = false;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // The last records stay visible above the new row at the end.
  ClearBuffers();
  InternalLast();
  // One row is left free for the new record. With five rows at most four are read, so the new one
  // gets index 4 at the lowest.
  while (record_count_ < buffer_count_ - 1 && GetPriorRecord()) {
  }
  active_record_ = record_count_;
  ++record_count_;
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  inserted_after_last_ = true;
  bof_ = false;
  eof_ = false;
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ == dsSetKey) {
    PostKeyBuffer(true);
    return;
  }
  if (!IsEditing(state_)) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  // The state changes only after the write, so an exception here leaves the data set in edit or
  // insert mode.
  InternalPost();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ == dsSetKey) {
    PostKeyBuffer(false);
    return;
  }
  if (!IsEditing(state_)) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // This must come while the row is still in the ring, since its bookmark flag tells
  // SetCurrentRecord where an inserted row was made.
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  CheckRing();
  // An inserted row isn't stored yet, so deleting it just cancels the insert.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(SDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The deleted record can't be read again, so Resync takes the next one, or the prior one at the
  // end.
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

}  // namespace platform::db
