// The rules every set of field descriptors handed to the engine must follow.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

// The table facts the rules depend on: the locale by which field names are
// compared and value texts read, and the file named in errors.
struct TDescriptorRulesContext {
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
  std::string_view file_name;
};

// Checks the descriptors in order and normalises them: names trimmed (and cut
// to 30 characters), declared sizes and decimals cleared where the type has
// none, data sizes recomputed. The first broken rule raises with the field's
// name: 10038 for a name that is empty, does not begin with a letter or equals
// another field's name (case-insensitive, by the locale); 10000 for a repeated
// field number, type code 0 or a declared size above 250; 10006 for a
// default, minimum or maximum text that is not a value of the field's type.
// More than 1024 descriptors raise 9492.
//
// With assign_offsets the AutoInc field gets offset 5, the other stored fields
// consecutive offsets from 9 and calculated fields 0; a record that would
// exceed 65535 bytes raises 9477.
void ValidateFieldDescriptors(TFieldDescriptors& descriptors, bool assign_offsets,
                              const TDescriptorRulesContext& context);

}  // namespace torvik
