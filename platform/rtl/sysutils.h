// Text conversions of numbers and locale-aware text routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Integers: optional leading blanks, an optional sign, then decimal digits; a
// leading '$', or 'x'/'X' (also after a zero, as in "0x1F"), marks hexadecimal
// digits. Anything else, or a value out of range, fails.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Raise EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

std::string IntToStr(int64_t value);

// Floating values with the process-wide decimal separator, optional blanks
// around, a sign and an exponent.
bool TryStrToFloat(std::string_view text, double& value);
// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text);
// The value rounded to 15 significant digits, without trailing zeros, with the
// process-wide decimal separator: fixed notation from 1E-5 up to below 1E15,
// scientific notation ("1.5E20", "1E-6") beyond; "NAN", "INF" and "-INF".
std::string FloatToStr(double value);

// Formats a value with a picture mask of '#', '0', '.', ',' and literals, as
// "##############0.00": '0' forces a digit, '#' shows one only when
// significant, '.' is the decimal separator of the process settings, ','
// turns on thousand separators. Rounds half away from zero.
std::string FormatFloat(std::string_view mask, double value);

// Locale-aware routines over single-byte texts, by the user's default locale.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Negative, zero or positive.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);

// ASCII-only forms.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string Trim(std::string_view text);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
