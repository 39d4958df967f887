/*
 * Checks the calendar arithmetic, the TDateTime scale and the conversions between text and date or
 * time values. The first tests pin day numbers, weekdays and fractions to literal values; the
 * later ones build their expected values with DayNumber and At, so they lean on what the first
 * ones prove. Tests that need particular formats change them through a local ScopedFormatSettings.
 * The others rely on month-first dates with '/', times with ':' and the designators AM and PM.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scoped_format_settings.h"

namespace platform {
namespace {

// Day 1 is 1 January of year 1, so this is also the count of valid days: 9999 * 365 plus 2424 leap
// days.
constexpr int32_t kLastDay = 3652059;  // 31 December 9999

// An invalid date is recorded as a failure but does not stop the test, so the caller still gets a
// number, 0 unless the encoder wrote another.
int32_t DayNumber(int year, int month, int day) {
  int32_t day_number = 0;
  EXPECT_TRUE(TryEncodeDayNumber(year, month, day, day_number)) << year << "-" << month;
  return day_number;
}

// Day and time are joined by DayNumberToDateTime, not by adding a fraction, because before day 0
// the time of day counts away from zero: 6:00 on 1 January 1800 is -36522.25, not -36521.75.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0) {
  int32_t milliseconds = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, millisecond, milliseconds));
  return DayNumberToDateTime(DayNumber(year, month, day), milliseconds);
}

// Expected values for dates without a year or with a two-digit year depend on the clock, so they
// are computed from this year and not written as literals.
int CurrentYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  return year;
}

// Returns the message of the EConvertError that the function throws. A normal return gives "no
// error", which matches no expected message and so fails the comparison; other exception types
// pass through to the test framework.
template <typename Function>
std::string ConvertErrorOf(Function function) {
  try {
    function();
  } catch (const EConvertError& error) {
    return error.Message();
  }
  return "no error";
}

// Weekdays count from Sunday as 1, so the Monday of day 1 is 2 and Saturday is 7.
TEST(DayNumberTest, KnownDays) {
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayNumber(1899, 12, 30), kDateDelta);
  EXPECT_EQ(DayNumber(1900, 3, 1) - DayNumber(1900, 2, 28), 1);  // 1900 is no leap year
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 29), 1);  // 2000 is one
  EXPECT_EQ(DayNumber(9999, 12, 31), kLastDay);
  EXPECT_EQ(DayOfWeek(1), 2);           // Monday
  EXPECT_EQ(DayOfWeek(kDateDelta), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(DayNumber(2024, 2, 29)), 5);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  // A month that does not exist has no days; the lookup must answer 0 for it.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

// Each row breaks one rule: a year outside 1 to 9999, a month outside 1 to 12, or a day its month
// lacks. 1900 and 2023 both refuse 29 February, the first by the century rule.
TEST(DayNumberTest, RejectsInvalidDates) {
  const int invalid[][3] = {{0, 1, 1},     {10000, 1, 1}, {2023, 0, 1},  {2023, 13, 1},
                            {2023, 1, 0},  {2023, 1, 32}, {1900, 2, 29}, {2023, 2, 29},
                            {2023, 4, 31}, {-1, 1, 1}};
  for (const auto& date : invalid) {
    int32_t day_number = -7;
    EXPECT_FALSE(TryEncodeDayNumber(date[0], date[1], date[2], day_number)) << date[0];
    EXPECT_THROW(EncodeDate(date[0], date[1], date[2]), EConvertError);
  }
}

// Proves the decoder by induction: day 1 is pinned to its date, and each later number must give
// the calendar successor of the date before it.
TEST(DayNumberTest, EveryDayOfTheRangeDecodesToTheNextDate) {
  int year = 0, month = 0, day = 0;
  DecodeDayNumber(1, year, month, day);
  ASSERT_EQ(std::tie(year, month, day), std::make_tuple(1, 1, 1));
  for (int32_t n = 2; n <= kLastDay; ++n) {
    const int previous_year = year, previous_month = month, previous_day = day;
    DecodeDayNumber(n, year, month, day);
    const bool next_in_month =
        year == previous_year && month == previous_month && day == previous_day + 1;
    // A new month may begin only after the last day of the old one, and January only after a
    // December of the year before.
    const bool next_month = day == 1 &&
                            previous_day == DaysInMonth(previous_year, previous_month) &&
                            ((year == previous_year && month == previous_month + 1) ||
                             (year == previous_year + 1 && month == 1 && previous_month == 12));
    // An assertion, so that the walk over more than three million days stops at the first break.
    ASSERT_TRUE(next_in_month || next_month) << n << ": " << year << "-" << month << "-" << day;
  }
  EXPECT_EQ(std::tie(year, month, day), std::make_tuple(9999, 12, 31));
}

// Day 0 must still give the day before 1 January of year 1. For the extremes of int32_t only month
// and day are checked to be in range; the year is left open.
TEST(DayNumberTest, DaysOutsideTheRangeDecodeWithoutFault) {
  int year = 0, month = 0, day = 0;
  DecodeDayNumber(0, year, month, day);
  EXPECT_EQ(std::tie(year, month, day), std::make_tuple(0, 12, 31));
  for (int32_t n : {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max()}) {
    DecodeDayNumber(n, year, month, day);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(day, 1);
    EXPECT_LE(day, DaysInMonth(year, month));
  }
}

TEST(TimeTest, EncodesAndDecodesMilliseconds) {
  int32_t milliseconds = 0;
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, milliseconds));
  EXPECT_EQ(milliseconds, kMillisecondsPerDay - 1);
  int hour, minute, second, millisecond;
  // The argument is 47109007 milliseconds, with a different value in each part so that swapped
  // results would show.
  DecodeTime(13 * 3600000 + 5 * 60000 + 9 * 1000 + 7, hour, minute, second, millisecond);
  EXPECT_EQ(std::tie(hour, minute, second, millisecond), std::make_tuple(13, 5, 9, 7));
  DecodeTime(-1, hour, minute, second, millisecond);  // taken modulo a day
  EXPECT_EQ(std::tie(hour, minute, second, millisecond), std::make_tuple(23, 59, 59, 999));
  // Each row puts one part just past its range; 24:00 is refused too, not read as the end of the
  // day.
  for (const auto& t : {std::array{24, 0, 0, 0}, std::array{0, 60, 0, 0}, std::array{0, 0, 60, 0},
                        std::array{0, 0, 0, 1000}, std::array{-1, 0, 0, 0}}) {
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], milliseconds));
    EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError);
  }
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

// The whole part counts days from kDateDelta and the fraction is the time of day whatever the
// sign. So -1.25 is 6:00 on the day before day 0, and -0.25 is the same moment as 0.25.
TEST(DateTimeScaleTest, NegativeValuesKeepTheTimeOfDayAsFraction) {
  const int32_t six_hours = 6 * 3600000;
  EXPECT_EQ(DayNumberToDateTime(kDateDelta), 0.0);
  EXPECT_EQ(DayNumberToDateTime(kDateDelta + 1, six_hours), 1.25);
  EXPECT_EQ(DayNumberToDateTime(kDateDelta - 1, six_hours), -1.25);
  EXPECT_EQ(EncodeDate(1, 1, 1), 1.0 - kDateDelta);

  int32_t day_number = 0, milliseconds = 0;
  // The last two rows lie about 0.009 milliseconds before midnight and must round into the
  // following day with time 0. For -1.9999999999 that is kDateDelta itself, since the carry goes
  // forward in time and not to -2.
  for (const auto& [value, day, time] :
       {std::tuple{1.25, kDateDelta + 1, six_hours}, std::tuple{-1.25, kDateDelta - 1, six_hours},
        std::tuple{-0.25, kDateDelta, six_hours}, std::tuple{1.0 - kDateDelta, 1, 0},
        std::tuple{2.9999999999, kDateDelta + 3, 0},
        std::tuple{-1.9999999999, kDateDelta - 1 + 1, 0}}) {
    ASSERT_TRUE(TryDateTimeToDayNumber(value, day_number, milliseconds)) << value;
    EXPECT_EQ(day_number, day) << value;
    EXPECT_EQ(milliseconds, time) << value;
  }
  // None of these has a day number within int32_t; -3e9 is finite but below its lowest value.
  for (double invalid : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -3e9}) {
    EXPECT_FALSE(TryDateTimeToDayNumber(invalid, day_number, milliseconds)) << invalid;
  }
  EXPECT_EQ(ConvertErrorOf([] {
              int32_t d, m;
              DateTimeToDayNumber(1e300, d, m);
            }),
            "'1E300' is not a valid date and time");
}

TEST(ClockTest, TodayIsAWholeDayAndNowFallsWithinIt) {
  const TDateTime today = Date();
  const TDateTime now = Now();
  EXPECT_EQ(today, std::floor(today));
  EXPECT_GE(now, today);
  // The slack of 1e-6 days is about 86 milliseconds.
  EXPECT_LT(now, today + 1.0 + 1e-6);  // the clock may pass midnight between the calls
  const TDateTime time = Time();
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  EXPECT_GE(CurrentYear(), 2024);
}

// The two settings that steer the scanning of dates: the format gives the order of the parts, the
// separator must match exactly.
struct DateSettings {
  const char* short_date_format;
  char date_separator;
};

void Install(ScopedFormatSettings& settings, DateSettings date) {
  settings->short_date_format = date.short_date_format;
  settings->date_separator = date.date_separator;
}

TEST(StrToDateTest, FollowsTheShortDateOrderAndSeparator) {
  const DateSettings us{"M/d/yyyy", '/'};
  const DateSettings ru{"dd.MM.yyyy", '.'};
  const DateSettings iso{"yyyy-MM-dd", '-'};
  const int year = CurrentYear();
  struct Case {
    DateSettings settings;
    const char* text;
    TDateTime expected;  // NAN: must fail
  };
  // The same digits change meaning with the order: "1.2.2024" is 1 February in the day-first
  // format. "12/31/" fails because a separator must be followed by a number, "12" because a date
  // needs two parts, and "12/31/2024" under '.' because scanning stops after the 12.
  const Case cases[] = {
      {us, "12/31/2024", At(2024, 12, 31)},
      {us, " 2/29/2000 ", At(2000, 2, 29)},
      {us, "1/2", At(year, 1, 2)},
      {us, "0001/01/0001", At(1, 1, 1)},
      {us, "2/29/1900", NAN},
      {us, "13/1/2024", NAN},
      {us, "12.31.2024", NAN},
      {us, "12/31/", NAN},
      {us, "12", NAN},
      {us, "12/31/2024 x", NAN},
      {us, "", NAN},
      {ru, "31.12.2024", At(2024, 12, 31)},
      {ru, "1.2.2024", At(2024, 2, 1)},
      {ru, "31.12", At(year, 12, 31)},
      {ru, "12/31/2024", NAN},
      {ru, "31.13.2024", NAN},
      {iso, "2024-02-29", At(2024, 2, 29)},
      {iso, "2023-02-29", NAN},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so that each case installs its own pair.
    ScopedFormatSettings settings;
    Install(settings, c.settings);
    TDateTime value = 0;
    const bool valid = TryStrToDate(c.text, value);
    // NAN equals nothing, itself included, so the marker is found with isnan and not by
    // comparison.
    ASSERT_EQ(valid, !std::isnan(c.expected)) << c.text;
    if (valid) {
      EXPECT_EQ(value, c.expected) << c.text;
    } else {
      EXPECT_EQ(ConvertErrorOf([&] { StrToDate(c.text); }),
                "'" + std::string(c.text) + "' is not a valid date");
    }
  }
}

TEST(StrToDateTest, TwoDigitYearsFallIntoTheCenturyWindow) {
  ScopedFormatSettings settings;
  Install(settings, {"dd.MM.yyyy", '.'});
  const int year = CurrentYear();
  const auto year_of = [](const char* text) {
    int y = 0, m = 0, d = 0;
    DecodeDate(StrToDate(text), y, m, d);
    return y;
  };
  // The remainder may print as a single digit, as 5 for 2005; the window applies to one digit as
  // well as to two.
  const int this_year = year_of(("1.1." + std::to_string(year % 100)).c_str());
  EXPECT_EQ(this_year, year);
  // The window runs from 50 years back to 49 years ahead.
  EXPECT_EQ(year_of(("1.1." + std::to_string((year - 50) % 100)).c_str()), year - 50);
  EXPECT_EQ(year_of(("1.1." + std::to_string((year + 49) % 100)).c_str()), year + 49);
  // In 2024 the window starts at 1974, so "75" is 1975, while "73" above falls before the start
  // and becomes 2073.
  EXPECT_EQ(year_of(("1.1." + std::to_string((year + 51) % 100)).c_str()), year + 51 - 100);
  EXPECT_EQ(year_of("1.1.0024"), 24);  // four digits are taken as written
}

TEST(StrToTimeTest, ReadsTwelveAndTwentyFourHourTimes) {
  struct Case {
    const char* text;
    int milliseconds;  // -1: must fail
  };
  const int h = 3600000, m = 60000, s = 1000;
  // With a designator the hour must be 1 to 12 and may stand alone, so "5 PM" passes while "0:30
  // AM" and "12" fail. 12 AM is hour 0. A fraction is padded to three digits, 5 to 500, and a
  // fourth digit is refused, not dropped.
  const Case cases[] = {
      {"13:05", 13 * h + 5 * m},
      {" 1:05 PM ", 13 * h + 5 * m},
      {"1:05pm", 13 * h + 5 * m},
      {"12:00 AM", 0},
      {"12:30 PM", 12 * h + 30 * m},
      {"11:59:59 PM", 23 * h + 59 * m + 59 * s},
      {"AM 9:15", 9 * h + 15 * m},
      {"5 PM", 17 * h},
      {"10:20:30.5", 10 * h + 20 * m + 30 * s + 500},
      {"10:20:30.250", 10 * h + 20 * m + 30 * s + 250},
      {"0:00:00", 0},
      {"13:00 PM", -1},
      {"0:30 AM", -1},
      {"12", -1},
      {"25:00", -1},
      {"10:60", -1},
      {"10:", -1},
      {"10:20:30.1234", -1},
      {"10:20 XM", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    TDateTime value = 0;
    const bool valid = TryStrToTime(c.text, value);
    ASSERT_EQ(valid, c.milliseconds >= 0) << c.text;
    if (valid) {
      // A time alone lies on day kDateDelta, whose whole part is 0, so the value is the bare
      // fraction.
      EXPECT_EQ(value, DayNumberToDateTime(kDateDelta, c.milliseconds)) << c.text;
    } else {
      EXPECT_EQ(ConvertErrorOf([&] { StrToTime(c.text); }),
                "'" + std::string(c.text) + "' is not a valid time");
    }
  }
}

TEST(StrToTimeTest, UsesTheSettingsSeparatorAndDesignators) {
  ScopedFormatSettings settings;
  settings->time_separator = '.';
  settings->time_am_string = "vorm.";
  settings->time_pm_string = "nachm.";
  EXPECT_EQ(StrToTime("10.30 nachm."), EncodeTime(22, 30, 0, 0));
  EXPECT_EQ(StrToTime("10.30 NACHM."), EncodeTime(22, 30, 0, 0));
  EXPECT_EQ(StrToTime("10.30 vorm."), EncodeTime(10, 30, 0, 0));
  // With '.' as separator the scan stops at ':', which leaves an hour with neither minutes nor
  // designator.
  EXPECT_THROW(StrToTime("10:30"), EConvertError);
}

TEST(StrToDateTimeTest, DateThenOptionalTimeOrTimeAlone) {
  EXPECT_EQ(StrToDateTime("12/31/2024 1:05 PM"), At(2024, 12, 31, 13, 5));
  EXPECT_EQ(StrToDateTime("12/31/2024"), At(2024, 12, 31));
  // The date scan gives up at ':' after one number, and the text is then read again from its start
  // as a time.
  EXPECT_EQ(StrToDateTime("1:05 PM"), EncodeTime(13, 5, 0, 0));
  EXPECT_EQ(StrToDateTime("1/1/1800 6:00"), -36522.25);  // before the scale's day 0
  // The first text fails because a fifth digit in the year is refused. Once a date has been read,
  // a bad rest fails the whole text.
  for (const char* text : {"12/31/20241:05", "12/31/2024 x", "12/31/2024 25:00", "x", ""}) {
    EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime(text); }),
              "'" + std::string(text) + "' is not a valid date and time");
  }
}

TEST(FormatDateTimeTest, Pictures) {
  const TDateTime afternoon = At(2024, 3, 5, 14, 7, 9, 45);
  const TDateTime midnight = At(2024, 3, 5);
  struct Case {
    const char* format;
    TDateTime value;
    const char* text;
  };
  // After an hour, mm means minutes. A designator turns h into a 12-hour clock, so 14 prints as 2,
  // and midnight as 12. A single z prints 45 milliseconds as "45", zzz as "045".
  const Case cases[] = {
      {"dd.MM.yyyy hh:nn:ss", afternoon, "05.03.2024 14:07:09"},
      {"d/M/yy", afternoon, "5/3/24"},
      {"dddd, MMMM dd, yyyy", afternoon, "Tuesday, March 05, 2024"},
      {"ddd d MMM", afternoon, "Tue 5 Mar"},
      {"h:mm AMPM", afternoon, "2:07 PM"},
      {"hh:mm am/pm", afternoon, "02:07 pm"},
      {"h:mm AM/PM", midnight, "12:00 AM"},
      {"HH:mm:ss.zzz", afternoon, "14:07:09.045"},
      {"s.z", afternoon, "9.45"},
      {"'at' h \"o'clock\"", afternoon, "at 14 o'clock"},
      {"yyyy", At(24, 1, 1), "0024"},
      {"", afternoon, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value), c.text) << c.format;
}

// In a picture '/' and ':' stand for the separators of the settings. Month names are indexed from
// 0, so entry 2 is March.
TEST(FormatDateTimeTest, SeparatorsAndNamesComeFromTheSettings) {
  ScopedFormatSettings settings;
  settings->date_separator = '-';
  settings->time_separator = '.';
  settings->long_month_names[2] = "Mart";
  settings->time_pm_string = "pp";
  EXPECT_EQ(FormatDateTime("d/M/yyyy h:nn AMPM MMMM", At(2024, 3, 5, 14, 7)),
            "5-3-2024 2.07 pp Mart");
}

TEST(DateTimeToStrTest, DateAndTimeWhenNotMidnight) {
  EXPECT_EQ(DateToStr(At(2024, 3, 5, 14, 7, 9)), "3/5/2024");
  EXPECT_EQ(TimeToStr(At(2024, 3, 5, 14, 7, 9)), "2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5)), "3/5/2024");
  EXPECT_EQ(DateTimeToStr(At(2024, 3, 5, 14, 7, 9)), "3/5/2024 2:07:09 PM");
  EXPECT_EQ(DateTimeToStr(At(1800, 1, 1, 6)), "1/1/1800 6:00:00 AM");

  // Created only here, so that the checks above see the settings as they were.
  ScopedFormatSettings settings;
  settings->short_date_format = "dd.MM.yyyy";
  settings->date_separator = '.';
  settings->long_time_format = "h:mm:ss";
  const TDateTime value = At(2024, 12, 31, 23, 59, 58);
  EXPECT_EQ(DateTimeToStr(value), "31.12.2024 23:59:58");
  // The round trip is exact because the value has whole seconds; the long time format here prints
  // no milliseconds.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value)), value);
}

}  // namespace
}  // namespace platform
