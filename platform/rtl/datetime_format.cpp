// Writing dates and times as texts by a picture and the process-wide format settings.
#include <cctype>
#include <string>

#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

namespace platform {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The casts are needed because toupper is undefined for negative char values, which bytes
    // above 127 can be.
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string Padded(int value, size_t width) {
  std::string text = std::to_string(value);
  // Pads on the left only; a text already wider than the field is kept whole.
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// A picture names a 12-hour clock when it holds AMPM or AM/PM outside quotes.
bool UsesTwelveHourClock(std::string_view format) {
  // Holds the open quote character, so the other kind of quote inside a literal is plain text and
  // does not end it.
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (StartsWithNoCase(format.substr(i), "AMPM") ||
               StartsWithNoCase(format.substr(i), "AM/PM")) {
      return true;
    }
  }
  return false;
}

// One date-time value, decoded once and written by any picture.
class DateTimeFormatter {
 public:
  // DateTimeToDayNumber raises EConvertError for a value it cannot split, so no formatter exists
  // with undecoded fields.
  DateTimeFormatter(TDateTime value, const FormatSettings& settings) : settings_(settings) {
    int32_t day_number = 0;
    int32_t milliseconds = 0;
    DateTimeToDayNumber(value, day_number, milliseconds);
    DecodeDayNumber(day_number, year_, month_, day_);
    day_of_week_ = DayOfWeek(day_number);
    DecodeTime(milliseconds, hour_, minute_, second_, millisecond_);
  }

  std::string Format(std::string_view format) const {
    // The whole picture is scanned beforehand, because in "h:nn AMPM" the hour is written before
    // the marker is reached.
    const bool twelve_hour = UsesTwelveHourClock(format);
    std::string out;
    bool after_hour = false;  // an 'm' right after an hour means minutes
    size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      const std::string_view rest = format.substr(i);
      if (c == '\'' || c == '"') {
        const size_t end = format.find(c, i + 1);
        // A literal without a closing quote runs to the end of the picture.
        const size_t stop = end == std::string_view::npos ? format.size() : end;
        out += format.substr(i + 1, stop - i - 1);
        i = stop == format.size() ? stop : stop + 1;
        continue;
      }
      // Both markers must be tried before the single letters, or their M would be written as a
      // month.
      if (StartsWithNoCase(rest, "AMPM")) {
        out += hour_ < 12 ? settings_.time_am_string : settings_.time_pm_string;
        i += 4;
        continue;
      }
      if (StartsWithNoCase(rest, "AM/PM")) {
        // Takes the letters from the picture itself, so "am/pm" gives "am" or "pm" in lower case,
        // whereas AMPM uses the strings from the settings.
        out += hour_ < 12 ? rest.substr(0, 2) : rest.substr(3, 2);
        i += 5;
        continue;
      }
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t count = 1;
      // Counts a run of the same letter regardless of case, so "Mm" is one two-letter field.
      while (i + count < format.size() &&
             std::tolower(static_cast<unsigned char>(format[i + count])) == letter) {
        ++count;
      }
      switch (letter) {
        case 'd':
          out += DayText(count);
          after_hour = false;
          break;
        case 'm':
          // Separators, literals and other plain characters leave after_hour set, so "mm" in
          // "hh:mm" is the minute. In "dd.MM.yyyy" no hour precedes it and it is the month.
          out += after_hour ? NumberText(minute_, count) : MonthText(count);
          after_hour = false;
          break;
        case 'n':
          out += NumberText(minute_, count);
          after_hour = false;
          break;
        case 'y':
          // For 2024, one or two letters give "24" and three or more give "2024".
          out += count <= 2 ? Padded(year_ % 100, 2) : Padded(year_, 4);
          after_hour = false;
          break;
        case 'h':
          // Maps 0 to 12, 12 to 12 and 13 to 1; a plain remainder by 12 would show midnight and
          // noon as 0.
          out += NumberText(twelve_hour ? (hour_ + 11) % 12 + 1 : hour_, count);
          after_hour = true;
          break;
        case 's':
          out += NumberText(second_, count);
          after_hour = false;
          break;
        case 'z':
          out += count >= 3 ? Padded(millisecond_, 3) : std::to_string(millisecond_);
          after_hour = false;
          break;
        case '/':
          out.append(count, settings_.date_separator);
          break;
        case ':':
          out.append(count, settings_.time_separator);
          break;
        default:
          // Copied from the picture and not from the lowered letter, so unknown letters keep their
          // case.
          out.append(format.substr(i, count));
          break;
      }
      i += count;
    }
    return out;
  }

 private:
  // d, dd: the day; ddd, dddd: the short or long day name.
  std::string DayText(size_t count) const {
    if (count <= 2) return NumberText(day_, count);
    const auto& names = count == 3 ? settings_.short_day_names : settings_.long_day_names;
    // The day of week runs from 1, Sunday, to 7, while the name table starts at index 0.
    return names[day_of_week_ - 1];
  }

  // M, MM: the month; MMM, MMMM: the short or long month name.
  std::string MonthText(size_t count) const {
    if (count <= 2) return NumberText(month_, count);
    const auto& names = count == 3 ? settings_.short_month_names : settings_.long_month_names;
    return names[month_ - 1];
  }

  // One letter: no leading zero; two or more: two digits.
  static std::string NumberText(int value, size_t count) {
    return count == 1 ? std::to_string(value) : Padded(value, 2);
  }

  // Held by reference, so the settings must outlive the formatter; FormatDateTime uses it only as
  // a temporary within one call.
  const FormatSettings& settings_;
  int year_ = 0;
  int month_ = 0;
  int day_ = 0;
  int day_of_week_ = 0;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
  int millisecond_ = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  // Pictures are formatted with the settings in force at the time of the call.
  return DateTimeFormatter(value, ProcessFormatSettings()).Format(format);
}

std::string DateToStr(TDateTime value) {
  return FormatDateTime(ProcessFormatSettings().short_date_format, value);
}

std::string TimeToStr(TDateTime value) {
  return FormatDateTime(ProcessFormatSettings().long_time_format, value);
}

std::string DateTimeToStr(TDateTime value) {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  // Decoded here only to see whether the time, once rounded to milliseconds, is midnight. A value
  // just short of midnight rounds to the next day; DateToStr decodes it the same way, so that next
  // day is written without a time.
  DateTimeToDayNumber(value, day_number, milliseconds);
  std::string text = DateToStr(value);
  if (milliseconds != 0) {
    text += ' ';
    text += TimeToStr(value);
  }
  return text;
}

}  // namespace platform
