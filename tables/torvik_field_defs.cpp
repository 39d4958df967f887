/*
 * Turns the engine's field descriptors into the field definitions of a data set. ReadFieldDefs
 * goes through the cursor's field list in order and asks FieldDefTypeOf about each descriptor; an
 * empty answer drops the field, any other gives one definition. Dropped fields take no place in
 * the definitions, so a definition's position can differ from its field number, which is set on it
 * separately.
 */
#include "tables/torvik_field_defs.h"

#include "engine/base/field_types.h"

namespace tables {

using namespace platform::db;

std::optional<TFieldDefType> FieldDefTypeOf(const torvik::TFieldDescriptor& field) {
  const auto sized = [&field](TFieldType type) { return TFieldDefType{type, field.declared_size}; };
  switch (field.type_code) {
    case torvik::eftString:
      return sized(ftString);
    case torvik::eftDate:
      return TFieldDefType{ftDate};
    case torvik::eftBlob:
      switch (field.subtype_code) {
        case torvik::estMemo:
          return TFieldDefType{ftMemo};
        case torvik::estFormattedMemo:
          return TFieldDefType{ftFmtMemo};
        case torvik::estGraphic:
          return TFieldDefType{ftGraphic};
        case torvik::estTypedBinary:
          return TFieldDefType{ftTypedBinary};
        default:
          // An unlisted blob subtype still gives a field, whereas an unlisted type code gives
          // none.
          return TFieldDefType{ftBlob};
      }
    case torvik::eftBoolean:
      return TFieldDefType{ftBoolean};
    case torvik::eftSmallInt:
      return TFieldDefType{ftSmallint};
    case torvik::eftInteger:
      return TFieldDefType{field.subtype_code == torvik::estAutoInc ? ftAutoInc : ftInteger};
    case torvik::eftFloat:
      return TFieldDefType{field.subtype_code == torvik::estMoney ? ftCurrency : ftFloat};
    case torvik::eftBCD:
      return TFieldDefType{ftBCD, field.declared_decimals};
    case torvik::eftBytes:
      return sized(ftBytes);
    case torvik::eftTime:
      return TFieldDefType{ftTime};
    case torvik::eftTimeStamp:
      return TFieldDefType{ftDateTime};
    case torvik::eftWord:
      return TFieldDefType{ftWord};
    case torvik::eftLongWord:
      return TFieldDefType{ftInteger};
    case torvik::eftVarBytes:
      return sized(ftVarBytes);
    case 18:
    case 19:
      return TFieldDefType{ftLargeint};
    case 20:
      return TFieldDefType{ftADT};
    case 21:
      return TFieldDefType{ftArray};
    case 22:
      return TFieldDefType{ftReference};
    case 23:
      return TFieldDefType{ftDataSet};
    default:
      return std::nullopt;
  }
}

void ReadFieldDefs(const torvik::TDataFile& cursor, TFieldDefs& defs) {
  // The BCD fields of the engine carry up to 20 digits.
  constexpr int kBCDPrecision = 20;
  // Without this, reading the same definitions twice would add every field again under a new
  // unique name.
  defs.Clear();
  for (const torvik::TFieldDescriptor& field : cursor.FieldList()) {
    const std::optional<TFieldDefType> type = FieldDefTypeOf(field);
    if (!type) continue;
    TFieldDef& def =
        defs.Add(defs.MakeUniqueName(field.name), type->type, type->size, field.required);
    def.SetFieldNo(field.field_number);
    // The size of a BCD definition is already taken by its decimals: a field declared with 4
    // decimals gets size 4 and precision 20.
    if (type->type == ftBCD) def.SetPrecision(kBCDPrecision);
  }
}

}  // namespace tables
