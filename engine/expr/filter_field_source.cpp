#include "engine/expr/filter_field_source.h"

#include "engine/base/field_types.h"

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

}  // namespace torvik
