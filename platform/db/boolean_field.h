// TBooleanField: true or false, shown through its display values.
#pragma once

#include "platform/db/field.h"

namespace platform::db {

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner = nullptr);

  int DataSize() const override { return 2; }
  // "<true text>;<false text>", by default "True;False". Raises
  // EDatabaseError for a text without both parts.
  const std::string& DisplayValues() const { return display_values_; }
  void SetDisplayValues(std::string_view values);

  // Takes either display value, compared without regard to case; an empty
  // text clears the field; anything else raises EConvertError.
  void SetAsString(std::string_view value) override;
  void SetAsBoolean(bool value) override;
  void SetAsInteger(int32_t value) override { SetAsBoolean(value != 0); }

 protected:
  std::string GetAsString() const override;
  bool GetAsBoolean() const override;
  int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  Variant GetAsVariant() const override { return Variant(GetAsBoolean()); }
  void SetVarValue(const Variant& value) override { SetAsBoolean(value.AsBoolean()); }

 private:
  std::string display_values_;
  std::string true_text_;
  std::string false_text_;
};

}  // namespace platform::db
