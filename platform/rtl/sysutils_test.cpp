/*
 * Checks the text conversions through their public functions, largely with tables of inputs and
 * expected results. In the parameterized tests a failing text goes through both the Try function
 * and the throwing one, whose message is compared in full. Process-wide state is the main hazard
 * here: tests that change the format settings or the user's default locale hold an object whose
 * destructor puts the old state back, so a test that stops early does not disturb the next one.
 */
#include "platform/rtl/sysutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/os/locale.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scoped_format_settings.h"

namespace platform {
namespace {

struct IntegerCase {
  const char* text;
  std::optional<int32_t> value;  // nothing: the text must fail
};

class IntegerConversionTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerConversionTest, FollowsTheSearchWindowRules) {
  const IntegerCase& c = GetParam();
  int32_t value = 0;
  // Compares success with the expectation first, so a text that should fail but parses is reported
  // even before the throwing form is tried.
  EXPECT_EQ(TryStrToInt(c.text, value), c.value.has_value());
  if (c.value) {
    EXPECT_EQ(value, *c.value);
    EXPECT_EQ(StrToInt(c.text), *c.value);
  } else {
    try {
      StrToInt(c.text);
      // Reached when StrToInt returns normally; FAIL then ends the test function, so a missing
      // exception cannot pass unnoticed.
      FAIL() << "no error for '" << c.text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "'" + std::string(c.text) + "' is not a valid integer value");
    }
  }
}

// The failing texts probe the edges of the grammar: a trailing or inner blank, a blank after the
// sign, and a sign or prefix without digits. The numeric edges come in pairs, 2147483647 against
// 2147483648 and -2147483648 against -2147483649. "$80000000" fails because hexadecimal digits are
// a magnitude, not a 32-bit pattern, so they do not wrap to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Texts, IntegerConversionTest,
    testing::Values(IntegerCase{"120000", 120000}, IntegerCase{"  12", 12}, IntegerCase{"-5", -5},
                    IntegerCase{"+7", 7}, IntegerCase{"0123", 123}, IntegerCase{"0", 0},
                    IntegerCase{"$1F", 31}, IntegerCase{"0x1F", 31}, IntegerCase{"x1f", 31},
                    IntegerCase{"X1F", 31}, IntegerCase{"-$10", -16},
                    IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", std::numeric_limits<int32_t>::min()},
                    IntegerCase{"$7FFFFFFF", 2147483647}, IntegerCase{"12a", std::nullopt},
                    IntegerCase{"", std::nullopt}, IntegerCase{" ", std::nullopt},
                    IntegerCase{"12 ", std::nullopt}, IntegerCase{"1 2", std::nullopt},
                    IntegerCase{"- 5", std::nullopt}, IntegerCase{"+", std::nullopt},
                    IntegerCase{"$", std::nullopt}, IntegerCase{"0x", std::nullopt},
                    IntegerCase{"$1G", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                    IntegerCase{"2147483648", std::nullopt},
                    IntegerCase{"-2147483649", std::nullopt},
                    IntegerCase{"$80000000", std::nullopt},
                    IntegerCase{"99999999999999999999999", std::nullopt}));

TEST(Int64ConversionTest, UsesTheWholeSixtyFourBitRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), std::numeric_limits<int64_t>::max());
  // This is 2^32, which needs more than 32 bits and shows that nothing is narrowed on the way.
  EXPECT_EQ(StrToInt64(" 0x100000000"), 4294967296);
  int64_t value = 0;
  // One step beyond either end must fail, not wrap; these are the neighbours of the two limits
  // read above.
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", value));
  EXPECT_FALSE(TryStrToInt64("-9223372036854775809", value));
  EXPECT_FALSE(TryStrToInt64("$8000000000000000", value));
  // The inner handler checks the message and throws again, so that EXPECT_THROW can still check
  // the type; without the rethrow it would report that nothing was thrown.
  EXPECT_THROW(
      {
        try {
          StrToInt64("1e3");
        } catch (const EConvertError& error) {
          EXPECT_EQ(error.Message(), "'1e3' is not a valid integer value");
          throw;
        }
      },
      EConvertError);
}

struct FloatCase {
  char decimal_separator;
  const char* text;
  std::optional<double> value;
};

