/*
 * Pins down the observable contract of Variant and StrToBool: which kind each constructor yields,
 * how each conversion reads, rounds or refuses a value, and when two values are equal. Failures
 * are checked mostly by exact message, through one helper that turns a raised EConvertError into
 * text. Tests that need a decimal comma change the format settings in a scoped object declared
 * after the expectations that rely on the point.
 */
#include "platform/rtl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scoped_format_settings.h"

namespace platform {
namespace {

// Returns a fixed text when nothing is raised, so a conversion that wrongly succeeds shows up as a
// message mismatch. Exceptions other than EConvertError pass through to the test framework.
std::string ConvertErrorOf(const std::function<void()>& function) {
  try {
    function();
  } catch (const EConvertError& error) {
    return error.Message();
  }
  return "no error";
}

TEST(VariantTest, KindsOfTheConstructors) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_TRUE(Variant::Null().IsNullOrEmpty());
  EXPECT_EQ(Variant(true).Type(), VariantType::Boolean);
  EXPECT_EQ(Variant(int32_t{5}).Type(), VariantType::Integer);
  EXPECT_EQ(Variant(int64_t{5}).Type(), VariantType::Int64);
  EXPECT_EQ(Variant(1.5).Type(), VariantType::Float);
  EXPECT_EQ(Variant(Currency::FromRaw(1)).Type(), VariantType::Currency);
  EXPECT_EQ(Variant::FromDateTime(1.5).Type(), VariantType::DateTime);
  // A literal needs the const char* constructor: without it, the pointer would convert to bool in
  // preference to std::string, and the kind would be Boolean.
  EXPECT_EQ(Variant("x").Type(), VariantType::String);
  EXPECT_EQ(Variant(std::string("x")).Type(), VariantType::String);
  EXPECT_EQ(Variant(std::vector<Variant>{1, "a"}).Type(), VariantType::Array);
}

TEST(VariantTest, ToString) {
  // Currency holds ten-thousandths, so raw 125000 prints as 12.5. The sum 0.1 + 0.2 is
  // 0.30000000000000004 as a double, so "0.3" requires the text to be rounded to fewer digits than
  // the double carries.
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(int32_t{120000}), "120000"},
      {Variant(int32_t{-5}), "-5"},
      {Variant(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Variant(12.5), "12.5"},
      {Variant(0.1 + 0.2), "0.3"},
      {Variant(Currency::FromRaw(125000)), "12.5"},
      {Variant::FromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0)),
       "3/5/2024 2:07:09 PM"},
      {Variant("text"), "text"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.AsString(), text);

  ScopedFormatSettings settings;
  settings->decimal_separator = ',';
  EXPECT_EQ(Variant(12.5).AsString(), "12,5");
}

