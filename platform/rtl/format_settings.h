// The process-wide format settings that text conversions of numbers, money,
// dates and times follow.
#pragma once

#include <array>
#include <string>

namespace platform {

struct FormatSettings {
  std::string currency_string = "$";
  int currency_format = 0;
  int negative_currency_format = 0;
  char thousand_separator = ',';
  char decimal_separator = '.';
  int currency_decimals = 2;
  char date_separator = '/';
  std::string short_date_format = "M/d/yyyy";
  std::string long_date_format = "dddd, MMMM dd, yyyy";
  char time_separator = ':';
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";
  std::string short_time_format = "h:mm AMPM";
  std::string long_time_format = "h:mm:ss AMPM";
  std::array<std::string, 12> short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> long_month_names = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
  std::array<std::string, 7> short_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> long_day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

  bool operator==(const FormatSettings&) const = default;
};

// The settings every conversion of the process uses. Callers that install
// settings of their own save and restore them (the engine does so under its
// format-settings lock).
FormatSettings& ProcessFormatSettings();

}  // namespace platform
