/*
 * Turns record images into rows of text for CSV output. The constructor fixes the list of field
 * numbers in fields_, and Header and Cells both walk that list, so a name and its cell share a
 * position. Cells formats ordinary values from the image itself and fetches BLOB contents from the
 * table through BlobText. The texts come out as UTF-8, and InEncoding converts a finished row to
 * the encoding of the output.
 */
#include "tools/torvik/record_texts.h"

#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "tools/torvik/tool_error.h"

namespace tools {

using torvik::TFieldDescriptor;
using torvik::TFieldList;

// Named fields keep the order in which they were given, and a name given twice yields two columns.
// Without names the table's own field order is used.
RecordTexts::RecordTexts(torvik::TDataFile& table, TextEncoding table_text,
                         std::span<const std::string> field_names, bool include_blobs)
    : table_(table), table_text_(table_text), texts_(table_text) {
  if (field_names.empty()) {
    for (const TFieldDescriptor& field : table_.FieldList()) {
      if (include_blobs || field.type_code != torvik::eftBlob) {
        fields_.push_back(static_cast<uint16_t>(field.field_number));
      }
    }
    return;
  }
  for (const std::string& name : field_names) {
    const auto encoded = table_text_.Encode(name);
    const TFieldDescriptor* field = nullptr;
    try {
      if (encoded) field = &table_.GetFieldDescByName(TFieldList::FieldList, *encoded);
    } catch (const torvik::ETorvikEngineError&) {
    }
    if (field == nullptr) throw ToolError("\"" + name + "\" is not a field of the table");
    // A BLOB field is passed over silently when all fields are taken, but asking for one by name
    // contradicts the option and is an error.
    if (!include_blobs && field->type_code == torvik::eftBlob) {
      throw UsageError("--no-blobs leaves out BLOB fields, and \"" + name + "\" is one");
    }
    fields_.push_back(static_cast<uint16_t>(field->field_number));
  }
}

std::vector<std::string> RecordTexts::Header() const {
  std::vector<std::string> names;
  for (uint16_t number : fields_) {
    names.push_back(table_text_.Decode(table_.GetFieldDesc(TFieldList::FieldList, number).name));
  }
  return names;
}

std::vector<CsvCell> RecordTexts::Cells(std::span<const uint8_t> record) const {
  std::vector<CsvCell> cells;
  std::vector<uint8_t> value;
  for (uint16_t number : fields_) {
    const TFieldDescriptor& field = table_.GetFieldDesc(TFieldList::FieldList, number);
    // The buffer is resized and zeroed for each field, so nothing of the previous field's value is
    // left in it.
    value.assign(field.data_size, 0);
    // GetField tells whether the field is null.
    if (table_.GetField(TFieldList::FieldList, number, value.data(), record)) {
      // A null field gives a cell without a value, which stays distinct from a cell holding an
      // empty text.
      cells.emplace_back();
    } else if (field.type_code == torvik::eftBlob) {
      // The bytes in value do not hold the BLOB's contents, so BlobText starts again from the
      // whole record.
      cells.emplace_back(BlobText(field, record));
    } else {
      try {
        cells.emplace_back(texts_.Format(field, value));
      } catch (const ValueTextError& error) {
        throw ToolError("record " + std::to_string(torvik::RecordLink(record)) + ", field \"" +
                        table_text_.Decode(field.name) + "\": the stored value is a " +
                        error.what() + " that has no text");
      }
    }
  }
  return cells;
}

std::string RecordTexts::BlobText(const TFieldDescriptor& field,
                                  std::span<const uint8_t> record) const {
  // Opening a value puts its handle into the record, so a copy is used.
  std::vector<uint8_t> copy(record.begin(), record.end());
  const auto number = static_cast<uint16_t>(field.field_number);
  // Stands outside the try block because a value that failed to open must not be freed there. Once
  // it is open, both ways out of the function free it.
  torvik::CheckEngineResult(table_.OpenBlob(TFieldList::FieldList, number, 1, copy));
  std::vector<uint8_t> contents;
  try {
    uint32_t length = 0;
    // The size is asked for first because the buffer must be large enough before ReadBlob fills
    // it.
    torvik::CheckEngineResult(table_.GetBlobSize(TFieldList::FieldList, number, length, copy));
    contents.resize(length);
    uint32_t read = 0;
    torvik::CheckEngineResult(
        table_.ReadBlob(TFieldList::FieldList, number, read, length, contents.data(), 0, copy));
  } catch (...) {
    table_.FreeBlob(TFieldList::FieldList, number, copy);
    throw;
  }
  table_.FreeBlob(TFieldList::FieldList, number, copy);
  return texts_.FormatBlob(field, contents);
}

TextEncoding CsvEncoding(const std::string& name) {
  const auto encoding = TextEncoding::FromName(name);
  if (!encoding) throw UsageError("the encoding " + name + " is not known");
  return *encoding;
}

// The header must have a name for each cell, since a failure is reported by the cell's position.
// If the second cell of "record 12" does not convert, header[1] is the field named in the error.
// The header row itself passes through here too, with its own names as the header.
std::vector<CsvCell> InEncoding(const std::vector<CsvCell>& cells, const TextEncoding& encoding,
                                const std::vector<std::string>& header, const std::string& row) {
  std::vector<CsvCell> encoded;
  for (size_t i = 0; i < cells.size(); ++i) {
    // Null cells are carried over as null, as there is no text to convert.
    if (!cells[i]) {
      encoded.emplace_back();
      continue;
    }
    auto text = encoding.Encode(*cells[i]);
    if (!text) {
      throw ToolError(row + ", field \"" + header[i] + "\": characters that code page " +
                      std::to_string(encoding.CodePageNumber()) + " lacks");
    }
    encoded.emplace_back(std::move(*text));
  }
  return encoded;
}

}  // namespace tools
