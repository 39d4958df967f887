/*
 * Builds the definition of the in-memory table that CSV input is imported into, with its
 * constraints and two indexes, and leaves creating the table to the caller.
 */
#include "fuzz/import_table.h"

#include <string>
#include <utility>

namespace torvik::fuzzing {

namespace {

// The defaults let a plain type be given by name and code alone; a decimals value needs the size
// and subtype before it, as "Amount" shows with 0 and estNone.
TFieldDescriptor Field(std::string name, uint8_t type_code, uint8_t declared_size = 0,
                       uint8_t subtype_code = estNone, uint8_t decimals = 0) {
  TFieldDescriptor field;
  field.name = std::move(name);
  field.type_code = type_code;
  field.subtype_code = subtype_code;
  field.declared_size = declared_size;
  field.declared_decimals = decimals;
  return field;
}

}  // namespace

TTableDefinition ImportTableDefinition() {
  TTableDefinition definition;
  definition.table_name = kImportTableFile;
  definition.in_memory = true;
  definition.fields = {
      Field("Id", eftInteger, 0, estAutoInc),
      Field("Name", eftString, 20),
      Field("Qty", eftInteger),
      Field("Small", eftSmallInt),
      Field("Count", eftWord),
      Field("Active", eftBoolean),
      Field("Price", eftFloat),
      Field("Cash", eftFloat, 0, estMoney),
      Field("Amount", eftBCD, 0, estNone, 2),
      Field("Born", eftDate),
      Field("At", eftTime),
      Field("Stamp", eftTimeStamp),
      Field("Code", eftBytes, 6),
      Field("Notes", eftBlob, 8, estMemo),
      Field("Image", eftBlob, 0, estGraphic),
  };
  // These positions count from 0, so 2 is "Qty" and 1 is "Name". The index definitions below use
  // field numbers counting from 1, where 2 is "Name" and 4 is "Small". A field inserted in the
  // list shifts both.
  definition.fields[2].minimum_text = "-1000";
  definition.fields[1].default_text = "none";
  TIndexDefinition primary;
  primary.primary = true;
  primary.unique = true;
  primary.field_numbers = {1};
  TIndexDefinition by_name;
  by_name.name = "ByName";
  by_name.field_numbers = {2, 4};
  by_name.case_insensitive = true;
  by_name.compression = 3;
  definition.indexes = {primary, by_name};
  return definition;
}

}  // namespace torvik::fuzzing
