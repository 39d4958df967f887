/*
 * Stores a boolean as a 16-bit number and translates it to and from a pair of display texts.
 * SetDisplayValues() splits the pair once, and the string accessors then use the two halves.
 */
#include "platform/db/boolean_field.h"

#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {
  SetDisplayValues("True;False");
}

void TBooleanField::SetDisplayValues(std::string_view values) {
  const size_t separator = values.find(';');
  // Rejects a missing separator and an empty half. Only the first separator counts: "A;B;C" gives
  // "A" and "B;C". The check precedes the assignments, so a rejected text leaves the old ones in
  // place.
  if (separator == std::string_view::npos || separator == 0 || separator + 1 == values.size()) {
    DatabaseError("Invalid format for Boolean display values: " + std::string(values), this);
  }
  display_values_ = std::string(values);
  true_text_ = std::string(values.substr(0, separator));
  false_text_ = std::string(values.substr(separator + 1));
}

bool TBooleanField::GetAsBoolean() const {
  // Two bytes wide to match DataSize(). The result of GetData() is not consulted, so null is not
  // told apart from false here; GetAsString() does that with an empty text.
  uint16_t native = 0;
  GetData(&native);
  return native != 0;
}

std::string TBooleanField::GetAsString() const {
  uint16_t native = 0;
  if (!GetData(&native)) return std::string();
  return native != 0 ? true_text_ : false_text_;
}

void TBooleanField::SetAsBoolean(bool value) {
  const uint16_t native = value ? 1 : 0;
  SetData(&native);
}

void TBooleanField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else if (AnsiCompareText(value, true_text_) == 0) {
    SetAsBoolean(true);
  } else if (AnsiCompareText(value, false_text_) == 0) {
    SetAsBoolean(false);
  } else {
    throw EConvertError("'" + std::string(value) + "' is not a valid boolean value");
  }
}

}  // namespace platform::db
