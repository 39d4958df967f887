/*
 * Keeps a table in memory as row images and serves it through the data set's overridable methods.
 * order_ lists the rows within the master's range, sorted by the index field, and position_ moves
 * over order_, being -1 before the first row and order_.size() after the last. Edits happen in a
 * record buffer until posting copies the image into rows_ and rebuilds the order. Field access
 * goes through ActiveRecordBuffer, which picks the buffer by state, so code that tests a stored
 * row points filter_record_ at it and enters dsFilter. Rows carry an id that survives reordering
 * and serves as the bookmark.
 */
#include "platform/db/memory_data_set.h"

#include <algorithm>
#include <cstring>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"

namespace platform::db::testing {

namespace {

constexpr int kIdSize = 4;  // each image starts with the record's id

// Gives the bytes of the value alone; InternalOpen adds one byte in front that tells whether there
// is a value. The result must cover the field's DataSize, because that many bytes are copied in
// and out. A string of size 6 takes 7 with its terminating zero.
int StorageSize(TFieldType type, int size) {
  switch (type) {
    case ftString:
      return size + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return size;
    default:
      return IsBlobType(type) ? 4 : 8;  // blobs keep a handle
  }
}

}  // namespace

// A blob value edited in memory and written back into the record buffer,
// as a new blob, when the stream goes.
class TMemoryDataSet::BlobStream : public TMemoryStream {
 public:
  // The record pointer is kept until the destructor writes through it, so the stream must be gone
  // before that buffer is freed or filled with another record. A stream opened for writing starts
  // empty and does not load the old contents.
  BlobStream(TMemoryDataSet& data_set, TField& field, TRecordBuffer record, bool write)
      : data_set_(data_set), field_(field), record_(record) {
    int32_t handle = 0;
    uint8_t* slot = record_ + data_set_.offsets_[static_cast<size_t>(field_.FieldNo() - 1)];
    std::memcpy(&handle, slot + 1, sizeof handle);
    if (slot[0] != 0 && handle > 0 && !write) {
      const std::vector<uint8_t>& data = data_set_.blobs_[static_cast<size_t>(handle - 1)];
      if (!data.empty()) WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
      SetPosition(0);
    }
    // Set last, so that loading the contents above cannot leave a reading stream marked as
    // modified.
    modified_ = write;
  }

  ~BlobStream() override {
    if (!modified_) return;
    uint8_t* slot = record_ + data_set_.offsets_[static_cast<size_t>(field_.FieldNo() - 1)];
    // The contents go in as a new blob and the old one stays, so a stored row still finds its
    // value if the edit is cancelled. Empty contents give handle 0 and a null field.
    const int32_t handle = Memory().empty() ? 0 : data_set_.StoreBlob(Memory());
    slot[0] = handle != 0 ? 1 : 0;
    std::memcpy(slot + 1, &handle, sizeof handle);
    // An exception leaving a destructor would end the program, so errors raised by change handlers
    // are reported here.
    try {
      data_set_.DataEvent(deFieldChange, &field_);
    } catch (...) {
      data_set_.InternalHandleException();
    }
  }

  int32_t Write(const void* buffer, int32_t count) override {
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TMemoryDataSet& data_set_;
  TField& field_;
  TRecordBuffer record_;
  bool modified_;
};

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  master_link_.OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing calls overrides of this class, which can no longer be reached once the base destructor
// runs.
TMemoryDataSet::~TMemoryDataSet() { CloseBeforeDestroy(); }

void TMemoryDataSet::DefineField(const std::string& name, TFieldType type, int size,
                                 bool required) {
  CheckInactive();
  columns_.push_back({name, type, size, required});
}

// Changing the sort order moves rows to other positions, so the current row is remembered by its
// id, with 0 for none, and found again after the rebuild. UpdateCursorPos comes first so that
// position_ stands on the active record.
void TMemoryDataSet::SetIndexFieldName(const std::string& name) {
  if (Active()) CheckBrowseMode();
  index_field_ = name;
  if (!Active()) return;
  UpdateCursorPos();
  const int32_t id = position_ >= 0 && position_ < static_cast<int>(order_.size())
                         ? rows_[static_cast<size_t>(order_[static_cast<size_t>(position_)])].id
                         : 0;
  RebuildOrder();
  const int position = PositionOfId(id);
  if (position >= 0) position_ = position;
  Resync(rmCenter);
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(SCircularDataLink, this);
  master_link_.SetDataSource(source);
}

TDataSource* TMemoryDataSet::GetDataSource() const { return master_link_.DataSource(); }

void TMemoryDataSet::SetMasterFields(const std::string& master_field,
                                     const std::string& detail_field) {
  // Stored before the master's names, because setting those can call MasterChanged at once, and
  // the range it builds uses this field.
  detail_field_ = detail_field;
  master_link_.SetFieldNames(master_field);
}

// Values go to the columns in order of definition; surplus values are ignored, and columns without
// one keep what Append gave them.
void TMemoryDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
    FieldByName(columns_[i].name)->SetValue(values[i]);
  }
  Post();
}

