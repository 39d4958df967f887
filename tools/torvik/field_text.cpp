/*
 * Converts between the stored bytes of a field and its text, with the field's type code choosing
 * the form. Format and Parse handle values of data-size bytes, FormatBlob and ParseBlob the
 * contents of BLOB fields. Beneath them, the parsing helpers for dates, times and numbers mostly
 * give an empty optional for a bad text, and the caller turns it into a ValueTextError that names
 * the expected form. Stored values are checked as well, since a table can hold bytes that have no
 * text.
 */
#include "tools/torvik/field_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "tools/torvik/base64.h"

namespace tools {
namespace {

using torvik::TFieldDescriptor;

// Being noreturn, it lets callers use an optional straight after the test, and lets ParseBcd and
// ParseBoolean end without a return.
[[noreturn]] void Reject(std::string_view text, std::string_view what) {
  throw ValueTextError("'" + std::string(text) + "' is not " + std::string(what));
}

// The whole text must be consumed: "12a", " 12" and "+12" give nothing, nor does a number beyond
// Integer. For an unsigned type a minus sign is refused too.
template <typename Integer>
std::optional<Integer> ParseInteger(std::string_view text) {
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A fixed count of decimal digits, as in the parts of an ISO 8601 text.
std::optional<int> ParseDigits(std::string_view text, size_t count) {
  if (text.size() != count) return std::nullopt;
  // ParseInteger alone would take "-1" as two characters of a number, so signs are kept out here.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return ParseInteger<int>(text);
}

std::string TwoDigits(int value) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// Dates: YYYY-MM-DD, year 0001 to 9999.
std::string FormatDate(int32_t day_number) {
  // The number comes from the table and may be anything, so it is checked before it is decoded;
  // the year is checked after, because the form has room for four digits.
  if (day_number < 1) throw ValueTextError("day number " + std::to_string(day_number));
  int year = 0, month = 0, day = 0;
  platform::DecodeDayNumber(day_number, year, month, day);
  if (year > 9999) throw ValueTextError("day number " + std::to_string(day_number));
  // Room for three whole ints, which is what the compiler checks against.
  char buffer[3 * 12];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::optional<int32_t> ParseDate(std::string_view text) {
  // The length is tested first, so that the characters at 4 and 7 exist. Whether the three numbers
  // make a real day is left to TryEncodeDayNumber.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = ParseDigits(text.substr(0, 4), 4);
  const auto month = ParseDigits(text.substr(5, 2), 2);
  const auto day = ParseDigits(text.substr(8, 2), 2);
  int32_t day_number = 0;
  if (!year || !month || !day || !platform::TryEncodeDayNumber(*year, *month, *day, day_number)) {
    return std::nullopt;
  }
  return day_number;
}

// Times: HH:MM:SS, with ".mmm" when the milliseconds are not 0.
std::string FormatTime(int32_t milliseconds) {
  // A day has 86 400 000 ms, so the largest time is 86 399 999, written 23:59:59.999.
  if (milliseconds < 0 || milliseconds >= platform::kMillisecondsPerDay) {
    throw ValueTextError("time of " + std::to_string(milliseconds) + " ms");
  }
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  platform::DecodeTime(milliseconds, hour, minute, second, millisecond);
  std::string text = TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
  if (millisecond != 0) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, ".%03d", millisecond);
    text += buffer;
  }
  return text;
}

std::optional<int32_t> ParseTime(std::string_view text) {
  // Eight characters are HH:MM:SS and twelve add .mmm. Shorter fractions are refused:
  // "13:05:00.25" has eleven.
  if (text.size() != 8 && text.size() != 12) return std::nullopt;
  if (text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto hour = ParseDigits(text.substr(0, 2), 2);
  const auto minute = ParseDigits(text.substr(3, 2), 2);
  const auto second = ParseDigits(text.substr(6, 2), 2);
  // Starts as 0, so that the short form passes the test below; in the long form bad digits make it
  // empty and the text is refused.
  std::optional<int> millisecond = 0;
  if (text.size() == 12) {
    if (text[8] != '.') return std::nullopt;
    millisecond = ParseDigits(text.substr(9, 3), 3);
  }
  int32_t milliseconds = 0;
  if (!hour || !minute || !second || !millisecond ||
      !platform::TryEncodeTime(*hour, *minute, *second, *millisecond, milliseconds)) {
    return std::nullopt;
  }
  return milliseconds;
}

// Time stamps: (day number) * 86 400 000 + milliseconds, as a double.
std::string FormatTimeStamp(double stamp) {
  // The last stamp whose day number fits 32 bits. The bound also keeps the cast to int64_t below
  // within range.
  constexpr double kLargest = 2'147'483'647.0 * platform::kMillisecondsPerDay;
  // NaN and infinities must go before the cast, and a fraction of a millisecond would be lost
  // without notice. Stamps under 86 400 000 pass here but give day 0, which FormatDate refuses.
  if (!std::isfinite(stamp) || stamp < 0 || stamp > kLargest || stamp != std::floor(stamp)) {
    throw ValueTextError("time stamp " + std::to_string(stamp));
  }
  const auto total = static_cast<int64_t>(stamp);
  const auto day_number = static_cast<int32_t>(total / platform::kMillisecondsPerDay);
  const auto milliseconds = static_cast<int32_t>(total % platform::kMillisecondsPerDay);
  return FormatDate(day_number) + "T" + FormatTime(milliseconds);
}

std::optional<double> ParseTimeStamp(std::string_view text) {
  // Eleven characters are the least with which text[10] exists; ParseTime then refuses an empty
  // rest. A space is accepted as separator, though FormatTimeStamp writes T.
  if (text.size() < 11 || (text[10] != 'T' && text[10] != ' ')) return std::nullopt;
  const auto day_number = ParseDate(text.substr(0, 10));
  const auto milliseconds = ParseTime(text.substr(11));
  if (!day_number || !milliseconds) return std::nullopt;
  // Multiplied as double because the product does not fit 32 bits. It stays exact: the last day of
  // year 9999 gives about 3.2e14, well below 2^53.
  return static_cast<double>(*day_number) * platform::kMillisecondsPerDay + *milliseconds;
}

// Floats: the shortest text that reads back as the same double; money in
// fixed notation ("-0.0001", not "-1e-04"), as amounts are written.
std::string FormatFloat(const TFieldDescriptor& field, double value) {
  // The shortest fixed text of a double has at most 309 digits before the
  // point or 327 characters after it.
  char buffer[512];
  // Without a format argument to_chars picks the shorter of fixed and scientific notation. It
  // writes no ending zero, so the string is built from the end pointer.
  const auto result =
      field.subtype_code == torvik::estMoney && std::isfinite(value)
          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A number, not NaN: it has no place in the order of a field's values.
std::optional<double> ParseFloat(std::string_view text) {
  double value = 0;
  // from_chars reads a point whatever the locale. A number beyond the range of a double, such as
  // 1e400, is an error, while "inf" is read as a value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || std::isnan(value)) {
    return std::nullopt;
  }
  return value;
}

// Currency values with exactly the given decimals (0 to 4).
std::string FormatDecimal(platform::Currency value, int decimals) {
  const bool negative = value.raw < 0;
  // Unsigned, so that the most negative value has a magnitude too.
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / platform::kCurrencyScale);
  if (decimals > 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04u",
                  static_cast<unsigned>(magnitude % platform::kCurrencyScale));
    text += '.';
    // The fraction is cut, not rounded. A raw value of -1234500 with 2 decimals has the magnitude
    // 1234500, whole part 123 and fraction "4500", and so gives -123.45.
    text.append(fraction, static_cast<size_t>(decimals));
  }
  return text;
}

// "-123.45": at most `decimals` digits after the point, read exactly.
// Nothing for another text, with too_large set for such a number beyond the
// currency range.
std::optional<platform::Currency> ParseDecimal(std::string_view text, int decimals,
                                               bool& too_large) {
  too_large = false;
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const size_t point = text.find('.');
  // Without a point, substr gets npos as its length and takes the whole text.
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The digit test is true for an empty part, so empty parts are refused apart: ".5", "5." and a
  // lone "-" are no numbers here.
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty()) ||
      fraction.size() > static_cast<size_t>(decimals)) {
    return std::nullopt;
  }
  // Only digits are left at this point, so a failure can only mean overflow, and it is reported as
  // too large rather than as a bad text.
  const auto units = ParseInteger<uint64_t>(whole);
  uint64_t fraction_raw = 0;
  // Pads the fraction to four digits: "45" becomes 4500, and "123.45" ends as 123 * 10 000 + 4500
  // = 1234500.
  for (size_t i = 0; i < 4; ++i) {
    fraction_raw = fraction_raw * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  constexpr uint64_t kLargest = uint64_t{std::numeric_limits<int64_t>::max()};
  // The limit is divided instead of multiplying the units, so the test itself cannot overflow. The
  // same limit holds for both signs, which keeps the negation below within int64_t.
  if (!units || *units > (kLargest - fraction_raw) / platform::kCurrencyScale) {
    too_large = true;
    return std::nullopt;
  }
  const auto raw = static_cast<int64_t>(*units * platform::kCurrencyScale + fraction_raw);
  return platform::Currency::FromRaw(negative ? -raw : raw);
}

