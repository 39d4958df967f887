// Currency: a 64-bit count of ten-thousandths.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct Currency {
  int64_t raw = 0;  // value * 10000

  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  auto operator<=>(const Currency&) const = default;
};

constexpr int64_t kCurrencyScale = 10000;

// From a floating value, rounded half away from zero to four decimals.
// Raises EConvertError when out of range.
Currency DoubleToCurrency(double value);
double CurrencyToDouble(Currency value);

// Decimal texts with the process-wide decimal separator (optional blanks,
// sign, at most four decimals after rounding half away from zero).
bool TryStrToCurr(std::string_view text, Currency& value);
// Raises EConvertError "'%s' is not a valid floating point value".
Currency StrToCurr(std::string_view text);
// Shortest decimal text: 12.5 gives "12.5", 3 gives "3".
std::string CurrToStr(Currency value);

// Formats with a picture mask (see FormatFloat), exactly in decimal arithmetic.
std::string FormatCurr(std::string_view mask, Currency value);

}  // namespace platform
