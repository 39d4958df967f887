#include "engine/expr/filter_constant.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "engine/expr/expr_blob_format.h"
#include "engine/expr/expr_messages.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

using platform::Variant;
using platform::VariantType;

bool IsText(const Variant& value) { return value.Type() == VariantType::String; }

template <LittleEndianValue T>
TExprConstant FixedConstant(uint8_t data_type, T value) {
  TExprConstant constant{data_type, std::vector<uint8_t>(sizeof(T))};
  StoreLittleEndian<T>(constant.bytes.data(), value);
  return constant;
}

int32_t ToInteger(const Variant& value) {
  return IsText(value) ? platform::StrToInt(value.AsString()) : value.AsInteger();
}

// An integer that must lie within [minimum, maximum].
int32_t ToIntegerInRange(const TFilterFieldSource& data_set, const Variant& value, int32_t minimum,
                         int32_t maximum) {
  const int32_t number = ToInteger(value);
  if (number < minimum || number > maximum) data_set.DatabaseError(SExprRangeError);
  return number;
}

// A constant for an unsigned 32-bit field. What the integer conversion
// reads stays an integer constant; a number above it, up to 4294967295,
// has no integer type among the blob's constants and goes as a floating
// one, which holds every such number exactly and compares with the field
// by value.
TExprConstant LongWordConstant(const TFilterFieldSource& data_set, const Variant& value) {
  const int64_t number = IsText(value) ? platform::StrToInt64(value.AsString()) : value.AsInt64();
  if (number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<uint32_t>::max()) {
    data_set.DatabaseError(SExprRangeError);
  }
  if (number <= std::numeric_limits<int32_t>::max()) {
    return FixedConstant(eftInteger, static_cast<int32_t>(number));
  }
  return FixedConstant(eftFloat, static_cast<double>(number));
}

double ToFloat(const Variant& value) {
  return IsText(value) ? platform::StrToFloat(value.AsString()) : value.AsFloat();
}

platform::Currency ToCurrency(const Variant& value) {
  return IsText(value) ? platform::StrToCurr(value.AsString()) : value.AsCurrency();
}

using TextToDateTime = platform::TDateTime (*)(std::string_view);

// The day number and the milliseconds since midnight of a date-time, read
// from a text with the given conversion.
void ToDayAndTime(const Variant& value, TextToDateTime text_conversion, int32_t& day_number,
                  int32_t& milliseconds) {
  const platform::TDateTime date_time =
      IsText(value) ? text_conversion(value.AsString()) : value.AsDateTime();
  platform::DateTimeToDayNumber(date_time, day_number, milliseconds);
}

// A date and time as the platform's conversion reads it, with a blank
// between the date and the time; the ISO 8601 form with a "T" in its place
// ("2024-02-29T13:45:00", the form in which time stamps are written out)
// reads the same. A failure names the text as it was written.
platform::TDateTime StrToDateTimeOrIso(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t t = text.find('T');
  platform::TDateTime value = 0;
  if (t != std::string_view::npos && t > 0 && t + 1 < text.size() && is_digit(text[t - 1]) &&
      is_digit(text[t + 1])) {
    std::string blank(text);
    blank[t] = ' ';
    if (platform::TryStrToDateTime(blank, value)) return value;
  }
  return platform::StrToDateTime(text);
}

}  // namespace

TExprConstant StringConstant(std::string_view text) {
  const std::string_view kept = text.substr(0, kExprMaxStringLength);
  TExprConstant constant{eftString, std::vector<uint8_t>(kept.begin(), kept.end())};
  constant.bytes.push_back(0);
  return constant;
}

TExprConstant BooleanConstant(uint16_t value) { return FixedConstant(eftBoolean, value); }

TExprConstant ConvertFilterConstant(const TFilterFieldSource& data_set, const TFilterField& field,
                                    const Variant& value) {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  switch (field.type) {
    case TFilterFieldType::String:
      return StringConstant(value.AsString());
    case TFilterFieldType::SmallInt:
      return FixedConstant(eftSmallInt, static_cast<int16_t>(ToIntegerInRange(
                                            data_set, value, std::numeric_limits<int16_t>::min(),
                                            std::numeric_limits<int16_t>::max())));
    case TFilterFieldType::Integer:
    case TFilterFieldType::AutoInc:
      return FixedConstant(eftInteger, ToInteger(value));
    case TFilterFieldType::LongWord:
      return LongWordConstant(data_set, value);
    case TFilterFieldType::Word:
      return FixedConstant(eftWord, static_cast<uint16_t>(ToIntegerInRange(
                                        data_set, value, 0, std::numeric_limits<uint16_t>::max())));
    case TFilterFieldType::Boolean:
      return BooleanConstant(value.AsBoolean() ? 1 : 0);
    case TFilterFieldType::Float:
    case TFilterFieldType::Currency:
      return FixedConstant(eftFloat, ToFloat(value));
    case TFilterFieldType::BCD:
      return FixedConstant(eftBCD, CurrencyToScaled(field.decimals, ToCurrency(value)));
    case TFilterFieldType::Date:
      ToDayAndTime(value, &platform::StrToDate, day_number, milliseconds);
      return FixedConstant(eftDate, day_number);
    case TFilterFieldType::Time:
      ToDayAndTime(value, &platform::StrToTime, day_number, milliseconds);
      return FixedConstant(eftTime, milliseconds);
    case TFilterFieldType::DateTime:
      ToDayAndTime(value, &StrToDateTimeOrIso, day_number, milliseconds);
      return FixedConstant(
          eftTimeStamp,
          static_cast<double>(day_number) * platform::kMillisecondsPerDay + milliseconds);
    case TFilterFieldType::Other:
      break;
  }
  data_set.DatabaseError(platform::Format(SExprBadField, field.name.c_str()));
}

}  // namespace torvik
