// The message texts of the data sets and tables. Callers format the ones
// with a %s through Format and raise them with DatabaseError.
#pragma once

namespace tables {

inline constexpr char SHandleError[] = "Error creating table handle.";
inline constexpr char SNoTableName[] = "Missing table name.";

}  // namespace tables
