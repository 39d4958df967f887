// The text of a field value in a CSV cell, and the value of such a text.
//
// Texts are UTF-8. Strings and memos are converted from and to the table's
// code page; dates, times and time stamps are ISO 8601 ("2024-03-01",
// "13:05:00.250", "2024-03-01T13:05:00"); booleans "true" and "false";
// numbers in C notation with a point; byte fields and binary BLOBs base64.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

// A text that is not a value of its field, or a stored value that has no
// text; the message says why.
class ValueTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FieldText {
 public:
  // table_text: the encoding of the table's single-byte texts.
  explicit FieldText(TextEncoding table_text) : table_text_(table_text) {}

  // A stored value of a field that is not a BLOB field: its data-size bytes.
  std::string Format(const torvik::TFieldDescriptor& field, std::span<const uint8_t> value) const;
  // The data-size bytes of the text. An empty text is not asked for: it is
  // the null value.
  std::vector<uint8_t> Parse(const torvik::TFieldDescriptor& field, std::string_view text) const;

  // The contents of a BLOB field: text for memos, base64 for the rest.
  std::string FormatBlob(const torvik::TFieldDescriptor& field,
                         std::span<const uint8_t> contents) const;
  std::vector<uint8_t> ParseBlob(const torvik::TFieldDescriptor& field,
                                 std::string_view text) const;

 private:
  TextEncoding table_text_;
};

// Whether a BLOB field's contents are text in the table's code page.
bool IsTextBlob(const torvik::TFieldDescriptor& field);

}  // namespace tools
