/*
 * Moves default, minimum and maximum texts between the tool's form and the table's locale formats
 * by way of the value's bytes. Stored parses the tool's text, writes the bytes in the locale's
 * form and reads that back to compare; Shown goes the other way and falls back to its input. The
 * locale formats are process-wide, so the methods hold a TableFormatSettingsGuard while LocaleText
 * or EngineValue runs, and those helpers depend on their caller for it.
 */
#include "tools/torvik/descriptor_texts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/base/locale_settings.h"
#include "engine/base/value_conversions.h"
#include "engine/data/field_value_texts.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace tools {
namespace {

using torvik::TFieldDescriptor;

// The types whose texts the locale's formats change.
bool HasLocaleForm(const TFieldDescriptor& field) {
  switch (field.type_code) {
    case torvik::eftDate:
    case torvik::eftTime:
    case torvik::eftTimeStamp:
    case torvik::eftFloat:
    case torvik::eftBCD:
      return true;
    default:
      return false;
  }
}

// DATE, TIME and NOW, which the engine reads as the moment of use.
bool IsMomentWord(std::string_view text) {
  const std::string word = platform::UpperCase(platform::Trim(text));
  return word == "DATE" || word == "TIME" || word == "NOW";
}

// 24-hour time with the locale's separators, which every locale reads back.
std::string LocaleTime(int32_t milliseconds) {
  // Day 1 only carries the time into FormatDateTime; the format prints no date. 47 100 250 ms
  // gives 13:05:00 here, and the 250 is added below after the locale's decimal separator.
  std::string text =
      platform::FormatDateTime("hh:nn:ss", platform::DayNumberToDateTime(1, milliseconds));
  if (milliseconds % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%03d", milliseconds % 1000);
    text += platform::ProcessFormatSettings().decimal_separator + std::string(fraction);
  }
  return text;
}

// The value in the process-wide formats, as the engine reads its texts.
std::string LocaleText(const TFieldDescriptor& field, std::span<const uint8_t> value) {
  switch (field.type_code) {
    case torvik::eftDate:
      return platform::DateToStr(platform::DayNumberToDateTime(torvik::ReadI32(value, 0)));
    case torvik::eftTime:
      return LocaleTime(torvik::ReadI32(value, 0));
    case torvik::eftTimeStamp: {
      // A whole number is needed to split the stamp with / and %: 172 801 000 gives day 2 and 1
      // 000 ms, so the time part reads 00:00:01.
      const auto stamp = static_cast<int64_t>(torvik::ReadDouble(value, 0));
      const auto day_number = static_cast<int32_t>(stamp / platform::kMillisecondsPerDay);
      const auto milliseconds = static_cast<int32_t>(stamp % platform::kMillisecondsPerDay);
      return platform::DateToStr(platform::DayNumberToDateTime(day_number)) + " " +
             LocaleTime(milliseconds);
    }
    case torvik::eftFloat:
      return platform::FloatToStr(torvik::ReadDouble(value, 0));
    // Only eftBCD comes here, because Stored lets through just the types that HasLocaleForm names.
    // A type added there needs its own case here.
    default:
      return platform::CurrToStr(torvik::ScaledToCurrency(torvik::ReadI64(value, 0)));
  }
}

// The value bytes the engine reads from a stored text, in the table's
// formats; the platform's conversion error for a text that does not read.
std::vector<uint8_t> EngineValue(const TFieldDescriptor& field, const std::string& stored) {
  return torvik::DefaultValueBytes(field, stored);
}

}  // namespace

DescriptorTexts::DescriptorTexts(uint16_t language_id, uint16_t sort_id)
    : language_id_(language_id), sort_id_(sort_id), texts_(TextEncoding::Utf8()) {}

std::string DescriptorTexts::Stored(const TFieldDescriptor& field, const std::string& text) const {
  if (!HasLocaleForm(field) || IsMomentWord(text)) return text;
  // A text that is no value of the field, an empty one included, raises ValueTextError here,
  // before the process-wide formats are touched.
  const std::vector<uint8_t> value = texts_.Parse(field, text);
  const torvik::TableFormatSettingsGuard formats(language_id_, sort_id_);
  const std::string stored = LocaleText(field, value);
  // Stays false both when the engine cannot read the text and when it reads another value, so the
  // two cases end in the same error below.
  bool exact = false;
  try {
    exact = EngineValue(field, stored) == value;
  } catch (const platform::Exception&) {
  }
  if (!exact) {
    throw ValueTextError("'" + text + "' has no exact text in the table's formats (\"" + stored +
                         "\")");
  }
  return stored;
}

std::string DescriptorTexts::Shown(const TFieldDescriptor& field, const std::string& stored) const {
  if (!HasLocaleForm(field) || IsMomentWord(stored)) return stored;
  try {
    // Declared outside the inner block so that the guard is gone before Format runs: the table's
    // formats are in force only while the stored text is read.
    std::vector<uint8_t> value;
    {
      const torvik::TableFormatSettingsGuard formats(language_id_, sort_id_);
      value = EngineValue(field, stored);
    }
    return texts_.Format(field, value);
  } catch (const platform::Exception&) {
  } catch (const ValueTextError&) {
  }
  // Reached from both handlers: the text did not read, or it read as a value that Format refuses,
  // such as a day number below 1.
  return stored;
}

bool DescriptorTexts::Above(const TFieldDescriptor& field, const std::string& low,
                            const std::string& high) const {
  if (IsMomentWord(low) || IsMomentWord(high)) return false;
  const torvik::TableFormatSettingsGuard formats(language_id_, sort_id_);
  // Only low becomes bytes; high goes in as text, so the guard must still be held during the
  // comparison. Both must be stored texts, not the tool's form. A low that does not read raises
  // the platform's error, which is not caught here.
  const std::vector<uint8_t> value = EngineValue(field, low);
  return torvik::CompareWithLimit(field, value.data(), high, {language_id_, sort_id_}) > 0;
}

}  // namespace tools
