// Reading dates and times from texts by the process-wide format settings.
#include <string>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// The order of a short date format is that of its first day, month or year letter.
DateOrder DateOrderOf(std::string_view short_date_format) {
  for (char c : short_date_format) {
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::kDayMonthYear;
      case 'm':
      case 'M':
        return DateOrder::kMonthDayYear;
      case 'y':
      case 'Y':
        return DateOrder::kYearMonthDay;
      default:
        break;
    }
  }
  return DateOrder::kMonthDayYear;
}

// Two-digit years fall into the hundred years that begin fifty years before
// the current one.
int WindowedYear(int two_digit_year, int current_year) {
  const int window_start = current_year - 50;
  int year = window_start / 100 * 100 + two_digit_year;
  if (year < window_start) year += 100;
  return year;
}

int CurrentYear() {
  int year = 0;
  int month = 0;
  int day = 0;
  DecodeDate(Date(), year, month, day);
  return year;
}

enum class Meridiem { kNone, kAm, kPm };

// A cursor over one text: numbers, separators, blanks and the AM and PM strings.
class DateTimeScanner {
 public:
  DateTimeScanner(std::string_view text, const FormatSettings& settings)
      : text_(text), settings_(settings) {}

  bool AtEnd() const { return position_ == text_.size(); }

  // Skips blanks; true when there were any.
  bool SkipBlanks() {
    const size_t start = position_;
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
    return position_ > start;
  }

  // Day, month and year in the order of the short date format, or day and
  // month of the current year.
  bool ScanDate(int32_t& day_number) {
    SkipBlanks();
    const char separator = settings_.date_separator;
    int numbers[3] = {0, 0, 0};
    int digit_counts[3] = {0, 0, 0};
    int count = 0;
    for (; count < 3; ++count) {
      if (count > 0 && !ScanChar(separator)) break;
      if (!ScanNumber(4, numbers[count], digit_counts[count])) return false;
    }
    if (count < 2) return false;

    const DateOrder order = DateOrderOf(settings_.short_date_format);
    int year = 0;
    int year_digits = 4;
    int month = 0;
    int day = 0;
    if (count == 2) {
      year = CurrentYear();
      month = order == DateOrder::kDayMonthYear ? numbers[1] : numbers[0];
      day = order == DateOrder::kDayMonthYear ? numbers[0] : numbers[1];
    } else {
      const int year_index = order == DateOrder::kYearMonthDay ? 0 : 2;
      const int month_index = order == DateOrder::kMonthDayYear ? 0 : 1;
      const int day_index = order == DateOrder::kYearMonthDay ? 2 : 1 - month_index;
      year = numbers[year_index];
      year_digits = digit_counts[year_index];
      month = numbers[month_index];
      day = numbers[day_index];
    }
    if (year_digits <= 2) year = WindowedYear(year, CurrentYear());
    return TryEncodeDayNumber(year, month, day, day_number);
  }

  // Hour, then minutes, seconds and a fraction of the second, each optional
  // after the one before; an AM or PM string before or after the time makes
  // it a 12-hour time, which may then stand without minutes.
  bool ScanTime(int32_t& milliseconds) {
    SkipBlanks();
    Meridiem meridiem = ScanMeridiem();
    if (meridiem != Meridiem::kNone) SkipBlanks();

    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int digits = 0;
    if (!ScanNumber(2, hour, digits)) return false;
    bool has_minutes = false;
    if (ScanChar(settings_.time_separator)) {
      if (!ScanNumber(2, minute, digits)) return false;
      has_minutes = true;
      if (ScanChar(settings_.time_separator)) {
        if (!ScanNumber(2, second, digits)) return false;
        if (ScanChar(settings_.decimal_separator)) {
          if (!ScanNumber(3, millisecond, digits)) return false;
          for (; digits < 3; ++digits) millisecond *= 10;  // ".5" is half a second
        }
      }
    }
    SkipBlanks();
    if (meridiem == Meridiem::kNone) {
      meridiem = ScanMeridiem();
      SkipBlanks();
    }
    if (meridiem != Meridiem::kNone) {
      if (hour < 1 || hour > 12) return false;
      hour = hour % 12 + (meridiem == Meridiem::kPm ? 12 : 0);
    } else if (!has_minutes) {
      return false;
    }
    return TryEncodeTime(hour, minute, second, millisecond, milliseconds);
  }

 private:
  bool ScanChar(char c) {
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  // One to max_digits decimal digits.
  bool ScanNumber(int max_digits, int& value, int& digit_count) {
    value = 0;
    digit_count = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      if (++digit_count > max_digits) return false;
      value = value * 10 + (text_[position_++] - '0');
    }
    return digit_count > 0;
  }

  // The AM or PM string of the settings, or the plain "AM" or "PM", in any
  // letter case; the longest match wins.
  Meridiem ScanMeridiem() {
    const std::string_view rest = text_.substr(position_);
    const std::string candidates[] = {settings_.time_am_string, settings_.time_pm_string, "AM",
                                      "PM"};
    Meridiem found = Meridiem::kNone;
    size_t found_length = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string& candidate = candidates[i];
      if (candidate.empty() || candidate.size() <= found_length || candidate.size() > rest.size()) {
        continue;
      }
      if (AnsiUpperCase(rest.substr(0, candidate.size())) == AnsiUpperCase(candidate)) {
        found = i % 2 == 0 ? Meridiem::kAm : Meridiem::kPm;
        found_length = candidate.size();
      }
    }
    position_ += found_length;
    return found;
  }

  std::string_view text_;
  const FormatSettings& settings_;
  size_t position_ = 0;
};

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value) {
  DateTimeScanner scanner(text, ProcessFormatSettings());
  int32_t day_number = 0;
  if (!scanner.ScanDate(day_number)) return false;
  scanner.SkipBlanks();
  if (!scanner.AtEnd()) return false;
  value = DayNumberToDateTime(day_number);
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  DateTimeScanner scanner(text, ProcessFormatSettings());
  int32_t milliseconds = 0;
  if (!scanner.ScanTime(milliseconds) || !scanner.AtEnd()) return false;
  value = DayNumberToDateTime(kDateDelta, milliseconds);
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  // A date, then after blanks an optional time; or a time alone.
  DateTimeScanner scanner(text, ProcessFormatSettings());
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  if (scanner.ScanDate(day_number)) {
    const bool blanks = scanner.SkipBlanks();
    if (!scanner.AtEnd() && !(blanks && scanner.ScanTime(milliseconds) && scanner.AtEnd())) {
      return false;
    }
    value = DayNumberToDateTime(day_number, milliseconds);
    return true;
  }
  return TryStrToTime(text, value);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDate(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
  }
  return value;
}

TDateTime StrToTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid time");
  }
  return value;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  }
  return value;
}

}  // namespace platform
