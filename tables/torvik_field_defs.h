// The data set's view of an engine table's fields: which field type each
// stored field becomes, and the field definitions made from a cursor.
#pragma once

#include <optional>

#include "engine/data/data_file.h"
#include "platform/db/field_defs.h"
#include "platform/db/field_types.h"

namespace tables {

struct TFieldDefType {
  platform::db::TFieldType type = platform::db::ftUnknown;
  // Characters or bytes of string and byte fields, decimals of BCD fields.
  int size = 0;
};

// The field type an engine field becomes; nothing for the codes the data
// set does not show (0, 14, 16, 17 and above 23), whose fields stay
// invisible to it.
std::optional<TFieldDefType> FieldDefTypeOf(const torvik::TFieldDescriptor& field);

// Clears `defs` and adds one definition per field of the cursor that has a
// field type, with the descriptor's name (made unique as "%s_%d"), type,
// size, required flag and field number.
void ReadFieldDefs(const torvik::TDataFile& cursor, platform::db::TFieldDefs& defs);

}  // namespace tables