std::string FormatBcd(const TFieldDescriptor& field, int64_t scaled) {
  // The platform's error becomes a ValueTextError, so that callers have one error type to handle
  // for a value without text.
  try {
    return FormatDecimal(torvik::ScaledToCurrency(scaled), field.declared_decimals);
  } catch (const platform::Exception&) {
    throw ValueTextError("decimal " + std::to_string(scaled));
  }
}

int64_t ParseBcd(const TFieldDescriptor& field, std::string_view text) {
  const int decimals = std::min<int>(field.declared_decimals, torvik::kMaxScaledDecimals);
  bool too_large = false;
  const auto value = ParseDecimal(text, decimals, too_large);
  try {
    // The number may fit a currency and still not the scaled form; that failure joins the
    // too-large case.
    if (value) return torvik::CurrencyToScaled(decimals, *value);
  } catch (const platform::Exception&) {
    too_large = true;
  }
  if (too_large) throw ValueTextError("'" + std::string(text) + "' is too large for the field");
  // Left for texts that are no decimal number, or have more decimals than the field: "1.234" in a
  // field with 2.
  Reject(text, "a decimal number with at most " + std::to_string(decimals) + " decimals");
}

// An integer of the stored type, range-checked.
template <typename Integer>
Integer ParseRanged(std::string_view text) {
  // Integer is the stored type itself, so the overflow check of from_chars is the range check:
  // 40000 for int16_t is refused with the bounds -32768 to 32767.
  const auto value = ParseInteger<Integer>(text);
  if (!value) {
    Reject(text, "an integer from " + std::to_string(std::numeric_limits<Integer>::min()) + " to " +
                     std::to_string(std::numeric_limits<Integer>::max()));
  }
  return *value;
}

