// TDataSet: opening and closing, state, fields, events, and the virtual
// operations whose base versions do work of their own.
#include "platform/db/data_set.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/exception_report.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

// The cast matters where char is signed: a byte from 0x80 up would be negative there and count as
// a blank, cutting national letters off the ends of names.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Calls `take` with each field name of a list separated by ';', blanks
// around it removed; empty names are skipped.
template <class Take>
void ForEachFieldName(std::string_view names, Take&& take) {
  // For "KODUL; NAME" the first pass takes positions 0 to 4, the second starts at 6, skips the
  // blank and takes NAME, and start becomes 12, past the length of 11. An empty list makes one
  // pass and calls nothing.
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    size_t first = start;
    size_t last = end;
    while (first < last && IsBlank(names[first])) ++first;
    while (last > first && IsBlank(names[last - 1])) --last;
    if (last > first) take(names.substr(first, last - first));
    start = end + 1;
  }
}

// The value of the one field of `list`, or an array of the values of
// several.
Variant FieldValues(const std::vector<TField*>& list) {
  // A single field gives its plain value rather than an array of one, so callers get a scalar key
  // for a simple key field. An empty list gives an empty array.
  if (list.size() == 1) return list.front()->Value();
  std::vector<Variant> values;
  values.reserve(list.size());
  for (const TField* field : list) values.push_back(field->Value());
  return Variant(std::move(values));
}

// BindFields compares sizes for these types; for other types only the type itself has to agree.
bool SizeMustMatch(TFieldType type) {
  return type == ftString || type == ftBytes || type == ftVarBytes;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fields_(*this), field_defs_(this) {}

TDataSet::~TDataSet() {
  // A descendant closes in its own destructor (CloseBeforeDestroy), while
  // its buffers can still be freed the way they were made.
  assert(buffers_.empty());
  Destroying();
  // The pointers held by sources, lookup fields and own fields are cleared directly, without
  // events, so none of them keeps the address of a data set that is going away.
  data_sources_.Clear([](TDataSource* source) { source->data_set_ = nullptr; });
  for (TField* field : lookup_users_) field->lookup_data_set_ = nullptr;
  lookup_users_.clear();
  for (TField* field : fields_.fields_) field->data_set_ = nullptr;
  fields_.fields_.clear();
}

// Has to run in the descendant's destructor: closing calls virtual operations, which no longer
// reach the descendant once the base destructor runs. Destroying comes first so that SetActive
// leaves out BeforeClose and AfterClose.
void TDataSet::CloseBeforeDestroy() {
  Destroying();
  SetActive(false);
}

// --- Opening and state -------------------------------------------------------

void TDataSet::SetActive(bool active) {
  // While properties are being loaded the request is only stored, since fields and settings may
  // still be to come. Loaded then opens the data set.
  if (IsLoading()) {
    streamed_active_ = active;
    return;
  }
  if (active == Active()) return;
  if (active) {
    Fire(BeforeOpen);
    // The state is assigned without an event, so links first hear of the opening at
    // SetState(dsBrowse), when the ring is already filled.
    state_ = dsOpening;
    try {
      OpenCursor();
    } catch (...) {
      // Links were never told of the opening, so its failure is not reported to them either.
      // CloseCursor copes with a cursor that was opened halfway, and the exception goes on to the
      // caller.
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
    // Comes last because the other data sets call Lookup on this one, which CalcLookupValue does
    // only when it is active.
    NotifyLookupUsers();
  } else {
    if (!IsDestroying()) Fire(BeforeClose);
    // Links hear of the closing while the buffers still exist; CloseCursor frees them afterwards.
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying()) Fire(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamed_active_) {
    // The flag is cleared before opening, so a failed open is not left pending. SetActive must no
    // longer find the data set loading here, or it would just store the request again.
    streamed_active_ = false;
    SetActive(true);
  }
}

void TDataSet::OpenCursor() {
  // Must be taken before InternalOpen, where a descendant may create fields and the list would no
  // longer be empty.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  // The ring gets its size from the attached links before records are read into it.
  UpdateBufferCount();
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  buffer_count_ = 0;
  // After a failed open the cursor may not exist, so InternalClose runs only if there is one. The
  // record buffers are already gone by then.
  if (IsCursorOpen()) InternalClose();
  default_fields_ = false;
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(SDataSetReadOnly, this);
}

// Setting the current state again does nothing, so it neither repeats the event nor loses
// modified_. A real change clears modified_ before links are told.
void TDataSet::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

// Switches the state without telling links and, through the depth counter, silences DataEvent
// towards the sources until RestoreState. modified_ goes onto a stack, so nested uses, such as a
// calculation inside a filter, each get their own value back. The returned state is what
// RestoreState needs.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = state_;
  state_ = state;
  ++temp_state_depth_;
  temp_saved_modified_.push_back(modified_);
  modified_ = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  // Without a matching SetTempState there is no saved flag to take from the stack, so only the
  // state is set.
  if (temp_state_depth_ == 0) return;
  --temp_state_depth_;
  modified_ = temp_saved_modified_.back();
  temp_saved_modified_.pop_back();
}

void TDataSet::PostKeyBuffer(bool) {
  // Links are asked before the state changes, while their pending input can still go into the key
  // buffer.
  DataEvent(deCheckBrowseMode);
  SetState(dsBrowse);
}

void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

// --- Fields --------------------------------------------------------------------

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
  std::vector<TField*> list;
  GetFieldList(names, list);
  return list;
}

