/*
 * Turns stored field descriptors into the fields a filter sees, for parsing over a table without a
 * data set. FieldByName scans the descriptors in order and pairs each match with the type that
 * FilterFieldTypeOf derives from its type and subtype codes. A miss goes through the base class's
 * DatabaseError into the override below, which throws EFilterTextError.
 */
#include "engine/expr/filter_field_source.h"

#include "engine/base/field_types.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

TFilterFieldType FilterFieldTypeOf(const TFieldDescriptor& field) {
  switch (field.type_code) {
    case eftString:
      return TFilterFieldType::String;
    case eftSmallInt:
      return TFilterFieldType::SmallInt;
    case eftInteger:
      return field.IsAutoInc() ? TFilterFieldType::AutoInc : TFilterFieldType::Integer;
    case eftLongWord:
      return TFilterFieldType::LongWord;
    case eftWord:
      return TFilterFieldType::Word;
    case eftBoolean:
      return TFilterFieldType::Boolean;
    case eftFloat:
      return field.subtype_code == estMoney ? TFilterFieldType::Currency : TFilterFieldType::Float;
    case eftBCD:
      return TFilterFieldType::BCD;
    case eftDate:
      return TFilterFieldType::Date;
    case eftTime:
      return TFilterFieldType::Time;
    case eftTimeStamp:
      return TFilterFieldType::DateTime;
    default:
      return TFilterFieldType::Other;
  }
}

TFilterField TTableFieldSource::FieldByName(std::string_view name) const {
  for (const TFieldDescriptor& field : fields_) {
    // The result carries the descriptor's own spelling: asking for "ID" can return "Id".
    if (platform::AnsiCompareText(field.name, name) == 0) {
      return {field.name, field.field_number, TFilterFieldKind::Data, FilterFieldTypeOf(field),
              field.data_decimals};
    }
  }
  // DatabaseError is declared noreturn, so the function needs no return value here.
  DatabaseError("Field '" + std::string(name) + "' not found");
}

void TTableFieldSource::RaiseDatabaseError(const std::string& message) const {
  throw EFilterTextError(message);
}

}  // namespace torvik