// The present key is saved so that PostKeyBuffer can restore it on cancel. Filling with zeros
// clears the byte in front of each value, which makes every key field null.
void TMemoryDataSet::SetKey() {
  CheckBrowseMode();
  saved_key_record_ = key_record_;
  saved_key_modified_ = key_modified_;
  std::fill(key_record_.begin(), key_record_.end(), 0);
  SetState(dsSetKey);
}

void TMemoryDataSet::AssignKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  std::fill(key_record_.begin(), key_record_.end(), 0);
  // In this state SetFieldData writes into key_record_ instead of the current record; the former
  // state returns when the object goes.
  const TTempState setting_key(*this, dsSetKey);
  for (const Variant& value : values) FieldByName(index_field_)->SetValue(value);
  key_modified_ = Modified();
}

void TMemoryDataSet::PostKeyBuffer(bool commit) {
  if (commit) {
    key_modified_ = Modified();
  } else {
    key_record_ = saved_key_record_;
    key_modified_ = saved_key_modified_;
  }
  TDataSet::PostKeyBuffer(commit);
}

// --- Opening ---------------------------------------------------------------------

void TMemoryDataSet::InternalInitFieldDefs() {
  // Emptied first, as the definitions are built again on each open and would otherwise pile up.
  FieldDefs().Clear();
  for (const Column& column : columns_) {
    TFieldDef& def = FieldDefs().Add(column.name, column.type, column.size, column.required);
    if (column.type == ftBCD) def.SetPrecision(20);
  }
}

// Lays out the record, then creates and binds the fields, and only then builds the order, which
// finds fields by name and reads their values. With a string of size 6 followed by a small
// integer, the id takes bytes 0 to 3, the string starts at 4 and takes 1 + 7, the integer starts
// at 12 and takes 1 + 2, and the record size is 15.
void TMemoryDataSet::InternalOpen() {
  InitFieldDefs();
  offsets_.clear();
  record_size_ = kIdSize;
  for (const Column& column : columns_) {
    offsets_.push_back(record_size_);
    record_size_ += 1 + StorageSize(column.type, column.size);
  }
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(4);
  old_value_record_.assign(static_cast<size_t>(record_size_), 0);
  key_record_.assign(static_cast<size_t>(record_size_), 0);
  key_modified_ = false;
  open_ = true;
  RebuildOrder();
  // The cursor starts before the first row, so the first gmNext reaches position 0.
  position_ = -1;
}

// Only the order is dropped; the rows stay, so opening again shows the same data.
void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  order_.clear();
}

// --- Buffers -------------------------------------------------------------------------
// record image | calculated fields | record number (4) | flag (1) | bookmark (4)

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  // The 9 extra bytes are the record number, the flag and the bookmark, 4 + 1 + 4. The trailing
  // parentheses fill the block with zeros.
  return new uint8_t[static_cast<size_t>(record_size_ + CalcFieldsSize() + 9)]();
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<size_t>(record_size_));
}

// The record number is set to -1 because a new record has no place in the order yet; GetRecNo
// returns this value.
void TMemoryDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  const int32_t new_record = -1;
  std::memcpy(buffer + record_size_ + CalcFieldsSize(), &new_record, sizeof new_record);
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[record_size_ + CalcFieldsSize() + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[record_size_ + CalcFieldsSize() + 4] = static_cast<uint8_t>(flag);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + record_size_ + CalcFieldsSize() + 5, 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + record_size_ + CalcFieldsSize() + 5, data, 4);
}

