// Date, time and date-time fields.
#pragma once

#include "platform/db/field.h"

namespace platform::db {

// Date and time of day. The date and time fields derive from it and differ
// in native form and in the text they show.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner = nullptr) : TDateTimeField(owner, ftDateTime) {}

  int DataSize() const override;
  // A FormatDateTime picture for the display text; empty: the short date
  // and long time formats of the process settings.
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string_view format) { display_format_ = std::string(format); }

  // An empty text clears the field.
  void SetAsString(std::string_view value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsFloat(double value) override { SetAsDateTime(value); }

 protected:
  TDateTimeField(TComponent* owner, TFieldType data_type);

  std::string GetAsString() const override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  TDateTime GetAsDateTime() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool display_text) const override;

 private:
  bool ReadValue(TDateTime& value) const;
  std::string FormatValue(TDateTime value) const;

  std::string display_format_;
};

// A calendar day; the time of day is dropped when set.
class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner = nullptr) : TDateTimeField(owner, ftDate) {}
};

// A time of day; the day is dropped when set.
class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner = nullptr) : TDateTimeField(owner, ftTime) {}
};

}  // namespace platform::db