class FloatConversionTest : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatConversionTest, ReadsWithTheProcessDecimalSeparator) {
  const FloatCase& c = GetParam();
  // Must be declared before the separator is changed, since its constructor takes the copy that is
  // restored at the end, also when the ASSERT below leaves early.
  ScopedFormatSettings settings;
  settings->decimal_separator = c.decimal_separator;
  double value = 0;
  ASSERT_EQ(TryStrToFloat(c.text, value), c.value.has_value()) << c.text;
  if (c.value) {
    // Exact equality is intended: the text must give the same double as the compiler's literal,
    // not a close one.
    EXPECT_EQ(value, *c.value) << c.text;
  } else {
    try {
      StrToFloat(c.text);
      FAIL() << "no error for '" << c.text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(),
                "'" + std::string(c.text) + "' is not a valid floating point value");
    }
  }
}

// Each separator is refused under the other setting: "1,5" with '.' and "1.5" with ','. The range
// is not symmetric, as "1e-400" is too small and reads as 0.0, while "1e400" is too large and
// fails. A digit on one side of the separator is enough ("+.5", "7."), but "." alone is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, FloatConversionTest,
    testing::Values(FloatCase{'.', "1.5", 1.5}, FloatCase{'.', " -2.25e3 ", -2250.0},
                    FloatCase{'.', "+.5", 0.5}, FloatCase{'.', "7.", 7.0},
                    FloatCase{'.', "1E-2", 0.01}, FloatCase{'.', "0.1", 0.1},
                    FloatCase{'.', "1e-400", 0.0}, FloatCase{'.', "1,5", std::nullopt},
                    FloatCase{'.', "", std::nullopt}, FloatCase{'.', " ", std::nullopt},
                    FloatCase{'.', ".", std::nullopt}, FloatCase{'.', "e5", std::nullopt},
                    FloatCase{'.', "1e", std::nullopt}, FloatCase{'.', "1e+", std::nullopt},
                    FloatCase{'.', "1.2.3", std::nullopt}, FloatCase{'.', "1 2", std::nullopt},
                    FloatCase{'.', "inf", std::nullopt}, FloatCase{'.', "nan", std::nullopt},
                    FloatCase{'.', "1e400", std::nullopt}, FloatCase{',', "1,5", 1.5},
                    FloatCase{',', "-0,25", -0.25}, FloatCase{',', "1.5", std::nullopt}));

TEST(FloatToStrTest, WritesFifteenSignificantDigitsAtMost) {
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"},
      {3.0, "3"},
      {-1.5, "-1.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.25e-7, "-1.25E-7"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  // The rows on both sides of a change of notation matter when editing the limits: 123456789012345
  // is fixed and 1e15 scientific, 0.00001 is fixed and 0.000001 scientific.
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value), text) << text;
}

TEST(FloatToStrTest, UsesTheDecimalSeparatorAndReadsBack) {
  ScopedFormatSettings settings;
  settings->decimal_separator = ',';
  EXPECT_EQ(FloatToStr(12.5), "12,5");
  EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
  // These values have at most 15 significant digits, so their text holds them fully and reads back
  // equal. A value such as 1.0 / 3.0 would not, because its later digits are cut.
  for (double value : {12.5, -0.001, 1e-7, 6.02e23, 987654.321}) {
    EXPECT_EQ(StrToFloat(FloatToStr(value)), value);
  }
}

// The rows cover rounding and layout together. 1.005 is stored slightly below that number, yet
// gives "1.01" because it is first rounded to 15 digits. 999.5 under "#,##0" carries into a fourth
// digit and so gains a separator, -0.001 under "0.00" loses its sign along with its digits, and
// 12345 under "#" shows that surplus digits are kept.
TEST(FormatFloatTest, PicturesRoundHalfAwayFromZero) {
  struct Case {
    const char* mask;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"##############0.00", 12.5, "12.50"},
      {"##############0.00", -0.07, "-0.07"},
      {"##############0", 2.5, "3"},
      {"##############0", -2.5, "-3"},
      {"0.00", 1.005, "1.01"},  // as the value reads, not as it is stored
      {"0.00", -0.001, "0.00"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.125, "-0.13"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0", 12.0, "12"},
      {"#.##", 0.5, ".5"},
      {"#.##", 5.0, "5"},
      {"0.0#", 5.0, "5.0"},
      {"000", 7.0, "007"},
      {"#", 12345.0, "12345"},
      {"0 kg", 3.0, "3 kg"},
      {"0.00", 1e20, "100000000000000000000.00"},
      {"", 12.5, "12.5"},
  };
  // The failure output names mask and value, since the loop runs many rows under one test name.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.mask, c.value), c.text) << c.mask << " " << c.value;
  }
}

