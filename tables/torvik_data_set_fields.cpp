// TTorvikDataSet: the record buffer of each state, field values within it,
// the stored BCD form, and BLOB values.
#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"
#include "tables/torvik_blob_stream.h"
#include "tables/torvik_data_set.h"

namespace tables {

using namespace platform::db;
using platform::Format;
using torvik::TFieldList;

namespace {

// A field with a positive number has its value in the stored record image. The others are kept
// behind that image, in the calculated-field area.
bool IsDataField(const TField& field) { return field.FieldNo() > 0; }

}  // namespace

// Picks the record image that the current state reads and writes. The result is null when the
// state has no record, as in browse state on an empty data set, so callers test it before adding
// an offset.
uint8_t* TTorvikDataSet::GetActiveRecBuf() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsSetKey:
      return KeyBuffer(key_index_).Record().data();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filter_target_;
    // The old value is read again from the table into a buffer of its own, so the edits in the
    // active buffer do not show in it. The cursor must first stand on the active record, or
    // another record's values would come back.
    case dsOldValue: {
      UpdateCursorPos();
      const int code = RequireCursor().ReadCurrent(old_value_buffer_, false);
      if (code != 0) torvik::RaiseEngineCode(code);
      return old_value_buffer_.data();
    }
    default:
      return nullptr;
  }
}

// Returns true when the field has a value. The cursor's GetField answers the opposite, true for
// null, hence the negations.
bool TTorvikDataSet::ReadDataField(const TField& field, const uint8_t* record, void* buffer) {
  const uint16_t field_number = static_cast<uint16_t>(field.FieldNo());
  const std::span<const uint8_t> image(record, static_cast<size_t>(record_size_));
  // Field numbers start at 1 and the sizes at index 0; at() throws for a number past the end.
  const size_t stored_size = data_sizes_.at(field_number - 1u);
  // A negative DataSize counts as 0, since the cast would otherwise turn it into a huge size.
  const size_t native_size = static_cast<size_t>(std::max(field.DataSize(), 0));
  if (buffer == nullptr || stored_size <= native_size) {
    return !cursor_->GetField(TFieldList::FieldList, field_number, static_cast<uint8_t*>(buffer),
                              image);
  }
  // A stored value wider than the field's native form (raw-byte types of a
  // declared size) is cut to it.
  field_scratch_.resize(stored_size);
  // With 10 bytes stored and a native form of 8, the scratch buffer takes all 10 and the caller
  // gets the first 8; reading straight into the caller's buffer would overrun it by 2.
  const bool is_null =
      cursor_->GetField(TFieldList::FieldList, field_number, field_scratch_.data(), image);
  std::memcpy(buffer, field_scratch_.data(), native_size);
  return !is_null;
}

bool TTorvikDataSet::GetFieldData(TField& field, void* buffer) {
  const uint8_t* record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (IsDataField(field)) return ReadDataField(field, record, buffer);
  return GetCalcFieldData(record + record_size_, field, buffer);
}

// Checks the state, the key field, the buffer and the read-only flag in that order, so a refused
// write leaves the record untouched. A data field is also validated before its value goes into the
// image.
void TTorvikDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      DatabaseError(SNotEditing, this);
  }
  // A key takes data fields, and just those of the index once an index is active. With
  // index_field_count_ at 0 any data field passes.
  if (state == dsSetKey &&
      (!IsDataField(field) || (index_field_count_ > 0 && !GetIsIndexField(field)))) {
    DatabaseError(Format(SNotIndexField, field.DisplayName().c_str()), this);
  }
  uint8_t* record = GetActiveRecBuf();
  if (record == nullptr) DatabaseError(SNotEditing, this);
  if (!IsDataField(field)) {
    SetCalcFieldData(record + record_size_, field, buffer);
  } else {
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    // Key and filter buffers hold search values, not table data, so a read-only field may be set
    // there.
    if (field.ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseError(Format(SFieldReadOnly, field.DisplayName().c_str()), this);
    }
    field.Validate(buffer);
    if (field.FieldKind() != fkInternalCalc) {
      RequireCursor().PutField(TFieldList::FieldList, static_cast<uint16_t>(field.FieldNo()), false,
                               static_cast<const uint8_t*>(buffer),
                               {record, static_cast<size_t>(record_size_)});
    }
  }
  // Sent once the value is in place, so that listeners read the new one. Values set while
  // calculating, filtering or setting a new value raise no event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, &field);
  }
}

// Looks at the first index_field_count_ numbers, as the entries behind them do not belong to the
// active index.
bool TTorvikDataSet::GetIsIndexField(TField& field) {
  const int field_no = field.FieldNo();
  if (field_no <= 0) return false;
  const auto numbers =
      std::span(index_field_numbers_).first(static_cast<size_t>(index_field_count_));
  return std::find(numbers.begin(), numbers.end(), field_no) != numbers.end();
}

void TTorvikDataSet::SetStateFieldValue(TDataSetState state, TField& field,
                                        const platform::Variant& value) {
  if (state == dsOldValue) {
    DatabaseError(Format(SFieldReadOnly, field.DisplayName().c_str()), this);
  }
  TDataSet::SetStateFieldValue(state, field, value);
}

std::unique_ptr<TStream> TTorvikDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TTorvikBlobStream>(*this, field, mode);
}

// Does nothing without a cursor or an active buffer, so it may be called on a closed data set.
void TTorvikDataSet::CloseBlob(TField& field) {
  if (!cursor_ || !IsDataField(field) || ActiveBuffer() == nullptr) return;
  cursor_->FreeBlob(TFieldList::FieldList, static_cast<uint16_t>(field.FieldNo()),
                    RecordOf(ActiveBuffer()));
}

// No decimals are passed in because the stored number carries them in its last digit: 12.5 with
// two decimals is 1250 followed by 2, so 12502.
bool TTorvikDataSet::BCDToCurr(const void* bcd, platform::Currency& value) {
  value =
      torvik::ScaledToCurrency(torvik::LoadLittleEndian<int64_t>(static_cast<const uint8_t*>(bcd)));
  return true;
}

bool TTorvikDataSet::CurrToBCD(platform::Currency value, void* bcd, int, int decimals) {
  torvik::StoreLittleEndian<int64_t>(static_cast<uint8_t*>(bcd),
                                     torvik::CurrencyToScaled(decimals, value));
  return true;
}

}  // namespace tables
