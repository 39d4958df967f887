/*
 * Checks text comparison, value text validity and the scaled-decimal form against worked cases;
 * the table-driven tests trace a row's inputs so that a failure names it. Value texts are read
 * under process-wide format settings, so the tests that parse them install settings first or hold
 * a TableFormatSettingsGuard. Currency amounts are built from raw ten-thousandths, which keeps
 * floating point out of the expected values.
 */
#include "engine/base/value_conversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/locale_settings.h"
#include "platform/os/locale.h"
#include "platform/rtl/exceptions.h"

namespace torvik {
namespace {

using platform::Currency;

constexpr uint16_t kRussian = 0x0419;

// Test texts are written in UTF-8; the engine compares windows-1251 bytes.
std::string Cp1251(const char* utf8) { return platform::os::EncodeCodePage(1251, utf8); }

Currency Money(int64_t raw) { return Currency::FromRaw(raw); }

// Language id 0 selects the byte comparison. With length 3, "ab" against "abc" reads a zero byte
// at the third position and is smaller. The pairs '[' and '{', and 0xE0 and 0xC0, differ by just
// 0x20, so a fold that cleared this bit in every byte would make them equal.
TEST(CompareTextLocaleTest, WithoutALocaleBytesDecideAndAPrefixIsSmaller) {
  struct Case {
    std::string a;
    std::string b;
    size_t length;
    bool ignore_case;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abcd", 0, false, -1},
      {"abcd", "abc", 0, false, 1},
      {"abc", "abc", 0, false, 0},
      {"abc", "ABC", 0, false, 1},
      {"abc", "ABC", 0, true, 0},
      {"abc", "ABD", 0, true, -1},
      {"ab_", "AB_", 0, true, 0},
      {"ab[", "ab{", 0, true, -1},  // only a to z fold: '[' < '{'
      {"abcx", "abcy", 3, false, 0},
      {"ab", "abc", 3, false, -1},  // the terminator compares low inside the length
      {std::string("ab\0zz", 5), "ab", 0, false, 0},  // a text ends at its zero byte
      {"\xE0", "a", 0, false, 1},                     // bytes are unsigned
      {"\xE0", "\xC0", 0, true, 1},                   // no folding beyond ASCII
      {"", "", 0, false, 0},
      {"", "a", 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(CompareTextLocale(0, 0, c.a, c.b, c.length, c.ignore_case), c.expected);
  }
}

// The difference sits at the 301st byte, beyond the reach of a one-byte length or a 256-byte
// buffer; a comparison cut short there would answer 0.
TEST(CompareTextLocaleTest, LongTextsCompareInFull) {
  const std::string a = std::string(300, 'x') + "a";
  const std::string b = std::string(300, 'x') + "b";
  EXPECT_EQ(CompareTextLocale(0, 0, a, b, 0, false), -1);
}

// Collation and byte order disagree here: in windows-1251 М is 0xCC and м is 0xEC, yet "МОСКВА" is
// expected after "москва" when case counts. Length 5 stops after "Ленин", hiding the letters that
// decide the full comparison.
TEST(CompareTextLocaleTest, RussianCollation) {
  struct Case {
    const char* a;
    const char* b;
    size_t length;
    bool ignore_case;
    int expected;
  };
  const Case cases[] = {
      {"абв", "абг", 0, false, -1},
      {"ёлка", "жук", 0, false, -1},  // ё sorts after е, before ж, though its byte is 0xB8
      {"Яблоко", "абрикос", 0, true, 1},
      {"МОСКВА", "москва", 0, true, 0},
      {"МОСКВА", "москва", 0, false, 1},
      {"Ленина", "Ленинградская", 0, false, -1},
      {"Ленина", "Ленинградская", 5, false, 0},
      {"улица", "улица", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CompareTextLocale(kRussian, 0, Cp1251(c.a), Cp1251(c.b), c.length, c.ignore_case),
              c.expected);
  }
}

// Sort id 7 on top of 0x0419 gives locale 0x70419, which the system is expected not to know; FAIL
// is reached only if the call returns.
TEST(CompareTextLocaleTest, AnUnknownLocaleRaisesInsteadOfAnswering) {
  try {
    CompareTextLocale(kRussian, 7, "a", "b", 0, false);
    FAIL() << "no error";
  } catch (const ETorvikEngineError& error) {
    EXPECT_EQ(error.Code(), kErrLanguageDriverMissing);
  }
}

TEST(ValueTextTest, MakeLocaleIdPutsTheSortIdOnTop) {
  EXPECT_EQ(MakeLocaleId(0x0419, 0), 0x0419u);
  EXPECT_EQ(MakeLocaleId(0x0409, 1), 0x10409u);
}

TEST(ValueTextTest, StrToBoolAcceptsTheTwoWordsInAnyCase) {
  EXPECT_TRUE(StrToBool("TRUE"));
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_FALSE(StrToBool("False"));
  try {
    StrToBool("yes");
    FAIL() << "no error";
  } catch (const platform::EConvertError& error) {
    EXPECT_EQ(error.Message(), "'yes' is not a valid boolean value");
  }
  // An empty text raises here, although IsValidValueText accepts empty texts as field values.
  EXPECT_THROW(StrToBool(""), platform::EConvertError);
}

// Integer types are probed on both sides of a limit, such as 32767 and 32768 for eftSmallInt. The
// word NOW passes for a time stamp but not for a plain date, and a time stamp may also consist of
// a date or a time alone.
TEST(ValueTextTest, IsValidValueTextByFieldType) {
  struct Case {
    const char* text;
    uint8_t type;
    bool valid;
  };
  const Case cases[] = {
      {"", eftSmallInt, true},
      {"", eftDate, true},
      {"70000", eftSmallInt, false},
      {"70000", eftInteger, true},
      {"-32768", eftSmallInt, true},
      {"32767", eftSmallInt, true},
      {"32768", eftSmallInt, false},
      {"2147483648", eftInteger, false},
      {"12a", eftInteger, false},
      {"65535", eftWord, true},
      {"65536", eftWord, false},
      {"-1", eftWord, false},
      {"0", eftWord, true},
      {"DATE", eftDate, true},
      {"date", eftDate, true},
      {"12/31/1999", eftDate, true},
      {"13/31/1999", eftDate, false},
      {"NOW", eftDate, false},
      {"TIME", eftTime, true},
      {"10:30", eftTime, true},
      {"25:00", eftTime, false},
      {"now", eftTimeStamp, true},
      {"Date", eftTimeStamp, true},
      {"time", eftTimeStamp, true},
      {"12/31/1999 10:30", eftTimeStamp, true},
      {"12/31/1999", eftTimeStamp, true},
      {"10:30", eftTimeStamp, true},
      {"tomorrow", eftTimeStamp, false},
      {"true", eftBoolean, true},
      {"1", eftBoolean, false},
      {"1.5e3", eftFloat, true},
      {"1,5", eftFloat, false},
      {"12.3456", eftBCD, true},
      {"abc", eftBCD, false},
      {"anything", eftString, true},
      {"anything", eftBytes, true},
      {"anything", 99, true},
  };
  const platform::FormatSettings defaults;
  InstallFormatSettings(defaults);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text << " as type " << int{c.type});
    EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid);
  }
}