bool ParseBoolean(std::string_view text) {
  try {
    return torvik::StrToBool(text);
  } catch (const platform::Exception&) {
    Reject(text, "true or false");
  }
}

std::vector<uint8_t> ParseBase64(std::string_view text, size_t limit) {
  auto bytes = DecodeBase64(text);
  if (!bytes) Reject(text, "base64");
  // For byte fields the limit is the field's data size, and Parse relies on it when it copies the
  // bytes into its buffer.
  if (bytes->size() > limit) {
    throw ValueTextError("more than " + std::to_string(limit) + " bytes");
  }
  return *bytes;
}

}  // namespace

bool IsTextBlob(const TFieldDescriptor& field) {
  return field.type_code == torvik::eftBlob &&
         (field.subtype_code == torvik::estMemo || field.subtype_code == torvik::estFormattedMemo);
}

std::string FieldText::Format(const TFieldDescriptor& field, std::span<const uint8_t> value) const {
  using namespace torvik;
  switch (field.type_code) {
    case eftString: {
      const std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
      // The text ends at the first zero byte. A value without one is taken whole, since find then
      // gives npos.
      return table_text_.Decode(bytes.substr(0, bytes.find('\0')));
    }
    case eftDate:
      return FormatDate(ReadI32(value, 0));
    case eftTime:
      return FormatTime(ReadI32(value, 0));
    case eftTimeStamp:
      return FormatTimeStamp(ReadDouble(value, 0));
    case eftBoolean:
      return ReadU16(value, 0) != 0 ? "true" : "false";
    case eftSmallInt:
      return std::to_string(ReadI16(value, 0));
    case eftInteger:
      return std::to_string(ReadI32(value, 0));
    case eftWord:
      return std::to_string(ReadU16(value, 0));
    case eftLongWord:
      return std::to_string(ReadU32(value, 0));
    case eftFloat:
      return FormatFloat(field, ReadDouble(value, 0));
    case eftBCD:
      return FormatBcd(field, ReadI64(value, 0));
    case eftBlob:
      throw ValueTextError("a BLOB reference has no text");
    default:
      // Types without a case of their own are shown as raw bytes, at most the field's data size
      // even when the caller's span is longer.
      return EncodeBase64(value.first(std::min<size_t>(value.size(), field.data_size)));
  }
}

