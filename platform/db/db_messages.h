// The message texts of the data-set framework. Callers format the ones with
// a %s through Format and raise them with DatabaseError.
#pragma once

namespace platform::db {

// Holds the error texts as inline constants, so including the header in many source files still
// gives one shared copy of each array. The placeholders are filled by position, so changing their
// order or type here means changing the callers that format them too. When a caller passes a named
// component, DatabaseError adds that name in front.
inline constexpr char SFieldNotFound[] = "Field '%s' not found";
inline constexpr char SDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char SDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char SDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char SDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char SNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr char SFieldReadOnly[] = "Field '%s' cannot be modified";
inline constexpr char SFieldRequired[] = "Field '%s' must have a value";
inline constexpr char SNotIndexField[] = "Field '%s' is not indexed and cannot be modified";
inline constexpr char SCircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr char SFieldIndexError[] = "Field index out of range";
inline constexpr char SIndexFieldMissing[] = "Cannot access index field '%s'";
inline constexpr char SNoIndexForFields[] = "No index for fields '%s'";
inline constexpr char SIndexNotFound[] = "Index '%s' not found";
inline constexpr char SNoIndexActive[] = "No index currently active";
inline constexpr char SRecordNotFound[] = "Record not found";
// Used when a field is named or moved into a data set, and when a definition is added to
// TFieldDefs.
inline constexpr char SDuplicateFieldName[] = "Duplicate field name '%s'";
// Takes the field's name, then a type: the one asked for in TField::RaiseAccessError, the
// definition's own in TFieldDef::CreateField.
inline constexpr char SFieldAccessError[] = "Cannot access field '%s' as type %s";
inline constexpr char SFieldTypeMismatch[] =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr char SFieldSizeMismatch[] =
    "Size mismatch for field '%s', expecting: %d actual: %d";
// Takes the value before the field name, then the lowest and highest allowed values, which is the
// order TField::RaiseRangeError passes them in.
inline constexpr char SFieldRangeError[] =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr char SFieldValueError[] = "%s is not a valid value for field '%s'";
inline constexpr char SLookupInfoError[] = "Lookup information for field '%s' is incomplete";
inline constexpr char SNoBlobStream[] = "Field '%s' has no blob stream";
inline constexpr char SNotBlobField[] = "Field '%s' is not a blob field";
inline constexpr char SDuplicateComponentName[] = "A component named %s already exists";

}  // namespace platform::db