TEST(ValueTextTest, ValueTextsFollowTheInstalledTableSettings) {
  InstallFormatSettings(platform::FormatSettings());
  EXPECT_FALSE(IsValidValueText("31.12.1999", eftDate));
  EXPECT_FALSE(IsValidValueText("1,5", eftFloat));
  // Both texts were just rejected under the defaults, so their acceptance below has to come from
  // the settings this guard installs.
  TableFormatSettingsGuard russian(kRussian, 0);
  EXPECT_TRUE(IsValidValueText("31.12.1999", eftDate));
  EXPECT_TRUE(IsValidValueText("1,5", eftFloat));
}

// Rounding comes first, then the scale digit is appended: 1.235 with 2 decimals becomes 1.24, and
// digits 124 with scale 2 give 1242. Reading back splits off the last digit, leaving 124
// hundredths, raw 12400. In negative values the digit extends the magnitude, so -0.07 is -72 and
// not -68.
TEST(ScaledDecimalTest, CurrencyToScaledAndBack) {
  struct Case {
    int64_t raw;  // ten-thousandths
    int decimals;
    int64_t scaled;
    int64_t raw_back;  // the value the scaled form stands for
  };
  const Case cases[] = {
      {125000, 2, 12502, 125000},  // 12.5
      {-700, 2, -72, -700},        // -0.07
      {30000, 0, 30, 30000},       // 3
      {0, 2, 2, 0},                // zero keeps its scale digit
      {0, 0, 0, 0},
      {12345, 4, 123454, 12345},   // 1.2345
      {12345, 2, 1232, 12300},     // rounded 1.23
      {12350, 2, 1242, 12400},     // 1.235 rounds half away from zero
      {-12350, 2, -1242, -12400},  // -1.235
      {-5000, 0, -10, -10000},     // -0.5 rounds to -1
      {4999, 0, 0, 0},             // 0.4999 rounds to 0
      {99999, 3, 100003, 100000},  // 9.9999 rounds up to 10.000
      {123456789012345678, 4, 1234567890123456784, 123456789012345678},  // 18 digits exact
      {12345, 6, 123454, 12345},  // more than 4 decimals count as 4
      {12345, 9, 123454, 12345},
      {12345, -1, 10, 10000},  // negative decimals count as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.raw << " @" << c.decimals);
    EXPECT_EQ(CurrencyToScaled(c.decimals, Money(c.raw)), c.scaled);
    EXPECT_EQ(ScaledToCurrency(c.scaled), Money(c.raw_back));
    EXPECT_EQ(RoundCurrency(Money(c.raw), c.decimals), Money(c.raw_back));
  }
}

