/*
 * Converts Currency to and from doubles and texts by way of DecimalNumber, so that rounding to
 * four places happens in decimal and not in binary. Text conversions read the process-wide format
 * settings at each call, so a changed separator affects both reading and writing.
 */
#include "platform/rtl/currency.h"

#include <cmath>

#include "platform/rtl/decimal_number.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_mask.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

constexpr int kCurrencyDecimals = 4;

DecimalNumber ToDecimal(Currency value) {
  return DecimalNumber::FromScaled(value.raw, kCurrencyDecimals);
}

}  // namespace

Currency DoubleToCurrency(double value) {
  // Rounded in decimal from the value's significant digits, so that a
  // value written as 1.00005 rounds up as it reads.
  int64_t raw = 0;
  // The finite check comes first, so NaN and infinities never reach the decimal conversion; a
  // finite value too large for 64 bits fails in ToScaled.
  if (!std::isfinite(value) ||
      !DecimalNumber::FromDouble(value, kFloatTextPrecision).ToScaled(kCurrencyDecimals, raw)) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid currency value");
  }
  return Currency::FromRaw(raw);
}

double CurrencyToDouble(Currency value) {
  // Dividing can lose low digits, since a double holds 53 significant bits and raw up to 63.
  return static_cast<double>(value.raw) / static_cast<double>(kCurrencyScale);
}

bool TryStrToCurr(std::string_view text, Currency& value) {
  DecimalNumber number;
  int64_t raw = 0;
  if (!DecimalNumber::Parse(text, ProcessFormatSettings().decimal_separator, number) ||
      !number.ToScaled(kCurrencyDecimals, raw)) {
    return false;
  }
  // Assigned only after both steps succeed, so a failed call leaves the caller's value unchanged.
  value = Currency::FromRaw(raw);
  return true;
}

Currency StrToCurr(std::string_view text) {
  Currency value;
  if (!TryStrToCurr(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return value;
}

std::string CurrToStr(Currency value) {
  return ToDecimal(value).ToFixedText(ProcessFormatSettings().decimal_separator);
}

std::string FormatCurr(std::string_view mask, Currency value) {
  // An empty mask means the shortest text, so 125000 gives "12.5".
  if (mask.empty()) return CurrToStr(value);
  const FormatSettings& settings = ProcessFormatSettings();
  return FormatNumberMask(mask, ToDecimal(value), settings.decimal_separator,
                          settings.thousand_separator);
}

}  // namespace platform