TEST(FormatFloatTest, WritesTheSettingsSeparators) {
  ScopedFormatSettings settings;
  settings->decimal_separator = ',';
  settings->thousand_separator = ' ';
  // The mask keeps its own ',' and '.' whatever the settings are; just the written separators
  // change.
  EXPECT_EQ(FormatFloat("#,##0.00", -1234567.5), "-1 234 567,50");
}

// The locale routines run under the user's default locale, initially ru-RU
// with code page 1251.
class AnsiTextTest : public testing::Test {
 protected:
  ~AnsiTextTest() override { os::SetUserDefaultLocale(saved_); }
  // Read while the fixture is built, before the test body sets a locale. GoogleTest builds a new
  // fixture for each test, so the destructor restores the state from just before that test.
  os::LocaleId saved_ = os::UserDefaultLocale();
};

TEST_F(AnsiTextTest, UpperAndLowerCaseCyrillicInCodePage1251) {
  os::SetUserDefaultLocale(0x0419);
  // "абвёя" and "АБВЁЯ" in code page 1251.
  const std::string lower = "abc \xE0\xE1\xE2\xB8\xFF 1";
  // Upper and lower differ in case alone, which lets the same pair serve both directions; the
  // digit and blanks must come through unchanged.
  const std::string upper = "ABC \xC0\xC1\xC2\xA8\xDF 1";
  EXPECT_EQ(AnsiUpperCase(lower), upper);
  EXPECT_EQ(AnsiLowerCase(upper), lower);
  EXPECT_EQ(AnsiUpperCase(""), "");
}

TEST_F(AnsiTextTest, LowerCaseLatinInCodePage1252) {
  os::SetUserDefaultLocale(0x0409);
  // "ÀÉÖ×ŠŸ" lower-cases to "àéö×šÿ"; the multiplication sign stays.
  EXPECT_EQ(AnsiLowerCase("A\xC0\xC9\xD6\xD7\x8A\x9F"), "a\xE0\xE9\xF6\xD7\x9A\xFF");
}

TEST_F(AnsiTextTest, ComparesByTheLocale) {
  os::SetUserDefaultLocale(0x0419);
  EXPECT_LT(AnsiCompareStr("abc", "abd"), 0);
  EXPECT_GT(AnsiCompareStr("abd", "abc"), 0);
  EXPECT_EQ(AnsiCompareStr("abc", "abc"), 0);
  // Case must count in AnsiCompareStr, but which of the two sorts first is left open.
  EXPECT_NE(AnsiCompareStr("abc", "ABC"), 0);
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_EQ(AnsiCompareText("\xE0\xE1\xE2", "\xC0\xC1\xC2"), 0);  // "абв", "АБВ"
  // A text sorts before a longer one that begins with it.
  EXPECT_LT(AnsiCompareText("abc", "abcd"), 0);
  // In the alphabet "е" (0xE5) comes before "я" (0xFF).
  EXPECT_LT(AnsiCompareStr("\xE5", "\xFF"), 0);
}

TEST(AsciiTextTest, CaseAndTrimTouchOnlyWhatTheyShould) {
  // The byte 0xE0 must stay, since these forms change ASCII letters alone; the locale tests above
  // expect the same byte to change.
  EXPECT_EQ(UpperCase("abz AZ \xE0"), "ABZ AZ \xE0");
  EXPECT_EQ(LowerCase("ABZ az \xC0"), "abz az \xC0");
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(Trim("   "), "");
  // The lowest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would break here.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Format("'%s' is %d", "x", 42), "'x' is 42");
  // Long enough to show that the result is sized by measurement and not cut at a small buffer.
  EXPECT_EQ(Format("%s", std::string(300, 'a').c_str()), std::string(300, 'a'));
}

}  // namespace
}  // namespace platform
