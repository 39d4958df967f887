// TStringField: text of at most Size single-byte characters.
#pragma once

#include "platform/db/field.h"

namespace platform::db {

class TStringField : public TField {
 public:
  // A new string field holds up to 20 characters until its size is set.
  explicit TStringField(TComponent* owner = nullptr);

  int DataSize() const override { return Size() + 1; }

  // A text longer than Size is cut to its first Size characters.
  void SetAsString(std::string_view value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(Currency value) override;
  void SetAsBoolean(bool value) override;
  void SetAsDateTime(TDateTime value) override;

  // Text is passed through the data set's Translate when set (the default).
  bool Transliterate() const { return transliterate_; }
  void SetTransliterate(bool transliterate) { transliterate_ = transliterate; }

 protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Currency GetAsCurrency() const override;
  bool GetAsBoolean() const override;
  TDateTime GetAsDateTime() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  void CheckSize(int size) const override;

 private:
  bool transliterate_ = true;
};

}  // namespace platform::db
