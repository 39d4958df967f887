/*
 * Converts numeric field values between their native form in the data set's record and integers,
 * floats, currency amounts, variants and text. In each class the setters funnel into one that
 * checks or converts and then stores through SetData: SetAsLargeInt for the integer fields,
 * SetAsFloat for floats, SetAsCurrency for BCD. Assigning empty text is the exception and calls
 * Clear, so it leaves no value instead of a zero. Reads start at GetData, whose false result means
 * the field has no value; the text getters then return an empty string. GetText applies the
 * display format only when display text is asked for, and otherwise gives plain number text.
 */
#include "platform/db/numeric_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

// The widest float that still converts to a 64-bit integer.
constexpr double kInt64Limit = 9223372036854774784.0;

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The field serves only to name
// the culprit in the error.
int64_t RoundToInt64(double value, const TField& field) {
  // The finite test has to be there for NaN, which compares false with any limit and would
  // otherwise reach llround, whose result is unspecified for values it cannot represent.
  if (!std::isfinite(value) || std::fabs(value) > kInt64Limit) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid integer value for field '" +
                        field.DisplayName() + "'");
  }
  return std::llround(value);
}

// A money amount in the process-wide currency format: the currency string
// before or after the amount, with or without a blank (formats 0 to 3), and
// a leading minus sign for a negative amount.
std::string CurrencyText(double value) {
  const FormatSettings& settings = ProcessFormatSettings();
  // With two currency decimals the mask becomes "#,##0.00"; with none it stays without a decimal
  // point.
  std::string mask = "#,##0";
  if (settings.currency_decimals > 0) {
    mask += '.';
    mask.append(static_cast<size_t>(settings.currency_decimals), '0');
  }
  // The amount is formatted without its sign so that the minus can go ahead of the currency
  // string: with "$", format 0 and two decimals, -5 gives "-$5.00", not "$-5.00".
  const std::string amount = FormatFloat(mask, std::fabs(value));
  std::string text;
  switch (settings.currency_format) {
    case 1:
      text = amount + settings.currency_string;
      break;
    case 2:
      text = settings.currency_string + " " + amount;
      break;
    case 3:
      text = amount + " " + settings.currency_string;
      break;
    // Format 0 lands here, and so does any value outside 1 to 3.
    default:
      text = settings.currency_string + amount;
      break;
  }
  return value < 0 ? "-" + text : text;
}

}  // namespace

// --- TIntegerField -------------------------------------------------------

TIntegerField::TIntegerField(TComponent* owner, TFieldType data_type)
    : TNumericField(owner, data_type) {}

// Must agree with the native types used in ReadValue and SetAsLargeInt, since GetData and SetData
// see only an untyped pointer to them.
int TIntegerField::DataSize() const {
  return DataType() == ftSmallint || DataType() == ftWord ? 2 : 4;
}

int64_t TIntegerField::MinValue() const {
  switch (DataType()) {
    case ftSmallint:
      return INT16_MIN;
    case ftWord:
      return 0;
    default:
      return INT32_MIN;
  }
}

int64_t TIntegerField::MaxValue() const {
  switch (DataType()) {
    case ftSmallint:
      return INT16_MAX;
    case ftWord:
      return UINT16_MAX;
    default:
      return INT32_MAX;
  }
}

// Reads into a variable of the exact native width and sign before widening: the bytes FF FF are -1
// in a smallint field but 65535 in a word field. Without a value it returns before touching the
// caller's variable.
bool TIntegerField::ReadValue(int64_t& value) const {
  switch (DataType()) {
    case ftSmallint: {
      int16_t native = 0;
      if (!GetData(&native)) return false;
      value = native;
      return true;
    }
    case ftWord: {
      uint16_t native = 0;
      if (!GetData(&native)) return false;
      value = native;
      return true;
    }
    default: {
      int32_t native = 0;
      if (!GetData(&native)) return false;
      value = native;
      return true;
    }
  }
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  // The range check must come before the narrowing casts below; otherwise 70000 in a smallint
  // field would be stored as 4464.
  if (value < MinValue() || value > MaxValue()) {
    RaiseRangeError(IntToStr(value), IntToStr(MinValue()), IntToStr(MaxValue()));
  }
  switch (DataType()) {
    case ftSmallint: {
      const int16_t native = static_cast<int16_t>(value);
      SetData(&native);
      break;
    }
    case ftWord: {
      const uint16_t native = static_cast<uint16_t>(value);
      SetData(&native);
      break;
    }
    default: {
      const int32_t native = static_cast<int32_t>(value);
      SetData(&native);
      break;
    }
  }
}

