/*
 * Sets and reads field values through the text, number, date and variant conversions of an
 * in-memory data set, and checks the stored bytes, the range checks, the error texts and the
 * events. The fixture opens a data set with a column for each kind tested and appends a record, so
 * a test starts in insert mode and can assign fields without posting. Fields are mostly used
 * through their base class, with casts where a class has a setter of its own. The persistent-field
 * test cancels and closes first, because it opens the data set again with a field object it made
 * itself.
 */
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/boolean_field.h"
#include "platform/db/bytes_field.h"
#include "platform/db/date_time_field.h"
#include "platform/db/db_error.h"
#include "platform/db/memory_data_set.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_field.h"
#include "platform/rtl/format_settings.h"

namespace platform::db {
namespace {

using testing::TMemoryDataSet;

// One record in insert mode with a field of each kind, under fixed
// day-month-year format settings.
class FieldTest : public ::testing::Test {
 protected:
  // The format settings are shared by the whole process, so they are saved before being changed
  // and TearDown puts the copy back; otherwise later tests would inherit these formats.
  void SetUp() override {
    saved_settings_ = ProcessFormatSettings();
    ProcessFormatSettings().short_date_format = "dd.MM.yyyy";
    ProcessFormatSettings().date_separator = '.';
    ProcessFormatSettings().long_time_format = "hh:nn:ss";
    data_.SetName("Data");
    data_.DefineField("code", ftString, 6);
    data_.DefineField("small", ftSmallint);
    data_.DefineField("word", ftWord);
    data_.DefineField("int", ftInteger);
    data_.DefineField("big", ftLargeint);
    data_.DefineField("flag", ftBoolean);
    data_.DefineField("amount", ftFloat);
    data_.DefineField("money", ftCurrency);
    data_.DefineField("bcd", ftBCD, 2);
    data_.DefineField("day", ftDate);
    data_.DefineField("clock", ftTime);
    data_.DefineField("stamp", ftDateTime);
    data_.DefineField("raw", ftBytes, 4);
    // The columns must be defined before this, as DefineField demands a closed data set. Append
    // then enters insert state, without which SetFieldData refuses to store values.
    data_.Open();
    data_.Append();
  }
  void TearDown() override { ProcessFormatSettings() = saved_settings_; }

  TField& Field(const char* name) { return *data_.FieldByName(name); }

