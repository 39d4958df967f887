// The table the CSV import target imports into: one field of every type a
// CSV cell can give a value of, created in memory in the current engine
// session.
#pragma once

#include "engine/data/table_creation.h"

namespace torvik::fuzzing {

// The data file's name of the table.
inline constexpr const char* kImportTableFile = "import.DAT";

TTableDefinition ImportTableDefinition();

}  // namespace torvik::fuzzing