void TIntegerField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsLargeInt(StrToInt64(value));
  }
}

// Rounding comes before the range check, so a smallint field accepts 32767.4 as 32767 but refuses
// 32767.5, which rounds to 32768.
void TIntegerField::SetAsFloat(double value) { SetAsLargeInt(RoundToInt64(value, *this)); }

void TIntegerField::SetAsCurrency(Currency value) { SetAsFloat(CurrencyToDouble(value)); }

int64_t TIntegerField::GetAsLargeInt() const {
  // ReadValue leaves this zero alone when the field has no value, so the integer, float and
  // currency getters built on it return 0 then.
  int64_t value = 0;
  ReadValue(value);
  return value;
}

// The cast loses nothing, as the widest native value here has 32 bits.
int32_t TIntegerField::GetAsInteger() const { return static_cast<int32_t>(GetAsLargeInt()); }
double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
Currency TIntegerField::GetAsCurrency() const {
  // The raw form counts ten-thousandths, so 12 becomes 120000. A 32-bit value times the scale
  // stays far inside 64 bits.
  return Currency::FromRaw(GetAsLargeInt() * kCurrencyScale);
}
std::string TIntegerField::GetAsString() const {
  int64_t value = 0;
  return ReadValue(value) ? IntToStr(value) : std::string();
}
Variant TIntegerField::GetAsVariant() const { return Variant(GetAsInteger()); }
void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

std::string TIntegerField::GetText(bool display_text) const {
  int64_t value = 0;
  // Leaving before the mask is applied keeps a field without a value blank instead of showing a
  // formatted zero.
  if (!ReadValue(value)) return std::string();
  if (display_text && !DisplayFormat().empty()) {
    return FormatFloat(DisplayFormat(), static_cast<double>(value));
  }
  return IntToStr(value);
}

// --- TLargeintField ------------------------------------------------------

void TLargeintField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsLargeInt(StrToInt64(value));
  }
}

// Needs no range check, because the native value is itself a 64-bit integer.
void TLargeintField::SetAsLargeInt(int64_t value) { SetData(&value); }
void TLargeintField::SetAsFloat(double value) { SetAsLargeInt(RoundToInt64(value, *this)); }

int64_t TLargeintField::GetAsLargeInt() const {
  int64_t value = 0;
  GetData(&value);
  return value;
}

int32_t TLargeintField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  // Unlike in TIntegerField, the stored value can exceed 32 bits, so it is checked before
  // narrowing.
  if (value < INT32_MIN || value > INT32_MAX) {
    RaiseRangeError(IntToStr(value), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  }
  return static_cast<int32_t>(value);
}

double TLargeintField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
std::string TLargeintField::GetAsString() const {
  return IsNull() ? std::string() : IntToStr(GetAsLargeInt());
}
Variant TLargeintField::GetAsVariant() const { return Variant(GetAsLargeInt()); }
void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(value.AsInt64()); }

std::string TLargeintField::GetText(bool display_text) const {
  int64_t value = 0;
  if (!GetData(&value)) return std::string();
  if (display_text && !DisplayFormat().empty()) {
    return FormatFloat(DisplayFormat(), static_cast<double>(value));
  }
  return IntToStr(value);
}

// --- TFloatField ---------------------------------------------------------

TFloatField::TFloatField(TComponent* owner, TFieldType data_type)
    : TNumericField(owner, data_type) {}

void TFloatField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsFloat(StrToFloat(value));
  }
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

double TFloatField::GetAsFloat() const {
  double value = 0;
  GetData(&value);
  return value;
}

int32_t TFloatField::GetAsInteger() const {
  // The rounded value is what gets checked, so 2147483647.4 still fits; the error text shows the
  // unrounded number.
  const int64_t value = RoundToInt64(GetAsFloat(), *this);
  if (value < INT32_MIN || value > INT32_MAX) {
    RaiseRangeError(FloatToStr(GetAsFloat()), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  }
  return static_cast<int32_t>(value);
}

int64_t TFloatField::GetAsLargeInt() const { return RoundToInt64(GetAsFloat(), *this); }
platform::Currency TFloatField::GetAsCurrency() const { return DoubleToCurrency(GetAsFloat()); }
std::string TFloatField::GetAsString() const {
  double value = 0;
  return GetData(&value) ? FloatToStr(value) : std::string();
}
Variant TFloatField::GetAsVariant() const {
  // The flag changes only the type handed out; the stored value is a double either way.
  return currency_ ? Variant(GetAsCurrency()) : Variant(GetAsFloat());
}
void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.AsFloat()); }