  FormatSettings saved_settings_;
  TMemoryDataSet data_;
};

TEST_F(FieldTest, DefaultFieldsMatchTheirDefinitions) {
  EXPECT_TRUE(data_.DefaultFields());
  EXPECT_NE(dynamic_cast<TStringField*>(&Field("code")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(&Field("small")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(&Field("money")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(&Field("day")), nullptr);
  // Six characters and the terminating zero make 7 bytes.
  EXPECT_EQ(Field("code").DataSize(), 7);
  EXPECT_EQ(Field("stamp").DataSize(), 8);
  EXPECT_EQ(Field("bcd").Size(), 2);
  // Field numbers count from 1 in the order of definition, and this is the thirteenth column.
  EXPECT_EQ(Field("raw").FieldNo(), 13);
}

TEST_F(FieldTest, StringFieldsTakeNumbersAsTextAndCutLongText) {
  TField& code = Field("code");
  code.SetAsInteger(120000);
  EXPECT_EQ(code.AsString(), "120000");
  EXPECT_EQ(code.AsInteger(), 120000);
  // The column holds 6 characters, so the text is cut after "kodul-" and no error is raised.
  code.SetAsString("kodul-long");
  EXPECT_EQ(code.AsString(), "kodul-");
  code.SetValue(Variant(int32_t{45}));
  EXPECT_EQ(code.Value().AsString(), "45");
  code.SetAsBoolean(true);
  EXPECT_EQ(code.AsString(), "True");
  EXPECT_TRUE(code.AsBoolean());
  code.SetAsString("abc");
  // The text is stored without complaint; only reading it as a number raises.
  EXPECT_THROW(code.AsInteger(), EConvertError);
  code.Clear();
  EXPECT_TRUE(code.IsNull());
  EXPECT_TRUE(code.Value().IsNull());
  EXPECT_EQ(code.AsString(), "");
}

TEST_F(FieldTest, IntegerFieldsKeepTheirRange) {
  struct Case {
    const char* field;
    int64_t value;
    bool fits;
  } cases[] = {
      {"small", -32768, true},  {"small", 32768, false},   {"word", 65535, true},
      {"word", -1, false},      {"int", 2147483647, true}, {"int", 2147483648LL, false},
      {"big", INT64_MIN, true},
  };
  // Rows marked as fitting must read back unchanged and the others must raise. The trace names the
  // row, since the assertions share the same lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    if (c.fits) {
      Field(c.field).SetAsLargeInt(c.value);
      EXPECT_EQ(Field(c.field).AsLargeInt(), c.value);
    } else {
      EXPECT_THROW(Field(c.field).SetAsLargeInt(c.value), EDatabaseError);
    }
  }
  // EXPECT_THROW cannot check the message, so the exception is caught by hand; FAIL ends the test
  // if nothing was raised.
  try {
    Field("small").SetAsString("40000");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(),
                 "Data: 40000 is not a valid value for field 'small'. The allowed range is "
                 "-32768 to 32767");
  }
  // A leading "$" marks hexadecimal: 1 * 16 + 15 = 31.
  Field("int").SetAsString("$1F");
  EXPECT_EQ(Field("int").AsInteger(), 31);
  // The half goes up to 3, where rounding to the even neighbour would give 2.
  Field("int").SetAsFloat(2.5);
  EXPECT_EQ(Field("int").AsInteger(), 3);
  EXPECT_THROW(Field("int").SetAsString("12a"), EConvertError);
  EXPECT_THROW(Field("int").SetAsDateTime(1.0), EDatabaseError);  // no such conversion
}

// GetData copies the stored bytes straight into the caller's variable, so each variable must have
// the width of the stored form: 16 bits for the small integer and the boolean, 32 for the date and
// the time, 64 for the date with time. A narrower one would be overrun.
TEST_F(FieldTest, NativeFormsAreTheRecordForms) {
  Field("small").SetAsInteger(-2);
  int16_t small = 0;
  ASSERT_TRUE(Field("small").GetData(&small));
  EXPECT_EQ(small, -2);

  Field("flag").SetAsBoolean(true);
  uint16_t flag = 0;
  ASSERT_TRUE(Field("flag").GetData(&flag));
  EXPECT_EQ(flag, 1);

  // Dates are stored as day numbers in which 1 January of year 1 is day 1.
  Field("day").SetAsDateTime(EncodeDate(1, 1, 1));
  int32_t day = 0;
  ASSERT_TRUE(Field("day").GetData(&day));
  EXPECT_EQ(day, 1);

  // Times are stored as milliseconds since midnight: 1 second and 500 ms give 1500.
  Field("clock").SetAsDateTime(EncodeTime(0, 0, 1, 500));
  int32_t clock = 0;
  ASSERT_TRUE(Field("clock").GetData(&clock));
  EXPECT_EQ(clock, 1500);

  // Day 2 and 7 ms are stored as one count of milliseconds: 2 * 86400000 + 7 = 172800007.
  Field("stamp").SetAsDateTime(DayNumberToDateTime(2, 7));
  double stamp = 0;
  ASSERT_TRUE(Field("stamp").GetData(&stamp));
  EXPECT_EQ(stamp, 2.0 * 86400000 + 7);

  const char text[] = "ab";
  Field("code").SetAsString(text);
  char code[7] = {};
  ASSERT_TRUE(Field("code").GetData(code));
  // Three bytes are compared so that the terminating zero is checked too.
  EXPECT_EQ(std::memcmp(code, "ab\0", 3), 0);
}

TEST_F(FieldTest, BooleanTextsFollowTheDisplayValues) {
  TBooleanField& flag = static_cast<TBooleanField&>(Field("flag"));
  // Input is matched without regard to case, while reading gives the display spelling.
  flag.SetAsString("true");
  EXPECT_EQ(flag.AsString(), "True");
  flag.SetAsString("FALSE");
  EXPECT_FALSE(flag.AsBoolean());
  EXPECT_EQ(flag.DisplayText(), "False");
  // The text before the semicolon stands for true and the one after it for false; a text without a
  // semicolon is refused below.
  flag.SetDisplayValues("Да;Нет");
  flag.SetAsString("Да");
  EXPECT_EQ(flag.AsString(), "Да");
  EXPECT_THROW(flag.SetAsString("maybe"), EConvertError);
  EXPECT_THROW(flag.SetDisplayValues("yes"), EDatabaseError);
  // Empty text clears the field instead of failing to match a display value.
  flag.SetAsString("");
  EXPECT_TRUE(flag.IsNull());
}

TEST_F(FieldTest, DatesAndTimesUseTheFormatSettings) {
  Field("day").SetAsString("05.03.2021");
  EXPECT_EQ(Field("day").AsString(), "05.03.2021");
  Field("day").SetAsDateTime(EncodeDate(2021, 3, 5) + 0.75);  // the time is dropped
  EXPECT_EQ(Field("day").AsDateTime(), EncodeDate(2021, 3, 5));
  // The display format affects DisplayText only; Text keeps the short date format, the form in
  // which a date is typed in.
  static_cast<TDateTimeField&>(Field("day")).SetDisplayFormat("yyyy-MM-dd");
  EXPECT_EQ(Field("day").DisplayText(), "2021-03-05");
  EXPECT_EQ(Field("day").Text(), "05.03.2021");

  Field("clock").SetAsString("13:45:10");
  EXPECT_EQ(Field("clock").AsString(), "13:45:10");
  Field("stamp").SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
  EXPECT_EQ(Field("stamp").AsString(), "31.12.1999 23:59:58");
  EXPECT_EQ(Field("stamp").Value().AsDateTime(),
            EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
  // February 2021 has 28 days, and an impossible day is refused, not carried over into March.
  EXPECT_THROW(Field("day").SetAsString("31.02.2021"), EConvertError);
}

TEST_F(FieldTest, FloatCurrencyAndBcdValues) {
  Field("amount").SetAsString("12.5");
  EXPECT_DOUBLE_EQ(Field("amount").AsFloat(), 12.5);
  static_cast<TFloatField&>(Field("amount")).SetDisplayFormat("0.000");
  EXPECT_EQ(Field("amount").DisplayText(), "12.500");
  EXPECT_EQ(Field("amount").AsInteger(), 13);

  Field("money").SetAsFloat(-1234.5);
  EXPECT_EQ(Field("money").DisplayText(), "-$1,234.50");
  EXPECT_EQ(Field("money").Value().Type(), VariantType::Currency);

  Field("bcd").SetAsString("12.34");
  // The raw currency value counts ten-thousandths: 12.34 * 10000 = 123400.
  EXPECT_EQ(Field("bcd").AsCurrency(), Currency::FromRaw(123400));
  EXPECT_EQ(Field("bcd").AsString(), "12.34");
  Field("bcd").SetAsInteger(3);
  EXPECT_DOUBLE_EQ(Field("bcd").AsFloat(), 3.0);
}

TEST_F(FieldTest, BytesArePaddedAndCut) {
  TBytesField& raw = static_cast<TBytesField&>(Field("raw"));
  // The column holds 4 bytes: a shorter value is filled up with zeros and a longer one is cut.
  raw.SetAsBytes({1, 2});
  EXPECT_EQ(raw.AsBytes(), (std::vector<uint8_t>{1, 2, 0, 0}));
  raw.SetAsString("abcdef");
  EXPECT_EQ(raw.AsString(), "abcd");
}

TEST_F(FieldTest, ValidationSeesTheNewValueAndCanRefuseIt) {
  TField& code = Field("code");
  code.SetAsString("old");
  // The handler runs before the value reaches the record, yet reading the field inside it gives
  // the new value. Throwing therefore leaves "old" in place.
  code.OnValidate = [](TField& field) {
    if (field.AsString() == "bad") throw EDatabaseError("refused");
  };
  EXPECT_THROW(code.SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(code.AsString(), "old");
  int changes = 0;
  code.OnChange = [&](TField&) { ++changes; };
  code.SetAsString("good");
  EXPECT_EQ(code.AsString(), "good");
  EXPECT_EQ(changes, 1);
}

TEST_F(FieldTest, PersistentFieldsBindByNameTypeAndSize) {
  // The record begun by the fixture is dropped first, and the data set is closed so that its
  // default fields give way to the one made here.
  data_.Cancel();
  data_.Close();
  auto* wrong_size = new TStringField(&data_);
  wrong_size->SetFieldName("code");
  wrong_size->SetSize(5);
  wrong_size->SetDataSet(&data_);
  try {
    data_.Open();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Data: Size mismatch for field 'code', expecting: 5 actual: 6");
  }
  // A failed open must leave the data set closed, so that the field can be corrected and the open
  // tried again.
  EXPECT_FALSE(data_.Active());
  wrong_size->SetSize(6);
  data_.Open();
  EXPECT_FALSE(data_.DefaultFields());
  // With a persistent field present no default fields are created, so one field object stands
  // against thirteen columns.
  EXPECT_EQ(data_.FieldCount(), 1);
  EXPECT_EQ(data_.FieldByName("CODE"), wrong_size);
  EXPECT_EQ(wrong_size->FieldNo(), 1);
  data_.Close();
  delete wrong_size;
}

}  // namespace
}  // namespace platform::db
