/*
 * Holds a decimal number as a sign, a digit string and an exponent, with the value 0.DIGITS times
 * ten to the exponent, and converts it from and to text, double and scaled integers. The
 * constructor and RoundToDecimals end in Normalize, so the readers can count on digits without
 * zeros at either end. Rounding thus works on decimal digits, free of binary error. Conversions
 * that can fail return false and leave their output alone.
 */
#include "platform/rtl/decimal_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents beyond this magnitude are out of every range anyway; saturating
// there keeps the arithmetic on exponents free of overflow.
constexpr int kExponentLimit = 100000;

}  // namespace

// Callers may pass zeros at both ends; the exponent is the place of the decimal point counted from
// the front of the digits as given.
DecimalNumber::DecimalNumber(bool negative, std::string digits, int exponent)
    : negative_(negative), digits_(std::move(digits)), exponent_(exponent) {
  Normalize();
}

// Digits "00120" with exponent 3 become "12" with exponent 1, both 1.2. Only leading zeros move
// the exponent, and a number of zeros alone becomes the default one.
void DecimalNumber::Normalize() {
  const size_t first = digits_.find_first_not_of('0');
  if (first == std::string::npos) {
    *this = DecimalNumber();
    return;
  }
  exponent_ -= static_cast<int>(first);
  digits_.erase(0, first);
  digits_.erase(digits_.find_last_not_of('0') + 1);
}

// Accepts blanks, a sign, digits with at most one separator, an exponent and blanks. " -12.50e1 "
// has two integer digits and exponent 1, which gives -0.125 times 10^3.
bool DecimalNumber::Parse(std::string_view text, char decimal_separator, DecimalNumber& number) {
  // No number text is this long; the bound keeps digit counts within int.
  if (text.size() > static_cast<size_t>(kExponentLimit)) return false;
  size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  skip_blanks();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  std::string digits;
  int integer_digits = 0;
  bool separator_seen = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits.push_back(text[i]);
      if (!separator_seen) ++integer_digits;
    } else if (text[i] == decimal_separator && !separator_seen) {
      separator_seen = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or separator; ".5" and "5." both pass.
  if (digits.empty()) return false;

  int exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Clamping at each step keeps the product below about a million, however many digits follow.
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
    }
    if (exponent_negative) exponent = -exponent;
  }
  skip_blanks();
  // A second separator or other stray character ended a loop above and is caught here.
  if (i != text.size()) return false;

  number = DecimalNumber(negative, std::move(digits), integer_digits + exponent);
  return true;
}

// 1234.5 at three digits prints as "1.23e+03" and becomes "123" with exponent 4. The value must be
// finite.
DecimalNumber DecimalNumber::FromDouble(double value, int significant_digits) {
  // Scientific form "d.ddde+XX": the digits and the exponent of the leading one.
  std::array<char, 64> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::scientific, significant_digits - 1);
  const std::string_view text(buffer.data(), result.ptr - buffer.data());
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (IsDigit(c)) digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // One more than the printed exponent, because here the point stands before the first digit, not
  // after it.
  return DecimalNumber(std::signbit(value), std::move(digits), exponent + 1);
}

// 12345 with 2 decimals has exponent 5 - 2 = 3, which is 123.45.
DecimalNumber DecimalNumber::FromScaled(int64_t scaled, int decimals) {
  // The magnitude in unsigned arithmetic, so that the lowest value has one too.
  const uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude);
  std::string digits(buffer.data(), result.ptr);
  const int exponent = static_cast<int>(digits.size()) - decimals;
  return DecimalNumber(scaled < 0, std::move(digits), exponent);
}

// Rounds halves away from zero, judging by the first dropped digit alone.
void DecimalNumber::RoundToDecimals(int decimals) {
  const int keep = exponent_ + decimals;  // digits that stay
  if (keep >= static_cast<int>(digits_.size())) return;
  // Here even the first dropped place is a leading zero, as for 0.09 at 0 decimals. With keep at 0
  // the first digit still decides: 0.7 becomes 1.
  if (keep < 0) {
    *this = DecimalNumber();
    return;
  }
  const bool round_up = digits_[keep] >= '5';
  digits_.resize(keep);
  if (round_up) {
    // The carry runs left through nines. 9.96 at one decimal keeps "99", which turns to "00",
    // gains a leading 1 and a higher exponent, and ends as 10.
    int i = keep - 1;
    for (; i >= 0 && digits_[i] == '9'; --i) digits_[i] = '0';
    if (i >= 0) {
      ++digits_[i];
    } else {
      digits_.insert(digits_.begin(), '1');
      ++exponent_;
    }
  }
  Normalize();
}

// Pads up to the point, so "12" with exponent 4 gives "1200". Below one the result is empty, not
// "0".
std::string DecimalNumber::IntegerDigits() const {
  if (exponent_ <= 0) return std::string();
  const size_t count = static_cast<size_t>(exponent_);
  std::string result = digits_.substr(0, std::min(count, digits_.size()));
  result.resize(count, '0');
  return result;
}

// Cuts off without rounding. Negative indexes are the zeros after the point: 0.005 at four places
// gives "0050".
std::string DecimalNumber::FractionDigits(int count) const {
  std::string result(std::max(count, 0), '0');
  for (int j = 0; j < count; ++j) {
    const int index = exponent_ + j;
    if (index >= 0 && index < static_cast<int>(digits_.size())) result[j] = digits_[index];
  }
  return result;
}

bool DecimalNumber::ToScaled(int decimals, int64_t& scaled) const {
  DecimalNumber rounded = *this;
  rounded.RoundToDecimals(decimals);
  if (rounded.IsZero()) {
    scaled = 0;
    return true;
  }
  const int length = rounded.exponent_ + decimals;  // digits of the scaled integer
  // A cheap bound on the loop; the exact limit is checked digit by digit below.
  if (length > std::numeric_limits<uint64_t>::digits10 + 1) return false;
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (rounded.negative_ ? 1 : 0);
  uint64_t magnitude = 0;
  for (int i = 0; i < length; ++i) {
    const unsigned digit =
        i < static_cast<int>(rounded.digits_.size()) ? rounded.digits_[i] - '0' : 0;
    // Tested before multiplying, so that the magnitude never passes the limit, which is one higher
    // for negative numbers.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  scaled =
      rounded.negative_ ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool DecimalNumber::ToDouble(double& value) const {
  const double sign = negative_ ? -1.0 : 1.0;
  if (IsZero()) {
    value = 0.0;
    return true;
  }
  const std::string text = "0." + digits_ + "e" + std::to_string(exponent_);
  double magnitude = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // from_chars reports too large and too small with the same code; the sign of the exponent tells
  // them apart.
  if (result.ec == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large has no double.
    if (exponent_ > 0) return false;
    magnitude = 0.0;
  } else if (result.ec != std::errc() || !std::isfinite(magnitude)) {
    return false;
  }
  value = sign * magnitude;
  return true;
}

std::string DecimalNumber::ToFixedText(char decimal_separator) const {
  std::string text = negative_ ? "-" : "";
  const std::string integer = IntegerDigits();
  text += integer.empty() ? "0" : integer;
  // Digits right of the point, zeros after it included: "5" with exponent -2 needs 3 and prints as
  // 0.005.
  const int fraction_count = static_cast<int>(digits_.size()) - exponent_;
  if (fraction_count > 0) text += decimal_separator + FractionDigits(fraction_count);
  return text;
}

}  // namespace platform