TEST(VariantTest, ToInteger) {
  // A leading zero does not mean octal, and "$" introduces hexadecimal: 1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(Variant("0123").AsInteger(), 123);
  EXPECT_EQ(Variant("$1F").AsInteger(), 31);
  EXPECT_EQ(Variant(true).AsInteger(), 1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  // Halves round away from zero, for floats and currency alike. Rounding to even would give 2 and
  // -2 here, and truncation would as well.
  EXPECT_EQ(Variant(2.5).AsInteger(), 3);
  EXPECT_EQ(Variant(-2.5).AsInteger(), -3);
  EXPECT_EQ(Variant(Currency::FromRaw(25000)).AsInteger(), 3);
  EXPECT_EQ(Variant(Currency::FromRaw(-25000)).AsInteger(), -3);
  // Raw 24999 is 2.4999, just under the half, so it rounds down to 2.
  EXPECT_EQ(Variant(Currency::FromRaw(24999)).AsInteger(), 2);
  EXPECT_EQ(Variant(int64_t{-7}).AsInteger(), -7);
  EXPECT_EQ(Variant("9223372036854775807").AsInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Variant(int32_t{-1}).AsInt64(), -1);

  EXPECT_EQ(ConvertErrorOf([] { Variant("12a").AsInteger(); }),
            "'12a' is not a valid integer value");
  // 2147483648 is one more than the largest int32_t. The value must be refused rather than wrapped
  // to a negative number, and the message quotes it in decimal.
  EXPECT_EQ(ConvertErrorOf([] { Variant(int64_t{2147483648}).AsInteger(); }),
            "'2147483648' is not a valid integer value");
  // 1e19 lies above the int64_t maximum of about 9.22e18; the message shows the float's own text
  // form, "1E19".
  EXPECT_EQ(ConvertErrorOf([] { Variant(1e19).AsInt64(); }), "'1E19' is not a valid integer value");
  // NaN compares false with every bound, so a check written as "below minimum or above maximum"
  // would let it through.
  EXPECT_THROW(Variant(std::nan("")).AsInt64(), EConvertError);
  EXPECT_THROW(Variant::Null().AsInteger(), EConvertError);
  EXPECT_THROW(Variant(std::vector<Variant>{}).AsInt64(), EConvertError);
}

TEST(VariantTest, ToFloatAndCurrency) {
  EXPECT_EQ(Variant("1.5e3").AsFloat(), 1500.0);
  EXPECT_EQ(Variant(int32_t{3}).AsFloat(), 3.0);
  EXPECT_EQ(Variant(Currency::FromRaw(-700)).AsFloat(), -0.07);
  EXPECT_EQ(Variant(true).AsFloat(), 1.0);
  EXPECT_EQ(Variant("12.50").AsCurrency().raw, 125000);
  // 1.00005 scaled by 10000 is about 10000.5, and the expected raw value is 10001, so the fifth
  // decimal is rounded and not cut off.
  EXPECT_EQ(Variant(1.00005).AsCurrency().raw, 10001);
  EXPECT_EQ(Variant(int32_t{-3}).AsCurrency().raw, -30000);
  // The largest int64_t cannot be multiplied by the currency scale of 10000 within 64 bits, so the
  // conversion has to raise instead of overflowing.
  EXPECT_THROW(Variant(std::numeric_limits<int64_t>::max()).AsCurrency(), EConvertError);
  EXPECT_EQ(ConvertErrorOf([] { Variant("1,5").AsFloat(); }),
            "'1,5' is not a valid floating point value");

  ScopedFormatSettings settings;
  settings->decimal_separator = ',';
  EXPECT_EQ(Variant("1,5").AsFloat(), 1.5);
}

TEST(VariantTest, ToBoolean) {
  EXPECT_TRUE(Variant(int32_t{1}).AsBoolean());
  EXPECT_FALSE(Variant(int32_t{0}).AsBoolean());
  EXPECT_TRUE(Variant(int64_t{-1}).AsBoolean());
  // Any nonzero number is true. Going through an integer by truncation would turn 0.5 into 0 and
  // lose this.
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("FaLsE").AsBoolean());
  // Empty converts to false, as it converts to 0 for integers, whereas null raises.
  EXPECT_FALSE(Variant().AsBoolean());
  EXPECT_EQ(ConvertErrorOf([] { Variant("yes").AsBoolean(); }),
            "'yes' is not a valid boolean value");
  EXPECT_THROW(Variant::Null().AsBoolean(), EConvertError);
  EXPECT_THROW(Variant::FromDateTime(1.0).AsBoolean(), EConvertError);
}

