/*
 * Implements what fields of all types share: joining and leaving a data set, deciding whether a
 * value may be changed, and passing native values to and from the data set. Reads end in GetData,
 * which asks the data set except while Validate runs, when it serves the proposed value instead.
 * The typed conversions here only raise an access error, so a descendant overrides the ones it
 * supports. Changes of name, kind, size or data set first pass CheckInactive, because the field
 * list is fixed while the data set is open.
 */
#include "platform/db/field.h"

#include <cstring>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

// The field list of a data set is fixed while it is open; while it opens it
// makes its default fields.
bool FieldListFixed(const TDataSet& data_set) {
  return data_set.State() != dsInactive && data_set.State() != dsOpening;
}

}  // namespace

TField::TField(TComponent* owner, TFieldType data_type)
    : TComponent(owner), data_type_(data_type) {}

TField::~TField() {
  // Removes itself directly, not through SetDataSet(nullptr), whose CheckInactive raises an error
  // on an open data set; an exception leaving a destructor would end the program.
  if (data_set_ != nullptr) data_set_->Fields().Remove(this);
  SetLookupDataSet(nullptr);
}

void TField::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  // All checks come before the field leaves its old list, so a refused move changes nothing. This
  // one covers the present data set, the next the new one.
  CheckInactive();
  if (data_set != nullptr && FieldListFixed(*data_set)) DatabaseError(SDataSetOpen, data_set);
  // A field without a name skips the duplicate check; SetFieldName makes it once the field is
  // given one.
  if (data_set != nullptr && !field_name_.empty() && data_set->FindField(field_name_) != nullptr) {
    DatabaseError(Format(SDuplicateFieldName, field_name_.c_str()), data_set);
  }
  if (data_set_ != nullptr) data_set_->Fields().Remove(this);
  if (data_set != nullptr) data_set->Fields().Add(this);
}

void TField::SetFieldName(std::string_view name) {
  CheckInactive();
  if (data_set_ != nullptr) {
    const TField* other = data_set_->FindField(name);
    // Finding the field itself is no clash, so it may be given the name it already has.
    if (other != nullptr && other != this) {
      DatabaseError(Format(SDuplicateFieldName, std::string(name).c_str()), data_set_);
    }
  }
  field_name_ = std::string(name);
}

const std::string& TField::DisplayName() const {
  return display_label_.empty() ? field_name_ : display_label_;
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  field_kind_ = kind;
}

void TField::SetSize(int size) {
  CheckInactive();
  // CheckSize is virtual and raises on a bad size, so the old size stays when the new one is
  // refused.
  CheckSize(size);
  size_ = size;
}

void TField::CheckSize(int size) const {
  if (size != 0) DatabaseError(Format("Invalid field size %d", size), this);
}

int TField::Index() const { return data_set_ == nullptr ? -1 : data_set_->Fields().IndexOf(this); }

int TField::DisplayWidth() const {
  // A width of zero or less counts as not set. A string field of size 20 then gets 20, an integer
  // field 10.
  if (display_width_ > 0) return display_width_;
  switch (data_type_) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
      return size_;
    case ftBoolean:
      return 5;
    default:
      return 10;
  }
}

bool TField::CanModify() const {
  if (data_set_ == nullptr) return false;
  const TDataSetState state = data_set_->State();
  // A key buffer takes the index fields whatever may be written to the
  // table: a read-only table is searched by key as any other.
  if (state == dsSetKey) return field_kind_ == fkData && IsIndexField();
  // Tested after the key state, so a field marked read-only can still take a search key.
  if (read_only_) return false;
  if (field_kind_ == fkData || field_kind_ == fkInternalCalc) return data_set_->CanModify();
  // Calculated and lookup fields are written only while the data set computes or filters, whatever
  // its own CanModify says.
  return state == dsCalcFields || state == dsFilter;
}

bool TField::IsIndexField() const {
  return data_set_ != nullptr && data_set_->GetIsIndexField(*const_cast<TField*>(this));
}

void TField::SetLookupDataSet(TDataSet* data_set) {
  // Setting the same data set again must not add this field to its list a second time.
  if (data_set == lookup_data_set_) return;
  // The lookup data set keeps a list of the fields that read from it: it
  // tells them when it opens, and clears their pointer when it goes.
  if (lookup_data_set_ != nullptr) std::erase(lookup_data_set_->lookup_users_, this);
  lookup_data_set_ = data_set;
  if (lookup_data_set_ != nullptr) lookup_data_set_->lookup_users_.push_back(this);
}

