// Decimal numbers as digit strings: the exact middle ground between texts,
// currency values and floating values, so that rounding and formatting happen
// in decimal and never through binary fractions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Significant digits of the decimal text of a double.
constexpr int kFloatTextPrecision = 15;

// value = (negative ? -1 : 1) * 0.d1 d2 ... dn * 10^exponent.
// The digits carry no leading and no trailing zeros; zero has no digits.
class DecimalNumber {
 public:
  DecimalNumber() = default;

  // Reads optional blanks, an optional sign, digits with at most one decimal
  // separator (at least one digit in all), an optional exponent ('E' or 'e',
  // optional sign, digits) and optional blanks. False for anything else.
  static bool Parse(std::string_view text, char decimal_separator, DecimalNumber& number);
  // The value rounded to significant_digits (1..17) significant digits; the
  // value must be finite.
  static DecimalNumber FromDouble(double value, int significant_digits);
  // scaled / 10^decimals, exactly.
  static DecimalNumber FromScaled(int64_t scaled, int decimals);

  bool IsNegative() const { return negative_; }
  bool IsZero() const { return digits_.empty(); }
  const std::string& Digits() const { return digits_; }
  int Exponent() const { return exponent_; }

  // Rounds half away from zero to the given count of decimals (0 or more).
  void RoundToDecimals(int decimals);
  // The digits before the decimal point, without leading zeros ("" for none).
  std::string IntegerDigits() const;
  // The first count digits after the decimal point, padded with '0'.
  std::string FractionDigits(int count) const;
  // value * 10^decimals as a 64-bit integer after rounding half away from
  // zero; false when that is outside the 64-bit range.
  bool ToScaled(int decimals, int64_t& scaled) const;
  // The nearest double; false when the value is outside the double range.
  bool ToDouble(double& value) const;
  // The shortest fixed-point text: "-12.5", "3", "0.007".
  std::string ToFixedText(char decimal_separator) const;

 private:
  DecimalNumber(bool negative, std::string digits, int exponent);
  void Normalize();

  bool negative_ = false;
  std::string digits_;
  int exponent_ = 0;
};

}  // namespace platform
