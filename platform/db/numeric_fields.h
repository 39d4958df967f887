// Numeric fields: integers of 16, 32 and 64 bits, floats, currency, BCD.
#pragma once

#include "platform/db/field.h"

namespace platform::db {

// Base of the numeric fields: an optional display format, a picture mask of
// FormatFloat ("#,##0.00").
class TNumericField : public TField {
 public:
  const std::string& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(std::string_view format) { display_format_ = std::string(format); }

 protected:
  using TField::TField;

 private:
  std::string display_format_;
};

// 32-bit signed integer; the base of the 16-bit and auto-increment fields,
// which differ in native width and range.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner = nullptr) : TIntegerField(owner, ftInteger) {}

  int DataSize() const override;
  int64_t MinValue() const;
  int64_t MaxValue() const;

  void SetAsString(std::string_view value) override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;
  void SetAsCurrency(Currency value) override;

 protected:
  TIntegerField(TComponent* owner, TFieldType data_type);

  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Currency GetAsCurrency() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool display_text) const override;

 private:
  // The native value widened to 64 bits; false without a value.
  bool ReadValue(int64_t& value) const;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner = nullptr) : TIntegerField(owner, ftSmallint) {}
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner = nullptr) : TIntegerField(owner, ftWord) {}
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner = nullptr) : TIntegerField(owner, ftAutoInc) {}
};

class TLargeintField : public TNumericField {
 public:
  explicit TLargeintField(TComponent* owner = nullptr) : TNumericField(owner, ftLargeint) {}

  int DataSize() const override { return 8; }
  void SetAsString(std::string_view value) override;
  void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override;

 protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool display_text) const override;
};

// IEEE double; with Currency set its display text is a money amount in the
// process-wide currency format.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner = nullptr) : TFloatField(owner, ftFloat) {}

  int DataSize() const override { return 8; }
  bool Currency() const { return currency_; }
  void SetCurrency(bool currency) { currency_ = currency; }

  void SetAsString(std::string_view value) override;
  void SetAsInteger(int32_t value) override { SetAsFloat(value); }
  void SetAsLargeInt(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  void SetAsFloat(double value) override;
  void SetAsCurrency(platform::Currency value) override { SetAsFloat(CurrencyToDouble(value)); }

 protected:
  TFloatField(TComponent* owner, TFieldType data_type);

  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  platform::Currency GetAsCurrency() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool display_text) const override;

 private:
  bool currency_ = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner = nullptr);
};

// A decimal number of Size decimals with a precision of up to Precision
// digits, converted to and from Currency by the data set (BCDToCurr,
// CurrToBCD), so it holds what a Currency holds.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner = nullptr);

  int DataSize() const override { return 8; }
  int Precision() const { return precision_; }
  void SetPrecision(int precision);

  void SetAsString(std::string_view value) override;
  void SetAsInteger(int32_t value) override;
  void SetAsLargeInt(int64_t value) override;
  void SetAsFloat(double value) override { SetAsCurrency(DoubleToCurrency(value)); }
  void SetAsCurrency(Currency value) override;

 protected:
  std::string GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Currency GetAsCurrency() const override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool display_text) const override;
  void CheckSize(int size) const override;

 private:
  bool ReadValue(Currency& value) const;

  int precision_ = 20;
};

}  // namespace platform::db
