// The definition of one index of a table, as a caller asks for it. The rules
// it must follow before it becomes an index descriptor are the index layer's
// (engine/index/index_definition.h), the same for a table being created and
// for an index added to an existing table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/index/index_descriptor.h"

namespace torvik {

struct TIndexDefinition {
  // The primary index orders the table and is always unique; a table has at
  // most one. Its name may be empty.
  bool primary = false;
  std::string name;
  // The table's field numbers (1-based) in key order, 1 to 16 of them.
  std::vector<uint16_t> field_numbers;
  // Per key field; empty means every field ascending.
  std::vector<bool> field_descending;
  bool descending = false;
  bool case_insensitive = false;
  bool unique = false;
  // 0 none, 1 prefix, 2 trailing, 3 prefix and trailing.
  uint8_t compression = 0;
};

// The descriptor the definition asks for, for the index layer's checks
// (CheckNewIndexDefinition), which fill in the key size; 9487 for more key
// fields (or per-field directions) than a descriptor holds.
TIndexDescriptor RequestedDescriptor(const TIndexDefinition& definition,
                                     std::string_view file_name);

}  // namespace torvik