void TDataSet::GetFieldList(std::string_view names, std::vector<TField*>& list) const {
  list.clear();
  // The list keeps the order of the names, which pairs each value with its key field when a key
  // has several parts.
  ForEachFieldName(names, [&](std::string_view name) { list.push_back(FieldByName(name)); });
}

Variant TDataSet::GetFieldValues(std::string_view names) const {
  return FieldValues(GetFieldList(names));
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
  // Marked only after the descendant has succeeded; a dePropertyChange event clears the mark
  // again.
  field_defs_.SetUpdated(true);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    if (field_defs_[i].DataType() != ftUnknown) field_defs_[i].CreateField(this, *this);
  }
}

// Works out the layout of the calculated area anew each time. Computed fields get offsets in field
// order, each taking its data size and a flag byte: with sizes 21 and 4 the offsets are 0 and 22
// and the area is 27 bytes. Without binding it just resets offsets and key lists.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
  for (TField* field : fields_) {
    field->offset_ = 0;
    field->key_field_list_.clear();
    if (!binding) continue;
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
      const int index = field_defs_.IndexOf(field->FieldName());
      if (index < 0) DatabaseError(Format(SFieldNotFound, field->DisplayName().c_str()), this);
      const TFieldDef& def = field_defs_[index];
      if (def.DataType() != field->DataType()) {
        DatabaseError(Format(SFieldTypeMismatch, field->DisplayName().c_str(),
                             FieldTypeName(field->DataType()), FieldTypeName(def.DataType())),
                      this);
      }
      if (SizeMustMatch(def.DataType()) && def.Size() != field->Size()) {
        DatabaseError(
            Format(SFieldSizeMismatch, field->DisplayName().c_str(), field->Size(), def.Size()),
            this);
      }
      field->field_no_ = def.FieldNo();
      // Such a field lives in the stored part of the record but still gets its value from the
      // calculation, so records need that pass even if the calculated area is empty.
      if (field->FieldKind() == fkInternalCalc) has_calc_fields_ = true;
    } else {
      if (field->Lookup()) {
        if (field->LookupDataSet() == nullptr || field->KeyFields().empty() ||
            field->LookupKeyFields().empty() || field->LookupResultField().empty()) {
          DatabaseError(Format(SLookupInfoError, field->DisplayName().c_str()), this);
        }
        // Resolved once here, because CalcLookupValue needs the key fields for every record it
        // computes.
        GetFieldList(field->KeyFields(), field->key_field_list_);
      }
      field->field_no_ = 0;
      field->offset_ = calc_fields_size_;
      calc_fields_size_ += field->DataSize() + 1;
      has_calc_fields_ = true;
    }
  }
}

// The flag byte in front of the data tells null from a value. A null buffer asks only whether
// there is a value. In states not listed, such as dsFilter, the field reads as null.
bool TDataSet::GetCalcFieldData(const uint8_t* calc_area, const TField& field, void* buffer) const {
  if (state_ != dsBrowse && state_ != dsEdit && state_ != dsInsert && state_ != dsCalcFields) {
    return false;
  }
  const uint8_t* slot = calc_area + field.Offset();
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
  return true;
}

void TDataSet::SetCalcFieldData(uint8_t* calc_area, const TField& field, const void* buffer) {
  uint8_t* slot = calc_area + field.Offset();
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr) {
    std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
  } else {
    std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
  }
}

