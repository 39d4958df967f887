/*
 * Turns field definitions into field objects and keeps the list of definitions. CreateField asks
 * NewField for the class that fits the type, copies the definition's settings onto the object and
 * attaches it to the data set last. TFieldDefs keeps names unique without regard to case and
 * numbers its entries from 1. Lookups by name go through IndexOf, so adding, finding and making
 * unique names follow the same comparison.
 */
#include "platform/db/field_defs.h"

#include "platform/db/blob_field.h"
#include "platform/db/boolean_field.h"
#include "platform/db/bytes_field.h"
#include "platform/db/data_set.h"
#include "platform/db/date_time_field.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/object_field.h"
#include "platform/db/string_field.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

TField* NewField(TFieldType type, TComponent* owner) {
  switch (type) {
    case ftUnknown:
      return nullptr;
    case ftString:
      return new TStringField(owner);
    case ftSmallint:
      return new TSmallintField(owner);
    case ftInteger:
      return new TIntegerField(owner);
    case ftWord:
      return new TWordField(owner);
    case ftAutoInc:
      return new TAutoIncField(owner);
    case ftLargeint:
      return new TLargeintField(owner);
    case ftBoolean:
      return new TBooleanField(owner);
    case ftFloat:
      return new TFloatField(owner);
    case ftCurrency:
      return new TCurrencyField(owner);
    case ftBCD:
      return new TBCDField(owner);
    case ftDate:
      return new TDateField(owner);
    case ftTime:
      return new TTimeField(owner);
    case ftDateTime:
      return new TDateTimeField(owner);
    case ftBytes:
      return new TBytesField(owner);
    case ftVarBytes:
      return new TVarBytesField(owner);
    // The blob and memo classes each serve two types, so they are told which one they stand for.
    case ftBlob:
    case ftTypedBinary:
      return new TBlobField(owner, type);
    case ftMemo:
    case ftFmtMemo:
      return new TMemoField(owner, type);
    case ftGraphic:
      return new TGraphicField(owner);
    case ftADT:
      return new TADTField(owner);
    case ftArray:
      return new TArrayField(owner);
    case ftReference:
      return new TReferenceField(owner);
    case ftDataSet:
      return new TDataSetField(owner);
  }
  // Reached only for a value outside the cases above; callers must expect null here as for
  // ftUnknown.
  return nullptr;
}

TField* TFieldDef::CreateField(TComponent* owner, TDataSet& data_set) const {
  TField* field = NewField(data_type_, owner);
  if (field == nullptr) {
    DatabaseError(Format(SFieldAccessError, name_.c_str(), FieldTypeName(data_type_)), &data_set);
  }
  try {
    // Only these types pass on their size. The base CheckSize accepts 0 alone, so a size given for
    // another type could raise an error.
    switch (data_type_) {
      case ftString:
      case ftBytes:
      case ftVarBytes:
      case ftBCD:
      case ftADT:
      case ftArray:
      case ftReference:
      case ftDataSet:
        field->SetSize(size_);
        break;
      default:
        break;
    }
    // The cast holds because NewField makes a TBCDField for ftBCD. A precision of 0 leaves the
    // field's own setting.
    if (data_type_ == ftBCD && precision_ > 0)
      static_cast<TBCDField*>(field)->SetPrecision(precision_);
    field->SetFieldName(name_);
    field->SetRequired(required_);
    field->SetReadOnly(read_only_);
    if (internal_calc_field_) field->SetFieldKind(fkInternalCalc);
    // Comes last: the setters above run while the field has no data set and so pass CheckInactive,
    // and SetDataSet needs the name to detect a duplicate.
    field->SetDataSet(&data_set);
  } catch (...) {
    // The caller never receives the pointer when a step fails, so the half-made field is deleted
    // here.
    delete field;
    throw;
  }
  return field;
}

const TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(Format("List index out of bounds (%d)", index));
  }
  return *defs_[static_cast<size_t>(index)];
}

TFieldDef& TFieldDefs::operator[](int index) {
  // The cast to const selects the other overload, which checks the range; without it this operator
  // would call itself endlessly.
  return const_cast<TFieldDef&>(static_cast<const TFieldDefs&>(*this)[index]);
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType data_type, int size, bool required) {
  if (IndexOf(name) >= 0) {
    DatabaseError(Format(SDuplicateFieldName, std::string(name).c_str()), data_set_);
  }
  // Count() is read before the entry is added, so the third definition gets number 3. Each entry
  // is allocated separately, so the returned reference survives later additions, until Clear.
  defs_.push_back(
      std::make_unique<TFieldDef>(std::string(name), data_type, size, required, Count() + 1));
  return *defs_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (AnsiCompareText(defs_[i]->Name(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

const TFieldDef& TFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(Format(SFieldNotFound, std::string(name).c_str()), data_set_);
  return *defs_[static_cast<size_t>(index)];
}

std::string TFieldDefs::MakeUniqueName(std::string_view name) const {
  std::string unique(name);
  // Each try starts again from the given name: with "Name" and "Name_1" present, "NAME" and
  // "NAME_1" are taken and "NAME_2" is returned. The name is not reserved; the caller still has to
  // add it.
  for (int suffix = 1; IndexOf(unique) >= 0; ++suffix) {
    unique = Format("%s_%d", std::string(name).c_str(), suffix);
  }
  return unique;
}

void TFieldDefs::Update() {
  // Does nothing for a list without a data set, and leaves the Updated flag alone here.
  if (data_set_ != nullptr) data_set_->InitFieldDefs();
}

}  // namespace platform::db
