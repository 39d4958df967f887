// Dates and times.
//
// Three scales meet here: the day number of the table files (1 January 0001 is
// day 1), milliseconds since midnight, and the platform's floating date-time
// (days since 30 December 1899, the fraction the time of day).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using TDateTime = double;

// Day number of 30 December 1899 on the file scale.
constexpr int32_t kDateDelta = 693594;
constexpr int32_t kMillisecondsPerDay = 86400000;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Year 1..9999; false when the date is not valid.
bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number);
void DecodeDayNumber(int32_t day_number, int& year, int& month, int& day);
// Day of week of a day number: 1 Sunday .. 7 Saturday.
int DayOfWeek(int32_t day_number);

bool TryEncodeTime(int hour, int minute, int second, int millisecond, int32_t& milliseconds);
void DecodeTime(int32_t milliseconds, int& hour, int& minute, int& second, int& millisecond);

TDateTime DayNumberToDateTime(int32_t day_number, int32_t milliseconds = 0);
// Splits a date-time into a day number and milliseconds since midnight (the
// time rounded to the nearest millisecond). False for a value that is not a
// number or whose day falls outside the 32-bit day numbers.
bool TryDateTimeToDayNumber(TDateTime value, int32_t& day_number, int32_t& milliseconds);
// Raises EConvertError "'%s' is not a valid date and time" where the Try form fails.
void DateTimeToDayNumber(TDateTime value, int32_t& day_number, int32_t& milliseconds);

// Raises EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime value, int& year, int& month, int& day);

TDateTime Date();  // today, midnight
TDateTime Time();  // the time of day
TDateTime Now();

// Text conversions driven by the process-wide format settings: the order of
// day, month and year comes from the short date format, the separators from
// the date and time separators; times accept the AM and PM strings. Two-digit
// years fall into the century window around the current year.
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
// Raise EConvertError "'%s' is not a valid date", "'%s' is not a valid time",
// "'%s' is not a valid date and time".
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);

std::string DateToStr(TDateTime value);      // short date format
std::string TimeToStr(TDateTime value);      // long time format
std::string DateTimeToStr(TDateTime value);  // date, then the time when not midnight

// Formats with a picture such as "dd.MM.yyyy hh:nn:ss" or "dddd, MMMM dd, yyyy":
// d, dd, ddd, dddd, M, MM, MMM, MMMM, yy, yyyy, h, hh, n/m, nn/mm, s, ss, z, zzz,
// AMPM, AM/PM, '/', ':', and quoted literals.
std::string FormatDateTime(std::string_view format, TDateTime value);

}  // namespace platform
