/*
 * Answers the filter parser's questions about a field by translating the data set's own field
 * object into the engine's description of it. FieldByName looks the field up anew at each call and
 * maps its kind and type through the two switches, so the adapter holds no state but the reference
 * to the data set, which must outlive it.
 */
#include "tables/torvik_filter_fields.h"

#include "platform/db/db_error.h"
#include "platform/db/field.h"

namespace tables {

using namespace platform::db;
using torvik::TFilterFieldKind;
using torvik::TFilterFieldType;

namespace {

TFilterFieldKind FilterFieldKindOf(TFieldKind kind) {
  switch (kind) {
    case fkData:
      return TFilterFieldKind::Data;
    case fkCalculated:
      return TFilterFieldKind::Calculated;
    case fkLookup:
      return TFilterFieldKind::Lookup;
    case fkInternalCalc:
      return TFilterFieldKind::InternalCalc;
  }
  // Reached only by a value outside the four kinds; the switch has no default.
  return TFilterFieldKind::Calculated;
}

}  // namespace

TFilterFieldType FilterFieldTypeOf(TFieldType type) {
  switch (type) {
    case ftString:
      return TFilterFieldType::String;
    case ftSmallint:
      return TFilterFieldType::SmallInt;
    case ftInteger:
      return TFilterFieldType::Integer;
    case ftAutoInc:
      return TFilterFieldType::AutoInc;
    case ftWord:
      return TFilterFieldType::Word;
    case ftBoolean:
      return TFilterFieldType::Boolean;
    case ftFloat:
      return TFilterFieldType::Float;
    case ftCurrency:
      return TFilterFieldType::Currency;
    case ftBCD:
      return TFilterFieldType::BCD;
    case ftDate:
      return TFilterFieldType::Date;
    case ftTime:
      return TFilterFieldType::Time;
    case ftDateTime:
      return TFilterFieldType::DateTime;
    default:
      // Memo, blob, byte and large integer fields, among others, all end here.
      return TFilterFieldType::Other;
  }
}

torvik::TFilterField TDataSetFilterFields::FieldByName(std::string_view name) const {
  const TField& field = *data_set_.FieldByName(name);
  // The last member is the decimals of a BCD field; a string field of size 40 passes 0 here.
  return {field.FieldName(), field.FieldNo(), FilterFieldKindOf(field.FieldKind()),
          FilterFieldTypeOf(field.DataType()), field.DataType() == ftBCD ? field.Size() : 0};
}

void TDataSetFilterFields::RaiseDatabaseError(const std::string& message) const {
  platform::db::DatabaseError(message, &data_set_);
}

}  // namespace tables
