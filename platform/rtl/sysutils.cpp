/*
 * Turns text into numbers and back, and changes the case of text, compares it and trims it. The
 * 32-bit and 64-bit integers share one parser that takes the range as parameters, while floating
 * values pass through DecimalNumber in both directions. The Try functions report failure as false,
 * and the throwing functions built on them turn that into EConvertError. Separators are read from
 * the process-wide settings at the time of the call, so the same input can give another result
 * after a change there. The Ansi functions work by the user's default locale and fall back to
 * ASCII or byte order when it fails.
 */
#include "platform/rtl/sysutils.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/os/locale.h"
#include "platform/rtl/decimal_number.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_mask.h"

namespace platform {

namespace {

int DigitValue(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  // A digit too large for the base fails like a foreign character: 'A' has value 10 and is refused
  // in base 10.
  return value < static_cast<int>(base) ? value : -1;
}

// The integer rules of the search window, for any range within 64 bits.
bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // The sign must touch what follows: after "- " the blank reaches the digit loop and fails.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing is left after the blanks, sign or prefix, so "", "+", "$" and "0x" fail instead of
  // reading as 0.
  if (i == text.size()) return false;

  // The magnitude allowed for the sign, in unsigned arithmetic so that the
  // lowest value has one.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return false;
    // Tests before multiplying, so that magnitude cannot overflow. With limit 2147483647 and
    // magnitude 214748364, the digit 7 allows 2147483640 / 10 = 214748364 and passes, while 8
    // allows 214748363 and fails.
    if (magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  // Negating in unsigned arithmetic is defined for 2^63 as well, which becomes the lowest 64-bit
  // value; negating it as a signed number would overflow.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string NotValidInteger(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

// Plain byte order: negative, zero or positive.
int CompareBytes(std::string_view a, std::string_view b) {
  const int result = a.compare(b);
  return (result > 0) - (result < 0);
}

int CompareLocale(bool ignore_case, std::string_view a, std::string_view b) {
  const int result = os::CompareStringLocale(os::UserDefaultLocale(), ignore_case, a, b);
  // Results 1, 2 and 3 become -1, 0 and 1; 0 is kept apart because it marks failure.
  if (result != 0) return result - 2;
  // The locale failed (an unknown default locale): fall back to byte order.
  return ignore_case ? CompareBytes(UpperCase(a), UpperCase(b)) : CompareBytes(a, b);
}

}  // namespace

// Parses in 64 bits against the 32-bit limits, so the later cast cannot lose bits. On failure
// value stays as it was.
bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t wide = 0;
  if (!ParseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    wide)) {
    return false;
  }
  value = static_cast<int32_t>(wide);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  return ParseInteger(text, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), value);
}

int32_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError(NotValidInteger(text));
  return value;
}

int64_t StrToInt64(std::string_view text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(NotValidInteger(text));
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// False covers both a malformed text and a well-formed one outside the double range, such as
// "1e400".
bool TryStrToFloat(std::string_view text, double& value) {
  DecimalNumber number;
  return DecimalNumber::Parse(text, ProcessFormatSettings().decimal_separator, number) &&
         number.ToDouble(value);
}

double StrToFloat(std::string_view text) {
  double value = 0.0;
  if (!TryStrToFloat(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return value;
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Infinities and NaN must be gone by here, since FromDouble needs a finite value. Rounding to 15
  // digits turns 0.1 + 0.2 into 0.3.
  const DecimalNumber number = DecimalNumber::FromDouble(value, kFloatTextPrecision);
  if (number.IsZero()) return "0";

  const char separator = ProcessFormatSettings().decimal_separator;
  // Exponent() counts from 0.d1d2..., so 12.5 = 0.125 * 10^2 has exponent 2 but a leading digit
  // worth 10^1. For 1E15 this gives 15, the first power written in scientific form.
  const int decimal_exponent = number.Exponent() - 1;  // of the leading digit
  if (decimal_exponent < kFloatTextPrecision && decimal_exponent >= -5)
    return number.ToFixedText(separator);
  const std::string& digits = number.Digits();
  std::string text = number.IsNegative() ? "-" : "";
  text += digits[0];
  // A single digit takes no separator: "1E15", but "1.5E20".
  if (digits.size() > 1) text += separator + digits.substr(1);
  return text + "E" + std::to_string(decimal_exponent);
}

std::string FormatFloat(std::string_view mask, double value) {
  // A value that is not finite has no digits to place in a mask, so it takes the plain text as
  // well.
  if (mask.empty() || !std::isfinite(value)) return FloatToStr(value);
  const FormatSettings& settings = ProcessFormatSettings();
  return FormatNumberMask(mask, DecimalNumber::FromDouble(value, kFloatTextPrecision),
                          settings.decimal_separator, settings.thousand_separator);
}

std::string AnsiUpperCase(std::string_view text) {
  if (text.empty()) return std::string();
  std::string result(text.size(), '\0');
  // The buffer has the size of the source, which relies on single-byte text that maps one
  // character to one.
  const int written = os::MapStringLocale(os::UserDefaultLocale(), os::kMapUpperCase, text,
                                          result.data(), static_cast<int>(result.size()));
  // The locale failed (an unknown default locale): upper-case ASCII only.
  if (written <= 0) return UpperCase(text);
  result.resize(written);
  return result;
}

std::string AnsiLowerCase(std::string_view text) {
  if (text.empty()) return std::string();
  std::string result(text.size(), '\0');
  const int written = os::MapStringLocale(os::UserDefaultLocale(), os::kMapLowerCase, text,
                                          result.data(), static_cast<int>(result.size()));
  // The locale failed (an unknown default locale): lower-case ASCII only.
  if (written <= 0) return LowerCase(text);
  result.resize(written);
  return result;
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return CompareLocale(false, a, b); }

int AnsiCompareText(std::string_view a, std::string_view b) { return CompareLocale(true, a, b); }

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The comparison is made on unsigned char: where char is signed, a letter such as 0xE0 would be
// negative and be cut off as a blank.
std::string Trim(std::string_view text) {
  // Blanks and control characters at both ends.
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Formats in two passes, the first to measure and the second to write, so the result has no fixed
// length limit. A failed or empty measurement gives an empty string.
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // vsnprintf uses up the argument list it is given, so the measuring pass works on a copy and
  // leaves the original for the writing pass.
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (length > 0) {
    // One more than the measured length, for the terminating zero that vsnprintf writes; the
    // assign below leaves that zero out.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    result.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(arguments);
  return result;
}

}  // namespace platform