// --- Cursor ------------------------------------------------------------------------------

bool TMemoryDataSet::Accept(int position) {
  // The position must be a valid index into order_. A filter sees the row through filter_record_,
  // so that is set before the filter is asked.
  if (!Filtered()) return true;
  filter_record_ = rows_[static_cast<size_t>(order_[static_cast<size_t>(position)])].image.data();
  return DoFilterRecord();
}

// Moves a local copy of the position and stores it only once the outcome is known. With three
// rows, the cursor on 0 and row 1 refused by the filter, gmNext stops at 2. Running off an end
// parks the cursor just outside the rows, so a step the other way starts with the outermost row.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int count = static_cast<int>(order_.size());
  int position = position_;
  switch (mode) {
    case gmCurrent:
      // gmCurrent tests only the bounds and does not ask the filter again.
      if (position < 0) return grBOF;
      if (position >= count) return grEOF;
      break;
    case gmNext:
      do {
        ++position;
      } while (position < count && !Accept(position));
      if (position >= count) {
        position_ = count;
        return grEOF;
      }
      break;
    case gmPrior:
      do {
        --position;
      } while (position >= 0 && !Accept(position));
      if (position < 0) {
        position_ = -1;
        return grBOF;
      }
      break;
  }
  position_ = position;
  const Row& row = rows_[static_cast<size_t>(order_[static_cast<size_t>(position)])];
  std::memcpy(buffer, row.image.data(), static_cast<size_t>(record_size_));
  uint8_t* info = buffer + record_size_ + CalcFieldsSize();
  // Counted from 1 over order_, so rows refused by the filter still take up numbers.
  const int32_t record_number = position + 1;
  std::memcpy(info, &record_number, 4);
  info[4] = bfCurrent;
  std::memcpy(info + 5, &row.id, 4);
  // Calculated fields come after the copy, since they are computed from the image in the buffer.
  GetCalcFields(buffer);
  ++read_count_;
  return grOK;
}

// Selects the rows in the master's range and sorts them by the index field's text. position_ is
// not adjusted, so callers must place the cursor afterwards.
void TMemoryDataSet::RebuildOrder() {
  order_.clear();
  const TField* range_field = range_active_ ? FindField(detail_field_) : nullptr;
  const TField* index = index_field_.empty() ? nullptr : FindField(index_field_);
  std::vector<std::pair<std::string, int>> keyed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    filter_record_ = rows_[i].image.data();
    // Makes the field reads below take their values from filter_record_, the row being looked at,
    // and not from the active record.
    const TTempState reading(*this, dsFilter);
    std::string key;
    bool in_range = true;
    if (range_field != nullptr) {
      // A null master value selects only rows whose detail field is null too, not those holding
      // empty text.
      in_range = range_value_.IsNull() ? range_field->IsNull()
                                       : range_field->AsString() == range_value_.AsString();
    }
    if (index != nullptr) key = index->AsString();
    if (in_range) keyed.emplace_back(key, static_cast<int>(i));
  }
  // Keys compare as text, so "10" sorts before "9". The sort is stable: rows with equal keys keep
  // the order of rows_, and so do all rows when there is no index, since every key is then empty.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : keyed) order_.push_back(entry.second);
}

int TMemoryDataSet::RowOfId(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Gives -1 both when the row no longer exists and when it lies outside the master's range.
int TMemoryDataSet::PositionOfId(int32_t id) const {
  const int row = RowOfId(id);
  const auto found = std::find(order_.begin(), order_.end(), row);
  return row < 0 || found == order_.end() ? -1 : static_cast<int>(found - order_.begin());
}

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  int32_t id = 0;
  std::memcpy(&id, bookmark, 4);
  const int position = PositionOfId(id);
  // Raises before position_ is assigned, so a failed jump leaves the cursor where it was.
  if (position < 0) DatabaseError(SRecordNotFound, this);
  position_ = position;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + record_size_ + CalcFieldsSize() + 5);
}