std::string TFloatField::GetText(bool display_text) const {
  double value = 0;
  if (!GetData(&value)) return std::string();
  // An explicit display format wins over the currency flag. Text for editing skips both, so it
  // carries no currency string that StrToFloat would have to parse.
  if (display_text && !DisplayFormat().empty()) return FormatFloat(DisplayFormat(), value);
  if (display_text && currency_) return CurrencyText(value);
  return FloatToStr(value);
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {
  // The flag is off by default in TFloatField; setting it here gives this field currency variants
  // and money display text.
  SetCurrency(true);
}

// --- TBCDField -----------------------------------------------------------

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) {}

void TBCDField::CheckSize(int size) const {
  // A Currency carries four decimals; more could not be held.
  if (size < 0 || size > 4) DatabaseError(Format("Invalid field size %d", size), this);
}

// Precision takes part in encoding each stored value (see SetAsCurrency), hence the CheckInactive
// call before any change.
void TBCDField::SetPrecision(int precision) {
  CheckInactive();
  if (precision < 1 || precision > 32) {
    DatabaseError(Format("Invalid precision %d", precision), this);
  }
  precision_ = precision;
}

// Keeps two cases apart: no value returns false, while bytes that the data set cannot convert
// raise an error instead of passing for an empty field.
bool TBCDField::ReadValue(Currency& value) const {
  uint8_t native[8] = {};
  if (!GetData(native)) return false;
  if (!DataSet()->BCDToCurr(native, value)) {
    DatabaseError(Format("Field '%s' holds an invalid BCD value", DisplayName().c_str()),
                  DataSet());
  }
  return true;
}

void TBCDField::SetAsCurrency(Currency value) {
  uint8_t native[8] = {};
  // Conversion goes into a local buffer first, so a value that does not fit the precision and size
  // raises the error before SetData and leaves the field as it was.
  if (!DataSet()->CurrToBCD(value, native, precision_, Size())) {
    DatabaseError(Format(SFieldValueError, CurrToStr(value).c_str(), DisplayName().c_str()),
                  DataSet());
  }
  SetData(native);
}

void TBCDField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsCurrency(StrToCurr(value));
  }
}

void TBCDField::SetAsLargeInt(int64_t value) {
  // The largest whole number whose raw form fits 64 bits: 9223372036854775807 / 10000 gives
  // 922337203685477. Testing against it before multiplying avoids signed overflow, which is
  // undefined behaviour.
  constexpr int64_t kLimit = INT64_MAX / kCurrencyScale;
  if (value > kLimit || value < -kLimit) {
    RaiseRangeError(IntToStr(value), IntToStr(-kLimit), IntToStr(kLimit));
  }
  SetAsCurrency(Currency::FromRaw(value * kCurrencyScale));
}

void TBCDField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

Currency TBCDField::GetAsCurrency() const {
  Currency value;
  ReadValue(value);
  return value;
}

double TBCDField::GetAsFloat() const { return CurrencyToDouble(GetAsCurrency()); }
// Decimals are rounded, not cut off: 2.5 reads as 3.
int64_t TBCDField::GetAsLargeInt() const { return RoundToInt64(GetAsFloat(), *this); }
int32_t TBCDField::GetAsInteger() const {
  const int64_t value = GetAsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX) {
    RaiseRangeError(IntToStr(value), IntToStr(INT32_MIN), IntToStr(INT32_MAX));
  }
  return static_cast<int32_t>(value);
}
std::string TBCDField::GetAsString() const {
  Currency value;
  return ReadValue(value) ? CurrToStr(value) : std::string();
}
Variant TBCDField::GetAsVariant() const { return Variant(GetAsCurrency()); }
void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(value.AsCurrency()); }

std::string TBCDField::GetText(bool display_text) const {
  Currency value;
  if (!ReadValue(value)) return std::string();
  // FormatCurr takes the Currency itself, so display text is made without a detour through a
  // double.
  if (display_text && !DisplayFormat().empty()) return FormatCurr(DisplayFormat(), value);
  return CurrToStr(value);
}

}  // namespace platform::db