// Each deleted field has to take itself off the list; the loop ends by that alone.
void TDataSet::DestroyFields() {
  while (!fields_.fields_.empty()) delete fields_.fields_.back();
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) field->FreeBuffers();
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_) {
    // Read-only and auto-increment fields may stay null, as may fields that are not stored data.
    // The first missing value raises the error, so later ones are not reported.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->DataType() != ftAutoInc && field->IsNull()) {
      DatabaseError(Format(SFieldRequired, field->DisplayName().c_str()), this);
    }
  }
}

// --- Calculated and lookup fields ------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!has_calc_fields_) return;
  // The temporary state keeps links quiet during the calculation and brings back modified_
  // afterwards, so computing values does not make a record look edited.
  const TTempState calculating(*this, dsCalcFields);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  // The order matters: clearing removes the values of the record that used this buffer before, and
  // lookups run before OnCalcFields, so the handler can read their results. A lookup keyed on
  // another lookup field must come after it in the field list.
  ClearCalcFields(buffer);
  for (TField* field : fields_) {
    if (field->Lookup()) CalcLookupValue(*field);
  }
  Fire(OnCalcFields);
}

void TDataSet::CalcLookupValue(TField& field) {
  TDataSet* lookup = field.LookupDataSet();
  // Returning early leaves the null set by ClearCalcFields, so a closed lookup data set or a
  // missing key shows as no value.
  if (lookup == nullptr || !lookup->Active()) return;
  const Variant key = FieldValues(field.key_field_list_);
  if (key.IsNullOrEmpty()) return;
  field.SetValue(lookup->Lookup(field.LookupKeyFields(), key, field.LookupResultField()));
}

void TDataSet::RecalculateRows() {
  if (!has_calc_fields_ || state_ == dsOpening || record_count_ == 0) return;
  for (int row = 0; row < record_count_; ++row) GetCalcFields(buffers_[static_cast<size_t>(row)]);
  DataEvent(deDataSetChange);
}

void TDataSet::NotifyLookupUsers() {
  // Goes by index and reads the size anew on each pass, since RecalculateRows fires events whose
  // handlers may change this list.
  for (size_t i = 0; i < lookup_users_.size(); ++i) {
    TDataSet* user = lookup_users_[i]->DataSet();
    if (user == nullptr || !user->Active()) continue;
    // Each data set once, however many of its fields look up here.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = lookup_users_[j]->DataSet() == user;
    if (!seen) user->RecalculateRows();
  }
}

void TDataSet::UpdateCalcFields() {
  // Only the active record is computed again, as the edit concerns no other row. In dsSetKey the
  // fields hold search values rather than a record, so nothing is calculated.
  if (state_ != dsSetKey && has_calc_fields_ && AutoCalcFields && record_count_ > 0) {
    GetCalcFields(ActiveBuffer());
  }
}

// --- Data events -------------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  // This bookkeeping runs even when the event is held back below, so modified_ and the calculated
  // values stay right with controls disabled.
  switch (event) {
    case deFieldChange:
      if (field != nullptr &&
          (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) {
        modified_ = true;
      }
      // Calculated values are brought up to date before the field reports its change, so a change
      // handler already sees the new ones.
      UpdateCalcFields();
      if (field != nullptr) field->Change();
      break;
    case dePropertyChange:
      field_defs_.SetUpdated(false);
      break;
    default:
      break;
  }
  if (temp_state_depth_ > 0) return;
  if (ControlsDisabled()) {
    // Only the fact that the layout changed or the data set closed is remembered, since
    // EnableControls then has to send more than a plain data change.
    if (event == deLayoutChange || (event == deUpdateState && state_ == dsInactive)) {
      enable_event_ = deLayoutChange;
    }
    return;
  }
  data_sources_.ForEach([&](TDataSource* source) { source->DataEvent(event, field, distance); });
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state; nested calls just count, so EnableControls compares
  // with the state before the first of them.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  // A data set closed and reopened meanwhile has the same state as before, so no state event goes
  // out, but the remembered deLayoutChange does. One that was opened or closed meanwhile sends the
  // state event alone.
  if (disable_state_ != state_) DataEvent(deUpdateState);
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_);
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.Add(source);
  // The ring must fit the largest window of the attached links, so it is measured again whenever a
  // source comes or goes.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.Remove(source);
  UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Walks up the chain of masters; a chain that loops is cut by its length.
  for (int depth = 0; source != nullptr && depth < 1000; ++depth) {
    const TDataSet* data_set = source->DataSet();
    if (data_set == nullptr) return false;
    if (data_set == this) return true;
    source = data_set->GetDataSource();
  }
  // A source left over after 1000 steps means the chain never ended, and this counts as linked, so
  // such a chain is refused as circular.
  return source != nullptr;
}

