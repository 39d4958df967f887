// Creating a new, empty table: its data file, its index file and, when it
// has BLOB fields, its BLOB file, written so that the engine opens them as
// any other table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/index_definition.h"

namespace torvik {

struct TTableDefinition {
  // The table name; each file gets its own extension.
  std::string table_name;
  // In field-number order. Names, types, subtypes, declared sizes and
  // decimals, required flags and the default, minimum and maximum texts are
  // the caller's; field numbers and offsets are assigned here.
  TFieldDescriptors fields;
  // The primary index (at most one, marked primary) and the secondary
  // indexes in index-number order.
  std::vector<TIndexDefinition> indexes;
  // The table's locale; language id 0 = none.
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
  // Bytes per BLOB block; 0 = 512.
  uint16_t blob_block_size = 0;
  // Non-empty: the table is encrypted and opens only with this password.
  std::string password;
  bool in_memory = false;
};

class TTableJournal;

// Creates the table's files. The field rules raise as descriptors handed to
// the engine do (10038, 10000, 10006, 9492, 9477); the index rules as
// CheckNewIndexDefinition; 15878 for a locale that is not installed; 10015
// for a password longer than 15 characters; 9498 for a BLOB block size of 18
// bytes or less. Files of a failed creation are removed.
//
// Files of that name that exist are replaced as one change: they are written
// over in place (so links, owner and mode stay) under the change's journal,
// or under one of the creation's own when none is given, and a failure puts
// them back as they were. A BLOB file that the new table does not have is
// left for the caller to remove once the change is committed.
void CreateTable(const TTableDefinition& definition, TTableJournal* change = nullptr);

}  // namespace torvik
