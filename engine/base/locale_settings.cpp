#include "engine/base/locale_settings.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/engine.h"
#include "engine/base/value_conversions.h"
#include "platform/os/locale.h"
#include "platform/os/sync.h"

namespace torvik {

namespace {

template <typename T>
void TakeItem(const std::optional<T>& item, T& field) {
  if (item) field = *item;
}

template <typename T, size_t N>
void TakeItems(const std::optional<T> (&items)[N], std::array<T, N>& fields) {
  for (size_t i = 0; i < N; ++i) TakeItem(items[i], fields[i]);
}

// "h" or "hh", then the minutes (and seconds), then " AMPM" on a 12-hour
// clock. Without word from the locale the clock is a 12-hour one without
// leading zeros, which gives the defaults.
std::string TimeFormat(const platform::os::LocaleFormatInfo& info, const char* minutes_part) {
  std::string format = info.time_leading_zeros.value_or(false) ? "hh" : "h";
  format += minutes_part;
  if (info.twelve_hour_clock.value_or(true)) format += " AMPM";
  return format;
}

// Runs the action under the format-settings lock, or without it when the
// engine has no lock (not initialised).
template <typename Action>
auto UnderFormatSettingsLock(Action action) {
  platform::os::CriticalSection* lock = FormatSettingsLock();
  if (lock == nullptr) return action();
  platform::os::CriticalSectionGuard guard(*lock);
  return action();
}

}  // namespace

platform::FormatSettings BuildFormatSettings(uint16_t language_id, uint16_t sort_id) {
  platform::FormatSettings settings;  // the built-in defaults
  if (language_id == 0) return settings;
  const std::optional<platform::os::LocaleFormatInfo> info =
      platform::os::GetLocaleFormatInfo(MakeLocaleId(language_id, sort_id));
  if (!info) return settings;
  TakeItem(info->currency_symbol, settings.currency_string);
  TakeItem(info->positive_currency_mode, settings.currency_format);
  TakeItem(info->negative_currency_mode, settings.negative_currency_format);
  TakeItem(info->thousand_separator, settings.thousand_separator);
  TakeItem(info->decimal_separator, settings.decimal_separator);
  TakeItem(info->currency_digits, settings.currency_decimals);
  TakeItem(info->date_separator, settings.date_separator);
  TakeItem(info->short_date_format, settings.short_date_format);
  TakeItem(info->long_date_format, settings.long_date_format);
  TakeItem(info->time_separator, settings.time_separator);
  TakeItem(info->am_designator, settings.time_am_string);
  TakeItem(info->pm_designator, settings.time_pm_string);
  settings.short_time_format = TimeFormat(*info, ":mm");
  settings.long_time_format = TimeFormat(*info, ":mm:ss");
  TakeItems(info->short_month_names, settings.short_month_names);
  TakeItems(info->long_month_names, settings.long_month_names);
  TakeItems(info->short_day_names, settings.short_day_names);
  TakeItems(info->long_day_names, settings.long_day_names);
  return settings;
}

platform::FormatSettings SaveFormatSettings() {
  return UnderFormatSettingsLock([] { return platform::ProcessFormatSettings(); });
}

void InstallFormatSettings(platform::FormatSettings settings) {
  // Moved in, so that putting saved settings back allocates nothing and
  // cannot fail.
  UnderFormatSettingsLock([&] { platform::ProcessFormatSettings() = std::move(settings); });
}

TableFormatSettingsGuard::TableFormatSettingsGuard(uint16_t language_id, uint16_t sort_id)
    : saved_(SaveFormatSettings()) {
  InstallFormatSettings(BuildFormatSettings(language_id, sort_id));
}

TableFormatSettingsGuard::~TableFormatSettingsGuard() { InstallFormatSettings(std::move(saved_)); }

}  // namespace torvik
