// The value texts of a field descriptor (its default, minimum and maximum)
// in the tool's one form of dates and numbers.
//
// The engine reads these texts in the table's locale formats: on a ru-RU
// table a default date reads "02.01.2020" and a default number "1,5". The
// tool takes and shows them as CSV cells give values ("2020-01-02", "1.5")
// and stores them in the table's formats, making sure that the stored text
// reads back as the very same value.
#pragma once

#include <cstdint>
#include <string>

#include "engine/data/data_format/field_descriptor.h"
#include "tools/torvik/field_text.h"

namespace tools {

class DescriptorTexts {
 public:
  DescriptorTexts(uint16_t language_id, uint16_t sort_id);

  // The text to store for a value text the tool's way. Texts of types the
  // locale does not change (strings, integers, booleans) and the engine's
  // words DATE, TIME and NOW are stored as they are. Raises ValueTextError
  // for a text that is no value of the field, or whose value the table's
  // formats cannot write exactly.
  std::string Stored(const torvik::TFieldDescriptor& field, const std::string& text) const;
  // The tool's text of a stored text; the stored text itself when it does
  // not read as a value of the field.
  std::string Shown(const torvik::TFieldDescriptor& field, const std::string& stored) const;
  // Whether the value of the stored text low lies above that of high, as
  // the engine compares a record's value with a minimum. Texts of the
  // engine's words, which stand for the moment of the check, compare as in
  // order.
  bool Above(const torvik::TFieldDescriptor& field, const std::string& low,
             const std::string& high) const;

 private:
  uint16_t language_id_;
  uint16_t sort_id_;
  // Strings are never converted here, so their code page does not matter.
  FieldText texts_;
};

}  // namespace tools
