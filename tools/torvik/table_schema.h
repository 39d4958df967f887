// The JSON schema of a table and the definition the engine creates it from.
//
//   {
//     "locale": {"language": 1049, "sort": 0},
//     "blobBlockSize": 1024,
//     "encrypted": false,
//     "fields": [{"name": "Numtel", "type": "string", "size": 7, "required": true}, ...],
//     "indexes": [{"primary": true, "fields": ["id"]},
//                 {"name": "ByName", "fields": ["Name"], "caseInsensitive": true}, ...]
//   }
//
// Keys beginning with "//" are comments and are ignored.
// docs/schema-example.json is a full example.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/table_creation.h"

namespace tools {

// A schema that cannot describe a table; the message names the place.
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class KeyCompression : uint8_t { None = 0, Prefix = 1, Trailing = 2, Both = 3 };

// An index by field names, as a user writes it.
struct IndexSchema {
  bool primary = false;
  std::string name;
  std::vector<std::string> fields;
  bool unique = false;
  bool descending = false;
  bool case_insensitive = false;
  KeyCompression compression = KeyCompression::None;
  // Key fields sorted in descending order on their own.
  std::vector<std::string> descending_fields;
};

// The definition of a new table: the header settings, the field descriptors
// (numbered, not yet checked by the engine's field rules) and the indexes,
// in the order written.
struct TableSchema {
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
  uint16_t blob_block_size = 0;  // 0: the engine's default
  bool encrypted = false;
  torvik::TFieldDescriptors fields;
  std::vector<IndexSchema> indexes;
};

// Raises SchemaError for JSON that is not a schema: a syntax error, an
// unknown key or type, a missing or out-of-range value, a name longer than
// the format holds, a second AutoInc field, a min above its max, an index
// over a field that does not exist. Defaults, minimums and maximums are
// written as CSV cells give values (ISO 8601 dates, "." decimals) and
// stored in the table's formats (DescriptorTexts). The engine's own field and index rules are
// checked when the table is created.
TableSchema ParseTableSchema(std::string_view json_text);
// The schema in the file; SchemaError also when the file cannot be read.
TableSchema ReadTableSchema(const std::string& path);

// "string", "autoinc", ... for a descriptor's type and subtype.
std::string SchemaTypeName(const torvik::TFieldDescriptor& field);
std::string_view CompressionName(KeyCompression compression);
// Nothing for a name that is not none, prefix, trailing or both.
std::optional<KeyCompression> KeyCompressionNamed(std::string_view name);

// The engine's definition of the table, without a password.
torvik::TTableDefinition MakeTableDefinition(const TableSchema& schema,
                                             std::string_view table_name);

// The engine's definition of the index: its key fields by number, matched
// by name without regard to letter case as the engine matches names; the
// language id is the table's. Raises
// SchemaError for a name longer than the format holds, a field name no
// field has, a descending field that is not a key field, or one on which
// descending has no effect (in a descending index, or a field that is not
// a string under a locale).
torvik::TIndexDefinition ResolveIndexDefinition(const IndexSchema& index,
                                                const torvik::TFieldDescriptors& fields,
                                                uint16_t language_id);

}  // namespace tools
