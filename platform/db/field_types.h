// Field types, field kinds and blob stream modes.
#pragma once

namespace platform::db {

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftTypedBinary,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
};

// The type's name as error messages show it ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);

enum TFieldKind {
  fkData,          // stored in the record
  fkCalculated,    // computed by OnCalcFields into the calculated-fields area
  fkLookup,        // looked up in another data set into the calculated-fields area
  fkInternalCalc,  // computed, but kept by the data set like stored data
};

enum TBlobStreamMode { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

}  // namespace platform::db
