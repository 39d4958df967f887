/*
 * Checks how a locale's items are laid over the default format settings and how the result is
 * installed process-wide and taken back. The settings are one global object, so the fixture resets
 * it around each test. The first tests only build settings and compare them with known values. The
 * later ones install settings, directly or through the guard, and read the global object to see
 * what is in force.
 */
#include "engine/base/locale_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/base/engine.h"
#include "platform/os/locale.h"

namespace torvik {
namespace {

using platform::FormatSettings;
using platform::ProcessFormatSettings;

constexpr uint16_t kRussian = 0x0419;
constexpr uint16_t kAmerican = 0x0409;

// The expected names are UTF-8 in the source, while the Russian settings hold them in code page
// 1251, so a direct comparison would fail.
std::string Cp1251(const char* utf8) { return platform::os::EncodeCodePage(1251, utf8); }

// Every test leaves the process-wide settings as it found them.
class LocaleSettingsTest : public ::testing::Test {
 protected:
  // Resetting before the test as well keeps it independent of whatever ran earlier in the process.
  void SetUp() override { ProcessFormatSettings() = FormatSettings(); }
  void TearDown() override { ProcessFormatSettings() = FormatSettings(); }
};

TEST_F(LocaleSettingsTest, WithoutALocaleEveryItemIsTheDefault) {
  const FormatSettings settings = BuildFormatSettings(0, 0);
  EXPECT_EQ(settings, FormatSettings());
  EXPECT_EQ(settings.currency_string, "$");
  EXPECT_EQ(settings.short_date_format, "M/d/yyyy");
  EXPECT_EQ(settings.long_date_format, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(settings.short_time_format, "h:mm AMPM");
  EXPECT_EQ(settings.long_time_format, "h:mm:ss AMPM");
  EXPECT_EQ(settings.short_month_names[0], "Jan");
  EXPECT_EQ(settings.long_day_names[0], "Sunday");
  // A locale the system does not know gives nothing either.
  EXPECT_EQ(BuildFormatSettings(kRussian, 1), FormatSettings());
}

TEST_F(LocaleSettingsTest, RussianSettingsComeFromTheLocale) {
  const FormatSettings settings = BuildFormatSettings(kRussian, 0);
  EXPECT_EQ(settings.currency_string, "RUB");
  EXPECT_EQ(settings.currency_format, 3);
  EXPECT_EQ(settings.negative_currency_format, 8);
  // 0xA0 is the no-break space of code page 1251, not the ordinary space 0x20.
  EXPECT_EQ(settings.thousand_separator, '\xA0');
  EXPECT_EQ(settings.decimal_separator, ',');
  EXPECT_EQ(settings.currency_decimals, 2);
  EXPECT_EQ(settings.date_separator, '.');
  EXPECT_EQ(settings.short_date_format, "dd.MM.yyyy");
  EXPECT_EQ(settings.time_separator, ':');
  // Leading zeros and a 24-hour clock.
  EXPECT_EQ(settings.short_time_format, "hh:mm");
  EXPECT_EQ(settings.long_time_format, "hh:mm:ss");
  EXPECT_EQ(settings.long_month_names[0], Cp1251("январь"));
  EXPECT_EQ(settings.short_day_names[0], Cp1251("вс"));
  // The day names start with Sunday at index 0, so index 6 is Saturday.
  EXPECT_EQ(settings.long_day_names[6], Cp1251("суббота"));
}

TEST_F(LocaleSettingsTest, TwelveHourClockWithoutLeadingZeros) {
  const FormatSettings settings = BuildFormatSettings(kAmerican, 0);
  EXPECT_EQ(settings.short_time_format, "h:mm AMPM");
  EXPECT_EQ(settings.long_time_format, "h:mm:ss AMPM");
  EXPECT_EQ(settings.long_date_format, "dddd, MMMM d, yyyy");  // the locale's, not the default
}

TEST_F(LocaleSettingsTest, SaveAndInstallCopyTheProcessSettings) {
  FormatSettings custom;
  custom.decimal_separator = ';';
  InstallFormatSettings(custom);
  EXPECT_EQ(ProcessFormatSettings().decimal_separator, ';');
  FormatSettings saved = SaveFormatSettings();
  EXPECT_EQ(saved, custom);
  saved.decimal_separator = '!';  // a copy, not the settings themselves
  EXPECT_EQ(ProcessFormatSettings().decimal_separator, ';');
}

TEST_F(LocaleSettingsTest, GuardRestoresTheSavedSettings) {
  FormatSettings before;
  // The marker differs from the default currency string, so a guard that merely reset the defaults
  // would fail the last check.
  before.currency_string = "before";
  InstallFormatSettings(before);
  {
    TableFormatSettingsGuard guard(kRussian, 0);
    EXPECT_EQ(ProcessFormatSettings(), BuildFormatSettings(kRussian, 0));
  }
  EXPECT_EQ(ProcessFormatSettings(), before);
}

TEST_F(LocaleSettingsTest, GuardRestoresWhenAConversionFails) {
  // Unwinding destroys the guard before the exception reaches the handler of EXPECT_THROW, so the
  // settings must already be back when the next statement reads them.
  EXPECT_THROW(
      {
        TableFormatSettingsGuard guard(kRussian, 0);
        throw std::runtime_error("conversion failed");
      },
      std::runtime_error);
  EXPECT_EQ(ProcessFormatSettings(), FormatSettings());
}

TEST_F(LocaleSettingsTest, GuardWorksUnderTheEngineLock) {
  InitEngine();
  // With a null lock the helpers run their action unlocked, and the test would then not exercise
  // the locked path.
  ASSERT_NE(FormatSettingsLock(), nullptr);
  {
    TableFormatSettingsGuard outer(kRussian, 0);
    {
      // Nested guards on one thread: the lock is taken for each copy only.
      TableFormatSettingsGuard inner(kAmerican, 0);
      EXPECT_EQ(ProcessFormatSettings().decimal_separator, '.');
    }
    // The inner guard saved the Russian settings when it was built, so its end brings back their
    // comma. Guards must therefore end in the reverse order of their creation, as nested scopes
    // ensure.
    EXPECT_EQ(ProcessFormatSettings().decimal_separator, ',');
  }
  EXPECT_EQ(ProcessFormatSettings(), FormatSettings());
  // Both guards have ended by now, so their restoring calls ran while the engine was still
  // initialised.
  ShutdownEngine();
}

}  // namespace
}  // namespace torvik