TEST(ScaledDecimalTest, RoundTripsForEveryScale) {
  for (int decimals = 0; decimals <= 4; ++decimals) {
    // The smallest raw value is divided by 100 because the scaled form appends a digit; undivided,
    // it would not fit 64 bits with 4 decimals.
    for (int64_t raw : {int64_t{1}, int64_t{-1}, int64_t{987654321}, int64_t{-50000},
                        int64_t{9223372036854}, std::numeric_limits<int64_t>::min() / 100}) {
      const Currency rounded = RoundCurrency(Money(raw), decimals);
      // The comparison is with the rounded value, since dropped decimals cannot return: raw 1 is 0
      // at scales 0 to 3 and survives only at 4.
      EXPECT_EQ(ScaledToCurrency(CurrencyToScaled(decimals, Money(raw))), rounded)
          << raw << " @" << decimals;
    }
  }
}

// A scale digit above 4 still counts in full before rounding: 12345675 is 1234567 at scale 5, or
// 123456.7 ten-thousandths, hence 123457.
TEST(ScaledDecimalTest, ScaleDigitsAboveFourRoundToFourDecimals) {
  EXPECT_EQ(ScaledToCurrency(12345675), Money(123457));    // 12.34567
  EXPECT_EQ(ScaledToCurrency(-12345655), Money(-123457));  // -12.34565, half away from zero
  EXPECT_EQ(ScaledToCurrency(1234567), Money(123));        // 0.0123456
  EXPECT_EQ(ScaledToCurrency(9), Money(0));
  EXPECT_EQ(ScaledToCurrency(729), Money(0));
}

TEST(ScaledDecimalTest, DoesNotDependOnTheDecimalSeparator) {
  TableFormatSettingsGuard russian(kRussian, 0);  // decimal separator ","
  EXPECT_EQ(CurrencyToScaled(2, Money(125000)), 12502);
  EXPECT_EQ(ScaledToCurrency(-72), Money(-700));
}

// The largest raw value ends in .5807, so rounding to whole units steps past the range.
// Subtracting 7 makes the last digit 0, and the other 18 digits then count as whole units, far
// more than a currency holds.
TEST(ScaledDecimalTest, ValuesOutsideTheRangesRaise) {
  // The scaled form of 92 233 720 368 547.7580 with 4 decimals needs 20 digits.
  EXPECT_THROW(CurrencyToScaled(4, Money(std::numeric_limits<int64_t>::max())),
               platform::EConvertError);
  // Rounding up past the largest currency value.
  EXPECT_THROW(RoundCurrency(Money(std::numeric_limits<int64_t>::max()), 0),
               platform::EConvertError);
  // A scaled value read from a damaged file whose value no currency holds.
  EXPECT_THROW(ScaledToCurrency(std::numeric_limits<int64_t>::max() - 7), platform::EConvertError);
  // The last digit is 8, so the value is about -9223372036.85 and fits; negating this number
  // before splitting it would overflow.
  EXPECT_NO_THROW(ScaledToCurrency(std::numeric_limits<int64_t>::min()));
}

TEST(ScaledDecimalTest, CurrencyMaskHasOneZeroPerDecimal) {
  EXPECT_EQ(CurrencyMask(0), "##############0");
  EXPECT_EQ(CurrencyMask(2), "##############0.00");
  EXPECT_EQ(CurrencyMask(4), "##############0.0000");
  EXPECT_EQ(CurrencyMask(7), "##############0.0000");
}

}  // namespace
}  // namespace torvik
