/*
 * Exercises ValidateFieldDescriptors: each rule with the error and field name it reports, name
 * comparison by locale, normalisation with offsets, and the two size limits. The rule cases start
 * from ValidFields and break one thing at a time, so a wrong error code points to one rule. The
 * limit tests build sets just past the limit, and the record size is also tried just inside it.
 */
#include "engine/data/data_format/descriptor_validation.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/data/data_format/format_testing.h"

namespace torvik {
namespace {

using testing::ExpectEngineError;
using testing::MakeField;

// The tests change these fields by index, so their order matters: 1 is the string, 2 the date and
// 3 the BCD.
TFieldDescriptors ValidFields() {
  return {MakeField(1, "Id", eftInteger, 0, estAutoInc), MakeField(2, "Name", eftString, 20),
          MakeField(3, "Born", eftDate), MakeField(4, "Amount", eftBCD)};
}

TEST(DescriptorValidationTest, EachRuleRaisesItsCodeNamingTheField) {
  // The name expected in the error is the one after trimming, as in the case that sets " nAME "
  // and looks for "nAME". It is null where trimming leaves nothing to report.
  struct Case {
    const char* what;
    std::function<void(TFieldDescriptors&)> damage;
    uint16_t code;
    const char* named;
  };
  const Case cases[] = {
      {"empty name", [](auto& f) { f[1].name = "   "; }, kErrInvalidFieldName, nullptr},
      {"name not beginning with a letter", [](auto& f) { f[1].name = "1st"; }, kErrInvalidFieldName,
       "1st"},
      {"name equal to another but for case", [](auto& f) { f[2].name = " nAME "; },
       kErrInvalidFieldName, "nAME"},
      {"repeated field number", [](auto& f) { f[3].field_number = 2; }, kErrInvalidFieldDefinition,
       "Amount"},
      {"type code 0", [](auto& f) { f[2].type_code = eftUnknown; }, kErrInvalidFieldDefinition,
       "Born"},
      {"string longer than 250", [](auto& f) { f[1].declared_size = 251; },
       kErrInvalidFieldDefinition, "Name"},
      {"bytes longer than 250", [](auto& f) { f[1] = MakeField(2, "Raw", eftBytes, 255); },
       kErrInvalidFieldDefinition, "Raw"},
      {"default not a date", [](auto& f) { f[2].default_text = "yesterday"; },
       kErrInvalidValidityCheck, "Born"},
      {"minimum not a number", [](auto& f) { f[3].minimum_text = "many"; },
       kErrInvalidValidityCheck, "Amount"},
      {"smallint maximum out of range",
       [](auto& f) {
         // A smallint ends at 32767, so 70000 is a proper number that still does not fit the type.
         f[3] = MakeField(4, "Small", eftSmallInt);
         f[3].maximum_text = "70000";
       },
       kErrInvalidValidityCheck, "Small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set for each case keeps one case's damage, and any normalising done before the
    // error, out of the next.
    TFieldDescriptors fields = ValidFields();
    c.damage(fields);
    ExpectEngineError(
        [&] {
          // Offsets are requested as well, but each case must fail in the checks that come before
          // them.
          ValidateFieldDescriptors(fields, true, {0, 0, "PEOPLE.DAT"});
        },
        c.code, {c.named ? c.named : "", "PEOPLE.DAT"});
  }
}

TEST(DescriptorValidationTest, NamesCompareByTheTableLocale) {
  // Cyrillic "ИМЯ" and "имя" in code page 1251 differ only in case.
  TFieldDescriptors fields = {MakeField(1, "\xC8\xCC\xDF", eftInteger),
                              MakeField(2, "\xE8\xEC\xFF", eftInteger)};
  // Must return without raising; the same names are refused below, so the locale alone makes the
  // difference.
  ValidateFieldDescriptors(fields, false, {0, 0, "T.DAT"});  // bytes differ without a locale
  ExpectEngineError(
      [&] {
        // 0x0419 is the Russian language id, under which the two names match when case is ignored.
        ValidateFieldDescriptors(fields, false, {0x0419, 0, "T.DAT"});
      },
      kErrInvalidFieldName);
}

TEST(DescriptorValidationTest, NormalisesAndAssignsOffsets) {
  TFieldDescriptors fields = ValidFields();
  // The text up to "full" is exactly 30 characters, so the cut removes ", as listed" and the outer
  // spaces go by trimming.
  fields[1].name = "  Name of the subscriber in full, as listed  ";
  fields[2].declared_size = 12;     // a date has no declared size
  fields[2].declared_decimals = 3;  // nor decimals
  fields[3].declared_decimals = 2;  // a BCD keeps its decimals
  fields.push_back(MakeField(5, "Total", eftFloat));
  // The expression makes this a calculated field. The stored Flag after it shows that it takes no
  // room in the record.
  fields.back().expression = "Amount * 2";
  fields.push_back(MakeField(6, "Flag", eftBoolean));
  fields[3].default_text = "12.5";

  ValidateFieldDescriptors(fields, true, {0, 0, "T.DAT"});

  EXPECT_EQ(fields[1].name, "Name of the subscriber in full");
  EXPECT_EQ(fields[2].declared_size, 0);
  EXPECT_EQ(fields[2].declared_decimals, 0);
  EXPECT_EQ(fields[3].declared_decimals, 2);
  EXPECT_EQ(fields[3].data_decimals, 2);
  // Id has the fixed 5. Name starts at 9 and takes 1 + 21 bytes, Born at 31 takes 1 + 4 and Amount
  // at 36 takes 1 + 8. Total is calculated and gets 0, and Flag follows Amount at 45.
  const uint16_t expected_offsets[] = {5, 9, 9 + 22, 9 + 22 + 5, 0, 9 + 22 + 5 + 9};
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].offset, expected_offsets[i]) << fields[i].name;
  }
}

TEST(DescriptorValidationTest, LimitsOfCountAndRecordSize) {
  TFieldDescriptors too_many;
  // One field more than the 1024 allowed.
  for (int16_t i = 1; i <= 1025; ++i)
    too_many.push_back(MakeField(i, "F" + std::to_string(i), eftWord));
  ExpectEngineError(
      [&] {
        ValidateFieldDescriptors(too_many, true, {0, 0, "T.DAT"});
      },
      kErrFieldLimits);

  // 261 strings of 251 bytes would need 65,781 bytes: beyond a 16-bit size.
  TFieldDescriptors too_wide;
  for (int16_t i = 1; i <= 261; ++i)
    too_wide.push_back(MakeField(i, "S" + std::to_string(i), eftString, 250));
  ExpectEngineError(
      [&] {
        // Each string takes 252 bytes, so the first 260 end at 65529 and S261 is the first that
        // does not fit.
        ValidateFieldDescriptors(too_wide, true, {0, 0, "T.DAT"});
      },
      kErrMaxRecordSize, {"S261", "T.DAT"});
  too_wide.pop_back();
  ValidateFieldDescriptors(too_wide, true, {0, 0, "T.DAT"});
  // The last string starts at 65277 and ends at 65529, 6 bytes below the limit.
  EXPECT_EQ(too_wide.back().offset + 1 + too_wide.back().data_size, 9 + 260 * 252);
}

}  // namespace
}  // namespace torvik