std::vector<uint8_t> FieldText::Parse(const TFieldDescriptor& field, std::string_view text) const {
  using namespace torvik;
  // Zero-filled to the data size, so whatever a shorter string or byte value leaves over is zero,
  // which is what ends the string for Format.
  std::vector<uint8_t> value(field.data_size);
  switch (field.type_code) {
    case eftString: {
      const auto encoded = table_text_.Encode(text);
      if (!encoded) {
        throw ValueTextError("characters that code page " +
                             std::to_string(table_text_.CodePageNumber()) + " lacks");
      }
      // Format stops at the first zero, so a text with one inside would not come back whole.
      if (encoded->find('\0') != std::string::npos) throw ValueTextError("a zero character");
      // Measured after encoding, as the field's size counts bytes of the table's code page: ten
      // Cyrillic letters are 20 bytes in UTF-8 but 10 in windows-1251.
      if (encoded->size() > field.declared_size) {
        throw ValueTextError("longer than " + std::to_string(field.declared_size) + " characters");
      }
      std::copy(encoded->begin(), encoded->end(), value.begin());
      break;
    }
    case eftDate: {
      const auto day_number = ParseDate(text);
      if (!day_number) Reject(text, "a date (YYYY-MM-DD)");
      WriteI32(value, 0, *day_number);
      break;
    }
    case eftTime: {
      const auto milliseconds = ParseTime(text);
      if (!milliseconds) Reject(text, "a time (HH:MM:SS or HH:MM:SS.mmm)");
      WriteI32(value, 0, *milliseconds);
      break;
    }
    case eftTimeStamp: {
      const auto stamp = ParseTimeStamp(text);
      if (!stamp) Reject(text, "a time stamp (YYYY-MM-DDTHH:MM:SS)");
      WriteDouble(value, 0, *stamp);
      break;
    }
    case eftBoolean:
      WriteU16(value, 0, ParseBoolean(text) ? 1 : 0);
      break;
    case eftSmallInt:
      WriteI16(value, 0, ParseRanged<int16_t>(text));
      break;
    case eftInteger:
      WriteI32(value, 0, ParseRanged<int32_t>(text));
      break;
    case eftWord:
      WriteU16(value, 0, ParseRanged<uint16_t>(text));
      break;
    case eftLongWord:
      WriteU32(value, 0, ParseRanged<uint32_t>(text));
      break;
    case eftFloat: {
      const auto number = ParseFloat(text);
      if (!number) Reject(text, "a number");
      WriteDouble(value, 0, *number);
      break;
    }
    case eftBCD:
      WriteI64(value, 0, ParseBcd(field, text));
      break;
    case eftBlob:
      throw ValueTextError("a BLOB reference has no text");
    default: {
      // Fewer bytes than the field holds are accepted and padded with zeros; Format then shows the
      // full length, so the base64 text can come back longer than it was given.
      const std::vector<uint8_t> bytes = ParseBase64(text, value.size());
      std::copy(bytes.begin(), bytes.end(), value.begin());
      break;
    }
  }
  return value;
}

std::string FieldText::FormatBlob(const TFieldDescriptor& field,
                                  std::span<const uint8_t> contents) const {
  if (IsTextBlob(field)) {
    // The contents carry their own length, so nothing is cut at a zero byte, unlike a string
    // field's value.
    return table_text_.Decode(
        std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
  }
  return EncodeBase64(contents);
}

std::vector<uint8_t> FieldText::ParseBlob(const TFieldDescriptor& field,
                                          std::string_view text) const {
  if (!IsTextBlob(field)) return ParseBase64(text, std::numeric_limits<uint32_t>::max());
  // Memos have no declared size to keep to, so the only reason to refuse one is a character the
  // code page lacks.
  const auto encoded = table_text_.Encode(text);
  if (!encoded) {
    throw ValueTextError("characters that code page " +
                         std::to_string(table_text_.CodePageNumber()) + " lacks");
  }
  return std::vector<uint8_t>(encoded->begin(), encoded->end());
}

}  // namespace tools