// Asks the filter about each row in range on every call, without moving the cursor.
int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  int count = 0;
  for (int position = 0; position < static_cast<int>(order_.size()); ++position) {
    if (Accept(position)) ++count;
  }
  return count;
}

int TMemoryDataSet::GetRecNo() {
  // While fields are being calculated, the number must be that of the record under calculation,
  // which may not be the active one.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return -1;
  int32_t record_number = 0;
  std::memcpy(&record_number, buffer + record_size_ + CalcFieldsSize(), 4);
  return record_number;
}

// --- Writing -----------------------------------------------------------------------------

void TMemoryDataSet::InternalEdit() {
  // The stored image is fetched again, so editing starts from the row as it is now; the cursor
  // must stand on a row.
  const Row& row = rows_[static_cast<size_t>(order_[static_cast<size_t>(position_)])];
  std::memcpy(ActiveBuffer(), row.image.data(), static_cast<size_t>(record_size_));
}

void TMemoryDataSet::InternalPost() {
  // Checked before anything is stored, so a missing value leaves the table unchanged.
  CheckRequiredFields();
  std::vector<uint8_t> image(ActiveBuffer(), ActiveBuffer() + record_size_);
  int32_t id = 0;
  if (State() == dsEdit) {
    // The row is found by the id in the image, not by the cursor.
    std::memcpy(&id, image.data(), 4);
    rows_[static_cast<size_t>(RowOfId(id))].image = image;
  } else {
    id = ++last_id_;
    std::memcpy(image.data(), &id, 4);
    // Auto-increment columns take the new row's id, replacing any value assigned to them, and are
    // marked as having a value.
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].type != ftAutoInc) continue;
      uint8_t* slot = image.data() + offsets_[i];
      slot[0] = 1;
      std::memcpy(slot + 1, &id, 4);
    }
    rows_.push_back({id, image});
  }
  RebuildOrder();
  const int position = PositionOfId(id);
  // A posted row can fall outside the master's range, for example when its detail field was
  // changed; the cursor then goes after the last row.
  position_ = position >= 0 ? position : static_cast<int>(order_.size());
}

// Erasing shifts the indices of later rows, so order_ must be rebuilt before its next use.
// position_ stays, and now names the row that followed the deleted one, if there was one.
void TMemoryDataSet::InternalDelete() {
  const int row = order_[static_cast<size_t>(position_)];
  rows_.erase(rows_.begin() + row);
  RebuildOrder();
}

int32_t TMemoryDataSet::StoreBlob(const std::vector<uint8_t>& data) {
  blobs_.push_back(data);
  // The handle is the blob's index plus 1, which leaves 0 free to mean no blob.
  return static_cast<int32_t>(blobs_.size());
}

// --- Field values ------------------------------------------------------------------------

TRecordBuffer TMemoryDataSet::ActiveRecordBuffer() {
  // The state decides which buffer the fields read and write, and null means there is no record. A
  // caller that wants another record must therefore switch the state first.
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filter_record_;
    case dsSetKey:
      return key_record_.data();
    // The active buffer holds the edited values, so the old ones are copied from the stored row
    // with the same id; without such a row there is no old value.
    case dsOldValue: {
      int32_t id = 0;
      std::memcpy(&id, ActiveBuffer(), 4);
      const int row = RowOfId(id);
      if (row < 0) return nullptr;
      old_value_record_ = rows_[static_cast<size_t>(row)].image;
      return old_value_record_.data();
    }
    default:
      return nullptr;
  }
}

// Returns false for a null value or when there is no record. Passing a null buffer only asks
// whether a value is present. Fields without a positive number live in the calculated area behind
// the image.
bool TMemoryDataSet::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer record = ActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field.FieldNo() > 0) {
    const uint8_t* slot = record + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  return GetCalcFieldData(record + record_size_, field, buffer);
}

void TMemoryDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue) {
    DatabaseError(SNotEditing, this);
  }
  // Only the index field may be set while a key is being entered.
  if (state == dsSetKey && (field.FieldNo() <= 0 || !GetIsIndexField(field))) {
    DatabaseError(Format(SNotIndexField, field.DisplayName().c_str()), this);
  }
  TRecordBuffer record = ActiveRecordBuffer();
  uint8_t* slot;
  if (field.FieldNo() > 0) {
    // While fields are being calculated, only calculated ones may be written, so stored data
    // cannot change.
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field.ReadOnly() && state != dsFilter && state != dsSetKey) {
      DatabaseError(Format(SFieldReadOnly, field.DisplayName().c_str()), this);
    }
    // Validation comes before the copy, so a handler that throws leaves the stored value as it
    // was.
    field.Validate(buffer);
    slot = record + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
  } else {
    slot = record + record_size_ + field.Offset();
  }
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr) {
    std::memcpy(slot + 1, buffer, static_cast<size_t>(field.DataSize()));
  } else {
    std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
  }
  // Sent once the bytes are stored, so that handlers read the new value. Writes made while
  // calculating, filtering or in dsNewValue send no event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, &field);
  }
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  TRecordBuffer record = ActiveRecordBuffer();
  // Without a record the caller still gets a stream, but an empty one tied to no field, so what is
  // written to it is not kept.
  if (record == nullptr) return std::make_unique<TMemoryStream>();
  const bool write = mode != bmRead;
  if (write) {
    if (field.ReadOnly()) DatabaseError(Format(SFieldReadOnly, field.DisplayName().c_str()), this);
    if (State() != dsEdit && State() != dsInsert) DatabaseError(SNotEditing, this);
  }
  return std::make_unique<BlobStream>(*this, field, record, write);
}

bool TMemoryDataSet::GetIsIndexField(TField& field) {
  return !index_field_.empty() && AnsiCompareText(field.FieldName(), index_field_) == 0;
}

// --- Searching ---------------------------------------------------------------------------

bool TMemoryDataSet::Matches(int position, const std::vector<TField*>& fields,
                             const Variant& values) {
  filter_record_ = rows_[static_cast<size_t>(order_[static_cast<size_t>(position)])].image.data();
  const TTempState reading(*this, dsFilter);
  for (size_t i = 0; i < fields.size(); ++i) {
    // A single key field takes the value itself; several take an array with one element per field,
    // in the same order.
    const Variant& value = fields.size() == 1 ? values : values.Elements()[i];
    // Compared as text, so the number 45 matches a field holding "45".
    if (fields[i]->AsString() != value.AsString()) return false;
  }
  return true;
}

// Returns the first matching position in order_ that passes the filter, or -1. The cursor is not
// moved; callers use the position as they need.
int TMemoryDataSet::Find(std::string_view key_fields, const Variant& values) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = GetFieldList(key_fields);
  for (int position = 0; position < static_cast<int>(order_.size()); ++position) {
    if (Accept(position) && Matches(position, fields, values)) return position;
  }
  return -1;
}

// Reads the found row without moving to it: its image goes into a scratch buffer and its
// calculated fields are computed there, so results may name those as well. The calculating state
// must last until GetFieldValues has read the values.
Variant TMemoryDataSet::Lookup(std::string_view key_fields, const Variant& key_values,
                               std::string_view result_fields) {
  const int position = Find(key_fields, key_values);
  if (position < 0) return Variant::Null();
  TRecordBuffer search = TempBuffer();
  std::memcpy(search,
              rows_[static_cast<size_t>(order_[static_cast<size_t>(position)])].image.data(),
              static_cast<size_t>(record_size_));
  const TTempState calculating(*this, dsCalcFields);
  CalculateFields(search);
  return GetFieldValues(result_fields);
}

// --- Master and detail -----------------------------------------------------------------------

void TMemoryDataSet::MasterChanged() {
  CheckBrowseMode();
  // The link reports a change only when it has fields, so front() exists. The value must be taken
  // and the range switched on before the rebuild, which uses both.
  range_value_ = master_link_.Fields().front()->Value();
  range_active_ = true;
  RebuildOrder();
  First();
}

void TMemoryDataSet::MasterDisabled() {
  // Without a range the rows already show in full, so neither a rebuild nor a move to the first
  // row is needed.
  if (!range_active_) return;
  range_active_ = false;
  RebuildOrder();
  First();
}

}  // namespace platform::db::testing
