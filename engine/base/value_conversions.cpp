/*
 * Compares texts, checks whether a text is acceptable for a field type, and converts currency
 * amounts to and from a single scaled integer. CompareTextLocale cuts both texts at their
 * terminator and then chooses between a collated and a bytewise comparison. The scaled integer
 * carries its number of decimals as its last digit: CurrencyToScaled appends it and
 * ScaledToCurrency takes it off, so the two must change together. Both go through decimal text and
 * share the platform's currency formatting and parsing.
 */
#include "engine/base/value_conversions.h"

#include <algorithm>
#include <limits>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"

namespace torvik {

namespace {

// A zero-terminated text ends at its first zero byte.
std::string_view UpToTerminator(std::string_view text) {
  // find returns npos, the largest size_t, when there is no zero byte; min then keeps the whole
  // text.
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

// Reads a position past the end as 0, so a shorter text sorts before a longer one that starts with
// it. Only a-z are folded; bytes above 127 keep their value and, being unsigned, sort after ASCII.
uint8_t ByteAt(std::string_view text, size_t index, bool upper_case) {
  const uint8_t c = index < text.size() ? static_cast<uint8_t>(text[index]) : 0;
  return upper_case && c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

int CompareTextBytes(std::string_view a, std::string_view b, size_t length, bool ignore_case) {
  // A length of 0 means the whole texts. Otherwise exactly that many positions count: with length
  // 3, "abcd" and "abcx" are equal.
  const size_t positions = length != 0 ? length : std::max(a.size(), b.size());
  for (size_t i = 0; i < positions; ++i) {
    const uint8_t in_a = ByteAt(a, i, ignore_case);
    const uint8_t in_b = ByteAt(b, i, ignore_case);
    if (in_a != in_b) return in_a < in_b ? -1 : 1;
  }
  return 0;
}

int CompareTextCollated(uint32_t locale, std::string_view a, std::string_view b, size_t length,
                        bool ignore_case) {
  if (length != 0) {
    a = a.substr(0, std::min(length, a.size()));
    b = b.substr(0, std::min(length, b.size()));
  }
  const int order = platform::os::CompareStringLocale(locale, ignore_case, a, b);
  // The system answers 1, 2 or 3, and 0 only for a locale it does not know;
  // that must not pass for an order.
  if (order == 0) RaiseEngineError(kErrLanguageDriverMissing, "", "", "", "");
  // Maps 1, 2 and 3 to -1, 0 and 1, the same convention CompareTextBytes uses.
  return order - 2;
}

// Parses in 64 bits and checks the range afterwards, so one routine serves all the integer types:
// "40000" parses, but fails the 16-bit signed maximum of 32767.
bool IsIntegerTextInRange(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  return platform::TryStrToInt64(text, value) && value >= min && value <= max;
}

// Whether the text converts with the given platform conversion.
template <typename T, bool (*TryConvert)(std::string_view, T&)>
bool ConvertsAs(std::string_view text) {
  // The converted value is thrown away; only the success of the conversion matters.
  T value{};
  return TryConvert(text, value);
}

constexpr auto IsDateText = ConvertsAs<platform::TDateTime, platform::TryStrToDate>;
constexpr auto IsTimeText = ConvertsAs<platform::TDateTime, platform::TryStrToTime>;
constexpr auto IsDateTimeText = ConvertsAs<platform::TDateTime, platform::TryStrToDateTime>;

// Only text is raised to upper case, so word must be given in upper case or it never matches.
bool IsWord(std::string_view text, std::string_view word) {
  return platform::UpperCase(text) == word;
}

int ClampScaledDecimals(int decimals) { return std::clamp(decimals, 0, kMaxScaledDecimals); }

// Indexed by kMaxScaledDecimals minus the clamped decimals, so it needs an entry for each index
// from 0 to that limit.
constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int CompareTextLocale(uint16_t language_id, uint16_t sort_id, std::string_view a,
                      std::string_view b, size_t length, bool ignore_case) {
  a = UpToTerminator(a);
  b = UpToTerminator(b);
  // Language 0 selects the bytewise order, which needs no locale and so cannot fail for an unknown
  // one.
  if (language_id != 0) {
    return CompareTextCollated(MakeLocaleId(language_id, sort_id), a, b, length, ignore_case);
  }
  return CompareTextBytes(a, b, length, ignore_case);
}

bool StrToBool(std::string_view text) { return platform::StrToBool(text); }

bool IsValidValueText(std::string_view text, uint8_t field_type) {
  // An empty text is accepted for every field type, before any conversion is tried.
  if (text.empty()) return true;
  switch (field_type) {
    case eftDate:
      return IsWord(text, "DATE") || IsDateText(text);
    case eftBoolean:
      return ConvertsAs<bool, platform::TryStrToBool>(text);
    case eftSmallInt:
      return IsIntegerTextInRange(text, std::numeric_limits<int16_t>::min(),
                                  std::numeric_limits<int16_t>::max());
    case eftInteger:
      return IsIntegerTextInRange(text, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
    case eftFloat:
      return ConvertsAs<double, platform::TryStrToFloat>(text);
    case eftBCD:
      return ConvertsAs<platform::Currency, platform::TryStrToCurr>(text);
    case eftTime:
      return IsWord(text, "TIME") || IsTimeText(text);
    case eftTimeStamp:
      // Besides a full timestamp, a date or a time alone is enough here, as are the three words in
      // any letter case.
      return IsWord(text, "NOW") || IsWord(text, "DATE") || IsWord(text, "TIME") ||
             IsDateText(text) || IsDateTimeText(text) || IsTimeText(text);
    case eftWord:
      return IsIntegerTextInRange(text, 0, std::numeric_limits<uint16_t>::max());
    default:
      // Field types without a case of their own accept any text.
      return true;
  }
}

platform::Currency RoundCurrency(platform::Currency value, int decimals) {
  if (value.raw == 0) return value;
  // A currency value counts ten-thousandths, so rounding to `decimals`
  // decimals rounds the raw count to a multiple of 10^(4 - decimals).
  const int64_t step = kPowersOfTen[kMaxScaledDecimals - ClampScaledDecimals(decimals)];
  // Division truncates toward zero and the remainder takes the sign of the value, hence one test
  // for each sign below.
  int64_t units = value.raw / step;
  const int64_t remainder = value.raw % step;
  // Halves round away from zero. With 2 decimals the step is 100: raw 12345 leaves 45, less than
  // 55, and gives 12300; raw 12350 leaves 50 and gives 12400; raw -12350 gives -12400.
  if (remainder >= step - remainder) ++units;
  if (-remainder >= step + remainder) --units;
  int64_t raw = 0;
  // Rounding up can leave the 64-bit range: the largest raw value, 9223372036854775807, rounded to
  // 0 decimals would become 9223372036854780000.
  if (__builtin_mul_overflow(units, step, &raw)) {
    throw platform::EConvertError("'" + platform::CurrToStr(value) +
                                  "' is not a valid currency value");
  }
  return platform::Currency::FromRaw(raw);
}

// Writes the rounded amount without its separator and appends the scale: 1.2345 with 2 decimals
// becomes "1.23", then "123", then 1232.
int64_t CurrencyToScaled(int decimals, platform::Currency value) {
  const int scale = ClampScaledDecimals(decimals);
  // The mask writes an optional "-", the integer digits and, for a scale
  // above 0, the decimal separator and exactly `scale` digits.
  const std::string text = platform::FormatCurr(CurrencyMask(scale), RoundCurrency(value, scale));
  size_t i = 0;
  std::string scaled;
  if (i < text.size() && text[i] == '-') scaled += text[i++];
  while (i < text.size() && IsDigit(text[i])) scaled += text[i++];
  std::string fraction;
  if (i < text.size()) {
    // Starts one character further on, which skips the separator whatever character it is.
    for (++i; i < text.size() && IsDigit(text[i]); ++i) fraction += text[i];
  }
  // Brings the fraction to exactly scale digits, because the reverse conversion finds the decimal
  // point by counting from the end.
  fraction.resize(static_cast<size_t>(scale), '0');
  scaled += fraction;
  scaled += static_cast<char>('0' + scale);
  return platform::StrToInt64(scaled);
}

platform::Currency ScaledToCurrency(int64_t scaled) {
  // Works on the text so that the sign can be split off without negating the number, which would
  // overflow for the smallest 64-bit value.
  std::string digits = platform::IntToStr(scaled);
  const bool negative = digits.front() == '-';
  if (negative) digits.erase(0, 1);
  // The last digit is the scale and the rest is the amount: 1232 splits into "123" and 2, giving
  // 1.23.
  const size_t scale = static_cast<size_t>(digits.back() - '0');
  digits.pop_back();
  // At least one digit before the decimals: 0 reads "0", 72 with scale 2 "0.07".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) {
    digits.insert(digits.size() - scale, 1, platform::ProcessFormatSettings().decimal_separator);
  }
  // The sign goes back last, so the padding and the separator position count digits only: -72
  // becomes "7", "0.07" and then "-0.07".
  if (negative) digits.insert(0, 1, '-');
  return platform::StrToCurr(digits);
}

std::string CurrencyMask(int decimals) {
  const int scale = ClampScaledDecimals(decimals);
  // The closing 0 forces a digit before the separator, so amounts below one keep their "0". With 2
  // decimals the mask ends in "0.00".
  std::string mask = "##############0";
  if (scale > 0) {
    mask += '.';
    mask.append(static_cast<size_t>(scale), '0');
  }
  return mask;
}

}  // namespace torvik
