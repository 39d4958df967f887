/*
 * Converts between calendar fields, day numbers, milliseconds and floating date-times, with the
 * day number as the meeting point. Encoding checks the fields, builds a day number and turns that
 * into a TDateTime; decoding goes the other way. The Try functions return false and leave their
 * outputs untouched on bad input, while the wrappers around them raise EConvertError. Date, Time
 * and Now share one reader of the system clock.
 */
#include "platform/rtl/datetime.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

// Days of the year that precede each month, with row 1 for leap years. The thirteenth entry is the
// length of the year, so December's length is also a plain difference of neighbours.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kDaysPerYear = 365;

// C++ division truncates toward zero, but days before the epoch must round down: -1 divided by 7
// gives -1 here, and FloorModulo then gives 6.
int64_t FloorDivide(int64_t a, int64_t b) {
  const int64_t quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

int64_t FloorModulo(int64_t a, int64_t b) { return a - FloorDivide(a, b) * b; }

// The local calendar day and time of day of the system clock.
void LocalClock(int32_t& day_number, int32_t& milliseconds) {
  timespec now{};
  // Day and time come from a single reading, so Now cannot pair one day with a time taken after
  // midnight.
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day_number);
  // A leap second reads as the last second of its minute.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                static_cast<int>(now.tv_nsec / 1000000), milliseconds);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  // A bad month yields 0 instead of reading outside the table.
  if (month < 1 || month > 12) return 0;
  const int leap = IsLeapYear(year) ? 1 : 0;
  return kDaysBeforeMonth[leap][month] - kDaysBeforeMonth[leap][month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  const int past_years = year - 1;
  // Counts the days of the finished years with their leap days, then those of this year. For 1
  // March 2000 that is 729635 + 499 - 19 + 4 + 60 + 1 = 730180.
  day_number = past_years * 365 + past_years / 4 - past_years / 100 + past_years / 400 +
               kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day;
  return true;
}

void DecodeDayNumber(int32_t day_number, int& year, int& month, int& day) {
  // Any day number decodes on the proleptic calendar, those before day 1
  // into years 0 and below.
  int64_t days = static_cast<int64_t>(day_number) - 1;  // since 1 January 0001
  const int64_t cycles400 = FloorDivide(days, kDaysPer400Years);
  days -= cycles400 * kDaysPer400Years;
  // The cap keeps the last day of a 400-year cycle in its fourth century. For 31 December 400,
  // days is 146096, which divided by 36524 gives 4; a fifth century does not exist. The cap on
  // years below does the same for the last day of a leap year.
  const int64_t cycles100 = std::min<int64_t>(days / kDaysPer100Years, 3);
  days -= cycles100 * kDaysPer100Years;
  const int64_t cycles4 = days / kDaysPer4Years;
  days -= cycles4 * kDaysPer4Years;
  const int64_t years = std::min<int64_t>(days / kDaysPerYear, 3);
  days -= years * kDaysPerYear;
  year = static_cast<int>(cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years + 1);
  const int* before = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  // before[month] is the number of days up to the end of that month. The search stops by December,
  // because days is less than the length of the year.
  month = 1;
  while (days >= before[month]) ++month;
  day = static_cast<int>(days - before[month - 1]) + 1;
}

// Day 693594, 30 December 1899, leaves 6 modulo 7 and so gives 7, Saturday.
int DayOfWeek(int32_t day_number) {
  // Day 1, 1 January 0001, was a Monday.
  return static_cast<int>(FloorModulo(day_number, 7)) + 1;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, int32_t& milliseconds) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

void DecodeTime(int32_t milliseconds, int& hour, int& minute, int& second, int& millisecond) {
  // Taken modulo a day, so that every input gives a time of day.
  const int32_t time = static_cast<int32_t>(FloorModulo(milliseconds, kMillisecondsPerDay));
  hour = time / 3600000;
  minute = time / 60000 % 60;
  second = time / 1000 % 60;
  millisecond = time % 1000;
}

TDateTime DayNumberToDateTime(int32_t day_number, int32_t milliseconds) {
  // Before 30 December 1899 the value is negative, yet its fraction still
  // counts forward from midnight: -1.25 is 29 December 1899, 6:00.
  const double days = static_cast<double>(static_cast<int64_t>(day_number) - kDateDelta);
  const double fraction = static_cast<double>(milliseconds) / kMillisecondsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

bool TryDateTimeToDayNumber(TDateTime value, int32_t& day_number, int32_t& milliseconds) {
  if (!std::isfinite(value)) return false;
  // Truncating toward zero and taking the size of the fraction undoes DayNumberToDateTime: -1.25
  // splits into day -1 and 0.25, which is 6:00. Both -0.25 and 0.25 mean 6:00 on 30 December 1899.
  const double whole = std::trunc(value);
  const double day = whole + kDateDelta;
  // One day of margin for a time that rounds up to the next midnight.
  constexpr double kDayLimit = 2147483646.0;
  if (day < -kDayLimit || day > kDayLimit) return false;
  int64_t time = std::llround(std::fabs(value - whole) * kMillisecondsPerDay);
  int64_t days = static_cast<int64_t>(day);
  // A time within half a millisecond of midnight rounds to a full day, which must carry into the
  // day number to keep milliseconds below 86400000.
  if (time >= kMillisecondsPerDay) {
    time = 0;
    ++days;
  }
  day_number = static_cast<int32_t>(days);
  milliseconds = static_cast<int32_t>(time);
  return true;
}

void DateTimeToDayNumber(TDateTime value, int32_t& day_number, int32_t& milliseconds) {
  if (!TryDateTimeToDayNumber(value, day_number, milliseconds)) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid date and time");
  }
}

TDateTime EncodeDate(int year, int month, int day) {
  int32_t day_number = 0;
  if (!TryEncodeDayNumber(year, month, day, day_number)) {
    throw EConvertError(Format("Invalid date: year %d, month %d, day %d", year, month, day));
  }
  return DayNumberToDateTime(day_number);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  int32_t milliseconds = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, milliseconds)) {
    throw EConvertError(Format("Invalid time: hour %d, minute %d, second %d, millisecond %d", hour,
                               minute, second, millisecond));
  }
  // With kDateDelta as the day the whole part is zero, so 6:00 gives 0.25.
  return DayNumberToDateTime(kDateDelta, milliseconds);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  DateTimeToDayNumber(value, day_number, milliseconds);
  DecodeDayNumber(day_number, year, month, day);
}

TDateTime Date() {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  LocalClock(day_number, milliseconds);
  return DayNumberToDateTime(day_number);
}

TDateTime Time() {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  LocalClock(day_number, milliseconds);
  return DayNumberToDateTime(kDateDelta, milliseconds);
}

TDateTime Now() {
  int32_t day_number = 0;
  int32_t milliseconds = 0;
  LocalClock(day_number, milliseconds);
  return DayNumberToDateTime(day_number, milliseconds);
}

}  // namespace platform
