// The definition of one index of a table, as a caller asks for it, and the
// rules it must follow before it becomes an index descriptor.
//
// Creating a table checks each of its indexes with these rules; adding an
// index to a table, or removing one, checks against the indexes the table
// already has in the same way.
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

// The indexes a table has, as the rules see them.
struct TDefinedIndexes {
  bool has_primary = false;
  std::vector<std::string> secondary_names;
};

class TIndexRules {
 public:
  // The fields are the table's stored descriptors; the file name is the
  // data file's, for the messages.
  TIndexRules(std::span<const TFieldDescriptor> fields, std::string_view file_name)
      : fields_(fields), file_name_(file_name) {}

  // The descriptor of a new index for a table with the given indexes: 9993
  // for a second primary index; 9487 for a 31st secondary index, no key
  // field, more than 16 or an unknown compression mode; 10010 for a
  // secondary index without a name, 10022 for a name longer than 30
  // characters; 10027 for a name the table has already (compared without
  // regard to letter case; "Sys Deleted" is taken); 10023 for a field number
  // the table lacks; 12292 for a BLOB or calculated key field; 10026 for a key
  // longer than the navigation's key buffers.
  TIndexDescriptor CheckNewIndex(const TIndexDefinition& definition,
                                 const TDefinedIndexes& defined) const;
  // 10055 for the primary index, which a table keeps for good.
  void CheckIndexRemoval(uint8_t index_number) const;

 private:
  [[noreturn]] void Raise(uint16_t code, std::string_view index_name = {},
                          std::string_view field_name = {}) const;
  void CheckName(const TIndexDefinition& definition, const std::string& name,
                 const TDefinedIndexes& defined) const;
  void CheckFields(const TIndexDefinition& definition, const std::string& name) const;

  std::span<const TFieldDescriptor> fields_;
  std::string file_name_;
};

}  // namespace torvik
