/*
 * Connects one consumer to a data set through a data source and keeps a window of rows over the
 * data set's record buffers. The source sends events to DataEvent(), which updates the link's
 * state or window and then calls the matching virtual hook. first_record_ is the buffer index of
 * the window's first row. While active_ is set, the methods use DataSet() unchecked, so the source
 * must report dsInactive whenever it has no usable data set.
 */
#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/db/data_source.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

TDataLink::~TDataLink() {
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddDataLink(this);
  // Comes after registration, so the hooks already find the new source in place.
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return data_source_ != nullptr && data_source_->Enabled() ? data_source_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool read_only) {
  read_only_ = read_only;
  UpdateState();
}

int TDataLink::ActiveRecord() const {
  // Translates a buffer index to a row: active record 7 with first record 3 is row 4.
  return active_ ? DataSet()->active_record_ - first_record_ : 0;
}

void TDataLink::SetActiveRecord(int row) {
  if (!active_) return;
  TDataSet* data_set = DataSet();
  const int record = row + first_record_;
  // The row must lie in the window and on an existing record. With first record 3 and 7 records,
  // row 4 fails even in a window of 5.
  if (row < 0 || row >= buffer_count_ || record >= data_set->record_count_) {
    throw EListError(Format("List index out of bounds (%d)", row));
  }
  data_set->active_record_ = record;
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == buffer_count_) return;
  buffer_count_ = count;
  if (active_) {
    // The data set adjusts its buffers first, because the range is then computed from its current
    // record figures.
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  // With 7 records and first record 4, a window of 5 holds 3 rows.
  return std::clamp(DataSet()->record_count_ - first_record_, 0, buffer_count_);
}

void TDataLink::UpdateRecord() {
  // While set, field and record changes caused by UpdateData() are not echoed back through
  // RecordChanged().
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateRange() {
  const TDataSet* data_set = DataSet();
  const int active = data_set->active_record_;
  // The lowest start that still shows the active record: active 7 in a window of 5 gives 3.
  const int min_first = std::max(active - buffer_count_ + 1, 0);
  // The highest start that neither passes the active record nor leaves avoidable empty rows: with
  // 10 records, active 8 and a window of 5 it is 5.
  const int max_first = std::min(active, std::max(data_set->record_count_ - buffer_count_, 0));
  // Moves the window no further than needed. The inner max keeps the bounds in order, as
  // std::clamp requires, should max_first fall below min_first.
  first_record_ = std::clamp(first_record_, min_first, std::max(min_first, max_first));
}

void TDataLink::UpdateState() {
  const TDataSetState state = data_source_ != nullptr ? data_source_->State() : dsInactive;
  SetActive(state != dsInactive);
  // A read-only link never counts as editing, whatever the data set's state.
  SetEditing((state == dsEdit || state == dsInsert) && !read_only_);
}

void TDataLink::SetActive(bool active) {
  if (active == active_) return;
  // The ring grows to a size set while the link was inactive; the link
  // itself learns of it below, the others through the data-set change.
  if (active) DataSet()->UpdateBufferCount();
  active_ = active;
  if (active_) {
    UpdateRange();
  } else {
    first_record_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled before the active check, since this event is how an inactive link becomes active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Follow the records the window showed, then keep the active one in
      // it; what that moved the window by is the scroll the link sees.
      const int followed = first_record_ + (event == deDataSetScroll ? distance : 0);
      first_record_ = followed;
      UpdateRange();
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        // Say a window of 5 starts at 3, with active record 7 of 10. A distance of -1 gives
        // followed 2; the range moves back to 3, and the link is told 1.
        DataSetScrolled(first_record_ - followed);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace platform::db