// --- Base versions of virtual operations ---------------------------------------------

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  // The buffer may have held another record, whose computed values must not show in the new one.
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalHandleException() { HandleException(); }

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

bool TDataSet::DoFilterRecord() {
  if (!on_filter_record_) return true;
  const TTempState filtering(*this, dsFilter);
  bool accept = true;
  try {
    on_filter_record_(*this, accept);
  } catch (...) {
    // An exception in the handler is reported and does not stop the scan. The record is then
    // accepted unless the handler had already set accept to false.
    InternalHandleException();
  }
  return accept;
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }

void TDataSet::DoAfterScroll() { Fire(AfterScroll); }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) { return nullptr; }

void TDataSet::CloseBlob(TField&) {}

int TDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(field_no);
  if (field == nullptr) DatabaseError(Format(SFieldNotFound, IntToStr(field_no).c_str()), this);
  if (!field->IsBlob()) DatabaseError(Format(SNotBlobField, field->DisplayName().c_str()), this);
  // A data set without blob streams has no blob data: the size is 0.
  std::unique_ptr<TStream> stream = CreateBlobStream(*field, bmRead);
  if (!stream) return 0;
  const int64_t size = stream->Seek(0, soFromEnd);
  stream->Seek(0, soFromBeginning);
  // Reached with the stream back at its start. An empty blob returns before the buffer is touched.
  if (size <= 0) return 0;
  if (size > INT32_MAX) throw EReadError("Stream read error");
  // The buffer grows but never shrinks: with 100 bytes in it and a blob of 40 it stays at 100, and
  // only the returned 40 tells the caller where the data ends.
  if (static_cast<int64_t>(buffer.size()) < size) buffer.resize(static_cast<size_t>(size));
  // The result is the size the stream gave. Bytes it could not read (the
  // blob shrank under another user) are zero, never what the buffer held
  // before.
  const int32_t read = std::max(stream->Read(buffer.data(), static_cast<int32_t>(size)), 0);
  // If 30 of 40 bytes could be read, bytes 30 to 39 become zero and the result is still 40.
  std::fill(buffer.begin() + read, buffer.begin() + size, uint8_t{0});
  return static_cast<int>(size);
}

bool TDataSet::BCDToCurr(const void* bcd, Currency& value) {
  // The base keeps the raw currency value in place of real BCD digits. CurrToBCD writes the same
  // form, so a descendant that changes one of them must change both.
  std::memcpy(&value.raw, bcd, sizeof value.raw);
  return true;
}

bool TDataSet::CurrToBCD(Currency value, void* bcd, int, int) {
  std::memcpy(bcd, &value.raw, sizeof value.raw);
  return true;
}

int TDataSet::Translate(const char* source, char* destination, bool) {
  // Source and destination may be the same buffer, for which strcpy is not defined. Otherwise the
  // destination must have room for the text and its closing zero.
  if (source != destination) std::strcpy(destination, source);
  return static_cast<int>(std::strlen(destination));
}

bool TDataSet::GetIsIndexField(TField&) { return false; }

Variant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
  const TTempState reading(*this, state);
  return field.Value();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const Variant& value) {
  // Writing under the temporary state tells no links, and modified_ returns to its earlier value
  // when the guard ends.
  const TTempState writing(*this, state);
  field.SetValue(value);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  // An empty bookmark sorts after one that is set, and two empty ones are equal. Two set ones also
  // compare as equal here, because the base cannot order records.
  if (bookmark1.empty() || bookmark2.empty()) {
    if (bookmark1.empty() == bookmark2.empty()) return 0;
    return bookmark1.empty() ? 1 : -1;
  }
  return 0;
}

void TDataSet::SetRecNo(int) {}

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) {
  // Null makes a lookup field read as having no value, the same as when no record matches.
  return Variant::Null();
}

bool TDataSet::FindRecord(bool, bool) { return false; }

// The filter setters of the base only store their values; applying them to the records shown is
// left to descendants.
void TDataSet::SetFilterText(std::string_view text) { filter_text_ = std::string(text); }
void TDataSet::SetFiltered(bool filtered) { filtered_ = filtered; }
void TDataSet::SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  on_filter_record_ = std::move(handler);
}

}  // namespace platform::db