TEST(VariantTest, ToDateTime) {
  // The month comes first, so this is 5 March; in the failing text below, 35 is therefore an
  // impossible day.
  EXPECT_EQ(Variant("3/5/2024").AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_EQ(Variant(1.25).AsDateTime(), 1.25);
  EXPECT_EQ(Variant::FromDateTime(-1.25).AsDateTime(), -1.25);
  EXPECT_EQ(ConvertErrorOf([] { Variant("3/35/2024").AsDateTime(); }),
            "'3/35/2024' is not a valid date and time");
  EXPECT_THROW(Variant(true).AsDateTime(), EConvertError);
  EXPECT_THROW(Variant::Null().AsDateTime(), EConvertError);
}

TEST(VariantTest, NullAndArraysDoNotConvertToScalars) {
  EXPECT_EQ(ConvertErrorOf([] { Variant::Null().AsString(); }),
            "A variant of type Null cannot be converted to type String");
  EXPECT_EQ(ConvertErrorOf([] { Variant(std::vector<Variant>{1}).AsString(); }),
            "A variant of type Array cannot be converted to type String");

  const Variant array(std::vector<Variant>{"a", int32_t{2}, Variant::Null()});
  ASSERT_TRUE(array.IsArray());
  EXPECT_EQ(array.ArrayLowBound(), 0);
  EXPECT_EQ(array.ArrayHighBound(), 2);
  EXPECT_EQ(array.Elements()[1].AsInteger(), 2);
  EXPECT_TRUE(array.Elements()[2].IsNull());
  // With a low bound of 0, a high bound of -1 makes a loop from low to high run zero times for an
  // empty array.
  EXPECT_EQ(Variant(std::vector<Variant>{}).ArrayHighBound(), -1);
  EXPECT_EQ(ConvertErrorOf([] { Variant("a").Elements(); }),
            "A variant of type String cannot be converted to type Array");
  EXPECT_THROW(Variant(int32_t{1}).ArrayHighBound(), EConvertError);
}

TEST(VariantTest, EqualityComparesKindAndValue) {
  EXPECT_EQ(Variant::Null(), Variant::Null());
  EXPECT_NE(Variant::Null(), Variant());
  EXPECT_NE(Variant::Null(), Variant(""));
  EXPECT_EQ(Variant(int32_t{1}), Variant(int32_t{1}));
  EXPECT_NE(Variant(int32_t{1}), Variant(int32_t{2}));
  // Equality does not widen numbers: the same 1 held as Integer and as Int64 is unequal. Code
  // comparing values from different sources must convert them first.
  EXPECT_NE(Variant(int32_t{1}), Variant(int64_t{1}));
  // Both hold the double 1.5, but a date is stored in its own wrapper type, which keeps the kinds
  // apart.
  EXPECT_NE(Variant(1.5), Variant::FromDateTime(1.5));
  EXPECT_EQ(Variant::FromDateTime(1.5), Variant::FromDateTime(1.5));
  EXPECT_EQ(Variant("a"), Variant(std::string("a")));
  EXPECT_EQ(Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1, "a"}));
  EXPECT_NE(Variant(std::vector<Variant>{1, "a"}), Variant(std::vector<Variant>{1, "b"}));
}

TEST(StrToBoolTest, AcceptsTrueAndFalseInAnyCase) {
  // An empty optional marks a text that must be refused; surrounding blanks, digits and
  // abbreviations all count as refused.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"TRUE", true},      {"true", true},        {"tRuE", true},          {"FALSE", false},
      {"false", false},    {"", std::nullopt},    {" true", std::nullopt}, {"true ", std::nullopt},
      {"1", std::nullopt}, {"yes", std::nullopt}, {"T", std::nullopt},
  };
  for (const auto& [text_case, expected] : cases) {
    const char* text = text_case;  // a plain variable, for the lambda below
    bool value = false;
    // The assertion ends the test at the first mismatch and prints the text concerned. The output
    // value is examined only for accepted texts.
    ASSERT_EQ(TryStrToBool(text, value), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(value, *expected);
      EXPECT_EQ(StrToBool(text), *expected);
    } else {
      EXPECT_EQ(ConvertErrorOf([&] { StrToBool(text); }),
                "'" + std::string(text) + "' is not a valid boolean value");
    }
  }
}

}  // namespace
}  // namespace platform
