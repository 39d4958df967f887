/*
 * Maps field types to the names shown in messages and tells which types are blobs.
 */
#include "platform/db/field_types.h"

namespace platform::db {

// The switch has no default, so a compiler can warn when a new enumerator lacks a name; a value
// outside the enumeration falls through to the final "Unknown".
const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case ftUnknown:
      return "Unknown";
    case ftString:
      return "String";
    case ftSmallint:
      return "SmallInt";
    case ftInteger:
      return "Integer";
    case ftWord:
      return "Word";
    case ftBoolean:
      return "Boolean";
    case ftFloat:
      return "Float";
    case ftCurrency:
      return "Currency";
    case ftBCD:
      return "BCD";
    case ftDate:
      return "Date";
    case ftTime:
      return "Time";
    case ftDateTime:
      return "DateTime";
    case ftBytes:
      return "Bytes";
    case ftVarBytes:
      return "VarBytes";
    case ftAutoInc:
      return "AutoInc";
    case ftBlob:
      return "Blob";
    case ftMemo:
      return "Memo";
    case ftGraphic:
      return "Graphic";
    case ftFmtMemo:
      return "FmtMemo";
    case ftTypedBinary:
      return "TypedBinary";
    case ftLargeint:
      return "LargeInt";
    case ftADT:
      return "ADT";
    case ftArray:
      return "Array";
    case ftReference:
      return "Reference";
    case ftDataSet:
      return "DataSet";
  }
  return "Unknown";
}

// The in-memory data set relies on this to size a column: a blob type keeps a 4-byte handle in the
// record instead of its contents, so a new blob type must be added here as well.
bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo ||
         type == ftTypedBinary;
}

}  // namespace platform::db
