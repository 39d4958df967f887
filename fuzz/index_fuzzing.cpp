/*
 * Lays out the fixed table of the index target once and hands out the same descriptors and record
 * size from then on.
 */
#include "fuzz/index_fuzzing.h"

#include "engine/data/data_format/record_image.h"

namespace torvik::fuzzing {

namespace {

std::vector<TFieldDescriptor> MakeFields() {
  struct TDefinition {
    const char* name;
    uint8_t type_code;
    uint8_t declared_size;
  };
  // The order must match TIndexTableField, because field numbers are given by position.
  const TDefinition definitions[] = {
      {"Number", eftInteger, 0},  {"Name", eftString, 20}, {"Code", eftBytes, 8},
      {"Small", eftSmallInt, 0},  {"Price", eftFloat, 0},  {"Born", eftDate, 0},
      {"Street", eftString, 200}, {"Flag", eftBoolean, 0},
  };
  std::vector<TFieldDescriptor> fields;
  uint16_t offset = kRecordPrefixSize;
  for (const TDefinition& definition : definitions) {
    TFieldDescriptor field;
    field.field_number = static_cast<int16_t>(fields.size() + 1);
    field.name = definition.name;
    field.type_code = definition.type_code;
    field.declared_size = definition.declared_size;
    field.RecomputeDataSize();
    field.offset = offset;
    // Each field takes one byte more than its data, so a first field at 9 with n data bytes puts
    // the second at 10 + n.
    offset = static_cast<uint16_t>(offset + 1 + field.data_size);
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

const std::vector<TFieldDescriptor>& IndexTableFields() {
  static const std::vector<TFieldDescriptor> fields = MakeFields();
  return fields;
}

uint32_t IndexTableRecordSize() {
  // The last field ends the record, so its end is the record's size, by the same one-byte step as
  // in the layout.
  const TFieldDescriptor& last = IndexTableFields().back();
  return last.offset + 1u + last.data_size;
}

}  // namespace torvik::fuzzing
