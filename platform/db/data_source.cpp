/*
 * Passes a data set's events on to the attached links and keeps its own copy of the state. State
 * changes go through UpdateState; other events go to the links first and then to the matching
 * handler. While the source is inactive, nothing but a state change gets through.
 */
#include "platform/db/data_source.h"

#include "platform/db/data_link.h"

namespace platform::db {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Detaching first lets the links hear of the inactive state while the source is intact. Then
  // their back pointers are cleared, so that none is left pointing to a freed source.
  SetDataSet(nullptr);
  data_links_.Clear([](TDataLink* link) { link->data_source_ = nullptr; });
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_ != nullptr) data_set_->RemoveDataSource(this);
  data_set_ = data_set;
  if (data_set_ != nullptr) data_set_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateState();
}

TDataSetState TDataSource::State() const { return state_; }

void TDataSource::AddDataLink(TDataLink* link) {
  data_links_.Add(link);
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  data_links_.Remove(link);
  if (data_set_ != nullptr) data_set_->UpdateBufferCount();
}

void TDataSource::UpdateState() {
  // A data set that is still opening has no records to show yet.
  const TDataSetState state = enabled_ && data_set_ != nullptr && data_set_->State() != dsOpening
                                  ? data_set_->State()
                                  : dsInactive;
  if (state == state_) return;
  // Read before state_ is overwritten: going from inactive to browse also raises OnDataChange,
  // going from browse to edit does not.
  const bool was_active = state_ != dsInactive;
  state_ = state;
  NotifyLinks(deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
  if (!was_active && state_ != dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int distance) {
  data_links_.ForEach([&](TDataLink* link) { link->DataEvent(event, field, distance); });
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled ahead of the inactive check, or an inactive source could not become active through an
  // event.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, field, distance);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

}  // namespace platform::db