bool TField::GetData(void* buffer) const {
  if (data_set_ == nullptr) DatabaseError(Format(SFieldNotFound, DisplayName().c_str()));
  if (validating_) {
    // A null buffer here means the proposed value is "no value", which is why validating_ is kept
    // apart from the pointer.
    if (validate_buffer_ == nullptr) return false;
    // Copies DataSize bytes, so the caller's buffer must hold at least that many.
    if (buffer != nullptr) std::memcpy(buffer, validate_buffer_, static_cast<size_t>(DataSize()));
    return true;
  }
  return data_set_->GetFieldData(*const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (data_set_ == nullptr) DatabaseError(Format(SFieldNotFound, DisplayName().c_str()));
  data_set_->SetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // From here until the handler returns, GetData serves this buffer, so a handler that reads the
  // field sees the new value and not the stored one.
  validate_buffer_ = buffer;
  validating_ = true;
  try {
    OnValidate(*this);
  } catch (...) {
    // The handler's exception goes on to the caller, but the state is reset first; otherwise later
    // reads would still use a buffer that may no longer exist.
    validating_ = false;
    validate_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validate_buffer_ = nullptr;
}

// The null test comes first, so GetAsVariant is called only when there is a value.
Variant TField::Value() const { return IsNull() ? Variant::Null() : GetAsVariant(); }

void TField::SetValue(const Variant& value) {
  if (value.IsNullOrEmpty()) {
    Clear();
  } else {
    SetVarValue(value);
  }
}

Variant TField::OldValue() const { return data_set_->GetStateFieldValue(dsOldValue, *this); }
Variant TField::CurValue() const { return data_set_->GetStateFieldValue(dsCurValue, *this); }
Variant TField::NewValue() const { return data_set_->GetStateFieldValue(dsNewValue, *this); }
void TField::SetNewValue(const Variant& value) {
  data_set_->SetStateFieldValue(dsNewValue, *this, value);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// These bodies need no return statement because RaiseAccessError is declared noreturn. A
// descendant that leaves GetAsDateTime alone answers AsDateTime with "Cannot access field 'Name'
// as type DateTime".
std::string TField::GetAsString() const { RaiseAccessError("String"); }
int32_t TField::GetAsInteger() const { RaiseAccessError("Integer"); }
int64_t TField::GetAsLargeInt() const { RaiseAccessError("LargeInt"); }
double TField::GetAsFloat() const { RaiseAccessError("Float"); }
Currency TField::GetAsCurrency() const { RaiseAccessError("Currency"); }
bool TField::GetAsBoolean() const { RaiseAccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { RaiseAccessError("DateTime"); }
Variant TField::GetAsVariant() const { RaiseAccessError("Variant"); }

void TField::SetAsString(std::string_view) { RaiseAccessError("String"); }
void TField::SetAsInteger(int32_t) { RaiseAccessError("Integer"); }
void TField::SetAsLargeInt(int64_t) { RaiseAccessError("LargeInt"); }
void TField::SetAsFloat(double) { RaiseAccessError("Float"); }
void TField::SetAsCurrency(Currency) { RaiseAccessError("Currency"); }
void TField::SetAsBoolean(bool) { RaiseAccessError("Boolean"); }
void TField::SetAsDateTime(TDateTime) { RaiseAccessError("DateTime"); }
void TField::SetVarValue(const Variant&) { RaiseAccessError("Variant"); }

// The base ignores the flag, so Text and DisplayText agree unless a descendant overrides this. A
// null field gives an empty text.
std::string TField::GetText(bool) const { return IsNull() ? std::string() : GetAsString(); }

void TField::RaiseAccessError(const char* type_name) const {
  DatabaseError(Format(SFieldAccessError, DisplayName().c_str(), type_name), data_set_);
}

void TField::RaiseRangeError(const std::string& value, const std::string& min,
                             const std::string& max) const {
  DatabaseError(
      Format(SFieldRangeError, value.c_str(), DisplayName().c_str(), min.c_str(), max.c_str()),
      data_set_);
}

void TField::CheckInactive() const {
  // A field without a data set passes, so a new field can be set up freely before it is attached.
  if (data_set_ != nullptr && FieldListFixed(*data_set_)) DatabaseError(SDataSetOpen, data_set_);
}

}  // namespace platform::db
