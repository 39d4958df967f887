/*
 * Checks the Currency conversions against tables of raw counts and texts, including both ends of
 * the 64-bit range, and against pseudo-random round trips. Expected values are written as raw
 * ten-thousandths, so the comparisons are exact. Tests that need another decimal separator change
 * the process-wide settings through a ScopedFormatSettings object, because the conversions take no
 * separator argument.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scoped_format_settings.h"

namespace platform {
namespace {

// The limits are not symmetric: the largest amount ends in .5807 and the smallest in .5808, so
// each sign needs its own boundary cases.
constexpr int64_t kMaxRaw = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinRaw = std::numeric_limits<int64_t>::min();

// The range is checked after rounding: 922337203685477.58075 rounds up to a raw value one past the
// maximum and is refused, although cutting off the fifth decimal would have fitted. A tiny amount
// such as -0.00004 is accepted and becomes 0.
TEST(StrToCurrTest, ReadsExactlyAndRoundsHalfAwayFromZero) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"12.5", 125000},
      {"-0.07", -700},
      {" 3 ", 30000},
      {"1.00005", 10001},
      {"-1.00005", -10001},
      {"1.000049999", 10000},
      {"-1.000049999", -10000},
      {"0.99995", 10000},
      {"9.99995", 100000},
      {"-0.00004", 0},
      {"1e2", 1000000},
      {"12345678901234.5678", 123456789012345678},
      {"922337203685477.5807", kMaxRaw},
      {"-922337203685477.5808", kMinRaw},
      {"922337203685477.58075", std::nullopt},
      {"922337203685477.5808", std::nullopt},
      {"-922337203685477.5809", std::nullopt},
      {"1e300", std::nullopt},
      {"", std::nullopt},
      {"12,5", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& [text, raw] : cases) {
    Currency value;
    ASSERT_EQ(TryStrToCurr(text, value), raw.has_value()) << text;
    // Refused texts have no raw value to compare, so only the returned false is checked for them.
    if (raw) {
      EXPECT_EQ(value.raw, *raw) << text;
    }
  }
  try {
    // The whole input must be quoted in the message, not just the part that failed to parse.
    StrToCurr("12a");
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "'12a' is not a valid floating point value");
  }
}

TEST(CurrToStrTest, WritesTheShortestDecimalText) {
  const std::pair<int64_t, const char*> cases[] = {
      {125000, "12.5"},
      {30000, "3"},
      {-700, "-0.07"},
      {0, "0"},
      {1, "0.0001"},
      {kMinRaw, "-922337203685477.5808"},
      {kMaxRaw, "922337203685477.5807"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(CurrToStr(Currency::FromRaw(raw)), text);
}

TEST(CurrToStrTest, RoundTripsThroughTextUnderBothSeparators) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 random(20240229);
  for (char separator : {'.', ','}) {
    ScopedFormatSettings settings;
    settings->decimal_separator = separator;
    for (int i = 0; i < 2000; ++i) {
      // The shift by 0 to 59 bits spreads the magnitudes: unshifted values fill the whole 64-bit
      // range, while a shift of 59 leaves only -16 to 15. Without it nearly all amounts would be
      // huge.
      const int64_t raw = static_cast<int64_t>(random()) >> (i % 60);
      const Currency value = Currency::FromRaw(raw);
      EXPECT_EQ(StrToCurr(CurrToStr(value)), value) << raw;
    }
  }
}

TEST(DoubleToCurrencyTest, RoundsHalfAwayFromZeroAsTheValueReads) {
  EXPECT_EQ(DoubleToCurrency(12.5).raw, 125000);
  // The nearest double to 1.00005 need not be exactly that number, so these cases hold only if
  // rounding starts from the decimal digits.
  EXPECT_EQ(DoubleToCurrency(1.00005).raw, 10001);
  EXPECT_EQ(DoubleToCurrency(-1.00005).raw, -10001);
  EXPECT_EQ(DoubleToCurrency(0.00005).raw, 1);
  EXPECT_EQ(DoubleToCurrency(-0.00005).raw, -1);
  EXPECT_EQ(DoubleToCurrency(0.000049).raw, 0);
  EXPECT_EQ(CurrencyToDouble(Currency::FromRaw(-700)), -0.07);
  EXPECT_THROW(DoubleToCurrency(1e300), EConvertError);
  EXPECT_THROW(DoubleToCurrency(std::nan("")), EConvertError);
  EXPECT_THROW(DoubleToCurrency(-std::numeric_limits<double>::infinity()), EConvertError);
}

TEST(FormatCurrTest, ScaledDecimalMasks) {
  struct Case {
    const char* mask;
    int64_t raw;
    const char* text;
  };
  // Rounding follows the number of decimals in the mask: raw 50 is 0.005 and gives "0.01", and
  // 25000 is 2.5 and gives "3". Raw -49 rounds to zero and must lose its minus sign.
  const Case cases[] = {
      {"##############0.00", 125000, "12.50"},
      {"##############0.00", -700, "-0.07"},
      {"##############0.00", 0, "0.00"},
      {"##############0.00", 50, "0.01"},
      {"##############0.00", -50, "-0.01"},
      {"##############0.00", -49, "0.00"},
      {"##############0.00", 1234567890123456789, "123456789012345.68"},
      {"##############0.00", kMinRaw, "-922337203685477.58"},
      {"##############0.0000", 1, "0.0001"},
      {"##############0", 25000, "3"},
      {"##############0", -25000, "-3"},
      {"##############0", 24999, "2"},
      {"##############0", 125000, "13"},
      {"##############0", 0, "0"},
      {"#,##0.00", -12345678900, "-1,234,567.89"},
      {"", 125000, "12.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatCurr(c.mask, Currency::FromRaw(c.raw)), c.text) << c.mask << " " << c.raw;
  }
}

TEST(FormatCurrTest, WritesTheProcessDecimalSeparator) {
  ScopedFormatSettings settings;
  // The mask keeps its '.' as the decimal point; only the written text uses the comma.
  settings->decimal_separator = ',';
  EXPECT_EQ(FormatCurr("##############0.00", Currency::FromRaw(125000)), "12,50");
  EXPECT_EQ(StrToCurr("12,5").raw, 125000);
}

}  // namespace
}  // namespace platform
