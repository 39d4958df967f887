// The tool's pieces on their own: base64, CSV, text encodings, value texts,
// schemas, filters and the demo generator.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/base/field_types.h"
#include "engine/data/data_format/record_image.h"
#include "platform/rtl/exceptions.h"
#include "tools/torvik/base64.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/demo_banners.h"
#include "tools/torvik/demo_directory.h"
#include "tools/torvik/field_text.h"
#include "tools/torvik/record_filter.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/text_encoding.h"

namespace tools {
namespace {

using torvik::TFieldDescriptor;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, KnownTextsRoundTrip) {
  // One, two and three bytes cover each padding length. "f" is 01100110: its first six bits give
  // Z, the other two, filled up with zeros, give g, and two "=" complete the group.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64(Bytes(plain)), encoded);
    EXPECT_EQ(DecodeBase64(encoded), Bytes(plain)) << encoded;
  }
  // All byte values, so that no part of the alphabet is left out. 256 is 85 groups of three and
  // one byte over, so the text also ends in padding.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(Base64Test, RejectsTextsThatAreNotCanonical) {
  // Short padding, a lone digit, spaces, foreign characters and data after padding are refused. So
  // are unused bits that are not zero: "Zh==" would decode to the same byte as "Zg==", and "Zm9="
  // to the same two as "Zm8=".
  for (std::string_view bad :
       {"Zg", "Zg=", "Z===", "Zh==", "Zm9=", "Zm 9", "=Zm9", "Zg==Zg==", "Zm9v!A=="}) {
    EXPECT_FALSE(DecodeBase64(bad)) << bad;
  }
}

// Reads records until Next returns false. A CsvSyntaxError passes through to the caller, which the
// test of bad quoting relies on.
std::vector<std::vector<std::string>> ReadAll(std::string_view text) {
  std::istringstream in{std::string(text)};
  CsvReader reader(in);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  while (reader.Next(fields)) records.push_back(fields);
  return records;
}

TEST(CsvTest, ReadsQuotesLineBreaksAndEmptyFields) {
  using Records = std::vector<std::vector<std::string>>;
  EXPECT_EQ(ReadAll("a,b\r\n1,2\r\n"), (Records{{"a", "b"}, {"1", "2"}}));
  // The last record counts even without a line end.
  EXPECT_EQ(ReadAll("a,b\n1,2"), (Records{{"a", "b"}, {"1", "2"}}));
  // Inside quotes a comma is data and a doubled quote stands for one quote.
  EXPECT_EQ(ReadAll("\"x,y\",\"say \"\"hi\"\"\"\r\n"), (Records{{"x,y", "say \"hi\""}}));
  // A line break inside quotes stays in the field exactly as written, CR included.
  EXPECT_EQ(ReadAll("\"line1\r\nline2\",z\r\n"), (Records{{"line1\r\nline2", "z"}}));
  // Two commas separate three fields, and a quoted empty field reads the same as a bare one.
  EXPECT_EQ(ReadAll(",,\r\n\"\",x\r\n"), (Records{{"", "", ""}, {"", "x"}}));
}

TEST(CsvTest, BlankLinesAtTheEndAndAByteOrderMarkAreNoRecords) {
  using Records = std::vector<std::vector<std::string>>;
  // lines holds the line, counted from 1, on which each record starts, and mark tells whether the
  // text began with the bytes EF BB BF. Blank lines can be judged only by what follows them: they
  // are dropped at the end of the text but kept as records before another one.
  const struct {
    std::string_view text;
    Records records;
    std::vector<size_t> lines;
    bool mark;
  } cases[] = {
      {"a,b\r\n1,2\r\n\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}, false},
      {"a,b\r\n1,2\n\n\r\n\r", {{"a", "b"}, {"1", "2"}}, {1, 2}, false},
      {"\r\n", {}, {}, false},
      // A blank line before another record is a record of one empty field.
      {"a\r\n\r\n\r\nx\r\n\r\n", {{"a"}, {""}, {""}, {"x"}}, {1, 2, 3, 4}, false},
      {"\xEF\xBB\xBF\"a\",b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}, true},
      {"\xEF\xBB\xBF", {}, {}, true},
      // A start that only begins like a byte-order mark stays in the field.
      {"\xEF\xBBx,b\r\n", {{"\xEF\xBBx", "b"}}, {1}, false},
      {"\xEF\r\n\r\n1\r\n", {{"\xEF"}, {""}, {"1"}}, {1, 2, 3}, false},
  };
  for (const auto& c : cases) {
    std::istringstream in{std::string(c.text)};
    CsvReader reader(in);
    Records records;
    std::vector<size_t> lines;
    std::vector<std::string> fields;
    while (reader.Next(fields)) {
      records.push_back(fields);
      lines.push_back(reader.RecordLine());
    }
    EXPECT_EQ(records, c.records) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
    // Asked after the loop, when the start of the text has surely been read. The mark is reported
    // even if no record follows it.
    EXPECT_EQ(reader.HadByteOrderMark(), c.mark) << c.text;
  }
}

TEST(CsvTest, BadQuotingNamesLineAndColumn) {
  struct Case {
    std::string_view text;
    size_t line, column;
  } cases[] = {{"a,b\r\n1,x\"y\r\n", 2, 2},
               {"a,b\r\n\"ok\"x,2\r\n", 2, 1},
               {"a\r\n\"multi\nline\"\r\n\"open,2\r\n", 4, 1}};
  for (const Case& c : cases) {
    try {
      ReadAll(c.text);
      // Reached only if the text was read without an error, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const CsvSyntaxError& error) {
      EXPECT_EQ(error.Line(), c.line) << c.text;
      EXPECT_EQ(error.Column(), c.column) << c.text;
    }
  }
}

TEST(CsvTest, WriterQuotesOnlyWhatNeedsIt) {
  std::ostringstream out;
  CsvWriter writer(out);
  const std::vector<CsvCell> cells = {std::string("plain"), std::nullopt, std::string("a,b"),
                                      std::string("q\"q"), std::string("two\r\nlines")};
  writer.WriteRecord(cells);
  // The missing value is written as nothing at all between its commas, and the record ends with CR
  // LF whatever the platform.
  EXPECT_EQ(out.str(), "plain,,\"a,b\",\"q\"\"q\",\"two\r\nlines\"\r\n");
  std::vector<std::string> back;
  std::istringstream in(out.str());
  CsvReader reader(in);
  ASSERT_TRUE(reader.Next(back));
  // Everything comes back the same except the missing value, which CSV reading can give only as an
  // empty string.
  EXPECT_EQ(back, (std::vector<std::string>{"plain", "", "a,b", "q\"q", "two\r\nlines"}));
}

TEST(TextEncodingTest, ConvertsAndRefusesWhatTheCodePageLacks) {
  const auto cp1251 = TextEncoding::FromName("windows-1251");
  ASSERT_TRUE(cp1251);
  // Each letter takes two bytes in UTF-8 and one in the code page, so a length in bytes differs
  // between the two.
  EXPECT_EQ(cp1251->Encode("Ёж"), std::string("\xA8\xE6"));
  EXPECT_EQ(cp1251->Decode("\xA8\xE6"), "Ёж");
  // Text that the code page cannot hold gives an empty result, with no substitute characters.
  EXPECT_FALSE(cp1251->Encode("日本"));
  EXPECT_FALSE(cp1251->Encode("\xFF\xFE"));  // not UTF-8
  EXPECT_EQ(TextEncoding::FromName("KOI8-R")->CodePageNumber(), 20866);
  EXPECT_TRUE(TextEncoding::FromName("UTF-8")->IsUtf8());
  // An unknown name gives an empty optional and no exception, so callers must test the result
  // before they use it.
  EXPECT_FALSE(TextEncoding::FromName("latin-9"));
  EXPECT_EQ(TableCodePage(0, 0), 1251);
  EXPECT_EQ(TableCodePage(0x0409, 0), 1252);
}

// Builds a lone field for the value tests. Types that take no size, subtype or decimals leave
// those at 0.
TFieldDescriptor Field(uint8_t type, uint8_t size = 0, uint8_t subtype = 0, uint8_t decimals = 0) {
  TFieldDescriptor field;
  field.field_number = 1;
  field.name = "F";
  field.type_code = type;
  field.subtype_code = subtype;
  field.declared_size = size;
  field.declared_decimals = decimals;
  // Must come last, because the data size is worked out from the type and sizes set above. The
  // round-trip test compares it with the length of parsed values.
  field.RecomputeDataSize();
  return field;
}

TEST(TextEncodingTest, MessagesWithNamesInACodePageBecomeUtf8) {
  const TextEncoding cp1251 = *TextEncoding::CodePage(1251);
  // The bytes C8 EC FF are not valid UTF-8, since EC cannot continue the sequence that C8 starts,
  // so they are read in the code page.
  EXPECT_EQ(ReadableMessage("field \xC8\xEC\xFF of d/t.DAT", cp1251), "field Имя of d/t.DAT");
  // A UTF-8 path beside a name in the code page keeps its letters.
  EXPECT_EQ(ReadableMessage("field \xC8\xEC\xFF of Дом/t.DAT", cp1251), "field Имя of Дом/t.DAT");
  // A message that is UTF-8 throughout must come back unchanged.
  EXPECT_EQ(ReadableMessage("all UTF-8: Дом", cp1251), "all UTF-8: Дом");
}

TEST(FieldTextTest, TextsRoundTripPerType) {
  const FieldText texts(*TextEncoding::CodePage(1251));
  using namespace torvik;
  // Each text must be in the exact form that Format writes, because it is compared after a trip
  // through the stored bytes. So a time shows a fraction only if it has one, and numbers carry no
  // spare zeros. The integer cases sit on the limits of their types, and "AQID/w==" is the four
  // bytes 01 02 03 FF.
  const std::pair<TFieldDescriptor, std::string_view> cases[] = {
      {Field(eftString, 10), "Улица 1"},
      {Field(eftDate), "2024-02-29"},
      {Field(eftDate), "0001-01-01"},
      {Field(eftTime), "23:59:59.999"},
      {Field(eftTime), "00:00:00"},
      {Field(eftTimeStamp), "1999-12-31T08:30:00.125"},
      {Field(eftBoolean), "true"},
      {Field(eftBoolean), "false"},
      {Field(eftSmallInt), "-32768"},
      {Field(eftInteger), "2147483647"},
      {Field(eftWord), "65535"},
      {Field(eftLongWord), "4294967295"},
      {Field(eftFloat), "0.1"},
      {Field(eftFloat, 0, estMoney), "-12.75"},
      // Amounts in fixed notation, however small or large.
      {Field(eftFloat, 0, estMoney), "-0.0001"},
      {Field(eftFloat, 0, estMoney), "100000000000000000000"},
      {Field(eftFloat), "1e-05"},
      {Field(eftBCD, 0, 0, 2), "-123.45"},
      {Field(eftBCD, 0, 0, 0), "42"},
      {Field(eftBytes, 4), "AQID/w=="},
  };
  for (const auto& [field, text] : cases) {
    const std::vector<uint8_t> value = texts.Parse(field, text);
    // The value fills the whole field even when the text is shorter: "Улица 1" is 7 bytes in the
    // code page but the field is declared with 10.
    EXPECT_EQ(value.size(), field.data_size) << text;
    EXPECT_EQ(texts.Format(field, value), text) << text;
  }
}

TEST(FieldTextTest, RefusesTextsThatAreNoValueOfTheField) {
  const FieldText texts(*TextEncoding::CodePage(1251));
  using namespace torvik;
  // Most cases miss by one step: four letters for a size of 3, 29 February in a year without one,
  // 32768 for a 16-bit signed field, three decimals where two are kept, and "AQID", which is three
  // bytes for a field of two. Others use a notation that another locale would accept, such as
  // "1,5" or "01.02.2024".
  const std::pair<TFieldDescriptor, std::string_view> cases[] = {
      {Field(eftString, 3), "abcd"},
      {Field(eftString, 10), "日本"},
      {Field(eftDate), "2023-02-29"},
      {Field(eftDate), "01.02.2024"},
      {Field(eftTime), "24:00:00"},
      {Field(eftTimeStamp), "2024-01-01"},
      {Field(eftBoolean), "yes"},
      {Field(eftSmallInt), "32768"},
      {Field(eftInteger), "12x"},
      {Field(eftWord), "-1"},
      {Field(eftFloat), "1,5"},
      {Field(eftBCD, 0, 0, 2), "1.234"},
      {Field(eftBCD, 0, 0, 2), "+1"},
      {Field(eftBytes, 2), "AQID"},
      {Field(eftBytes, 2), "not base64"},
      // NaN has no place in the order of a field's values.
      {Field(eftFloat), "nan"},
      {Field(eftFloat, 0, estMoney), "NaN"},
      {Field(eftFloat), "-nan"},
  };
  for (const auto& [field, text] : cases) {
    EXPECT_THROW(texts.Parse(field, text), ValueTextError) << text;
  }
  // A BCD value beyond what the field holds is called too large, not malformed.
  for (std::string_view text : {"99999999999999999999", "-922337203685478", "922337203685477.59"}) {
    // Texts with a point get a field with two decimals and the others one with none, so the size
    // of the number is the only thing wrong with them.
    const TFieldDescriptor field = Field(eftBCD, 0, 0, text.find('.') == text.npos ? 0 : 2);
    try {
      texts.Parse(field, text);
      ADD_FAILURE() << text;
    } catch (const ValueTextError& error) {
      // The whole message is compared, since the same exception type also reports malformed texts.
      EXPECT_EQ(std::string(error.what()),
                "'" + std::string(text) + "' is too large for the field");
    }
  }
  // The largest amount that fits with two decimals: one hundredth further from zero, as in the
  // last case above, is refused.
  EXPECT_EQ(texts.Format(Field(eftBCD, 0, 0, 2),
                         texts.Parse(Field(eftBCD, 0, 0, 2), "-922337203685477.58")),
            "-922337203685477.58");
}

TEST(FieldTextTest, MemosAreTextOtherBlobsBase64) {
  const FieldText texts(*TextEncoding::CodePage(1251));
  const TFieldDescriptor memo = Field(torvik::eftBlob, 0, torvik::estMemo);
  const TFieldDescriptor graphic = Field(torvik::eftBlob, 0, torvik::estGraphic);
  // A memo is converted to the table's code page, one byte for each letter here, and its line
  // break is kept as it is.
  EXPECT_EQ(texts.ParseBlob(memo, "Да\r\n"), Bytes("\xC4\xE0\r\n"));
  EXPECT_EQ(texts.FormatBlob(memo, Bytes("\xC4\xE0\r\n")), "Да\r\n");
  // Other blobs are bytes with no encoding, so base64 carries them: "R0lG" is the three bytes of
  // "GIF".
  EXPECT_EQ(texts.ParseBlob(graphic, "R0lG"), Bytes("GIF"));
  EXPECT_EQ(texts.FormatBlob(graphic, Bytes("GIF")), "R0lG");
}

// Returns the message so that a test can search it. Accepted JSON gives "no error", which matches
// none of the expected texts, and an exception of another type is not caught and fails the test.
std::string SchemaErrorOf(std::string_view json) {
  try {
    ParseTableSchema(json);
  } catch (const SchemaError& error) {
    return error.what();
  }
  return "no error";
}

TEST(TableSchemaTest, ParsesFieldsIndexesAndTableSettings) {
  // The indexes name their fields in another case than the field list, "id" for "Id" and "ИМЯ" for
  // "Имя", so the lookup has to ignore case for Cyrillic letters too.
  const TableSchema schema = ParseTableSchema(R"({
    "locale": {"language": 1049, "sort": 0}, "blobBlockSize": 1024, "encrypted": true,
    "fields": [{"name": "Имя", "type": "string", "size": 20, "required": true, "default": "x"},
               {"name": "Sum", "type": "bcd", "decimals": 2, "min": 0},
               {"name": "Id", "type": "autoinc"}],
    "indexes": [{"primary": true, "fields": ["id"]},
                {"name": "ByName", "fields": ["имя", "Sum"], "caseInsensitive": true,
                 "compression": "both", "descendingFields": ["ИМЯ"]}]})");
  EXPECT_EQ(schema.language_id, 1049);
  EXPECT_EQ(schema.blob_block_size, 1024);
  EXPECT_TRUE(schema.encrypted);
  ASSERT_EQ(schema.fields.size(), 3u);
  // The JSON is UTF-8, but the schema keeps names in the code page that follows from the locale.
  EXPECT_EQ(schema.fields[0].name, "\xC8\xEC\xFF");  // windows-1251
  EXPECT_TRUE(schema.fields[0].required);
  // The limit was a JSON number and is kept as text.
  EXPECT_EQ(schema.fields[1].minimum_text, "0");
  EXPECT_TRUE(schema.fields[2].IsAutoInc());
  ASSERT_EQ(schema.indexes.size(), 2u);
  // Parsing leaves the index with field names. Resolving it against the field list turns them into
  // field numbers, which count from 1.
  const torvik::TIndexDefinition index =
      ResolveIndexDefinition(schema.indexes[1], schema.fields, 1049);
  EXPECT_EQ(index.field_numbers, (std::vector<uint16_t>{1, 2}));
  // One flag for each key field, in key order: only the first is listed in descendingFields.
  EXPECT_EQ(index.field_descending, (std::vector<bool>{true, false}));
  EXPECT_EQ(index.compression, 3);
  EXPECT_TRUE(index.case_insensitive);
}

// Defaults and limits are written the tool's way and stored the way the
// engine reads them in the table's locale.
TEST(TableSchemaTest, ValueTextsAreStoredInTheTablesFormats) {
  // Builds a schema of one field and returns its stored default. The value is pasted in as raw
  // JSON, so text values bring their own quotes, and a locale that is given must end with a comma.
  const auto stored = [](std::string_view locale, std::string_view type, std::string_view value) {
    const TableSchema schema =
        ParseTableSchema("{" + std::string(locale) + R"("fields": [{"name": "A", "type": ")" +
                         std::string(type) + R"(", "default": )" + std::string(value) + "}]}");
    return schema.fields[0].default_text;
  };
  const std::string ru = R"("locale": {"language": 1049},)";
  // The same value is stored differently by locale: 2020-01-02 becomes "02.01.2020" with language
  // 1049 and "1/2/2020" without a locale, where the month comes first. With 1049 the decimal sign
  // is a comma, also before the milliseconds. The word "date" is no date value and is kept as it
  // stands.
  const struct {
    std::string locale;
    std::string_view type, value, stored;
  } cases[] = {
      {ru, "date", R"("2020-01-02")", "02.01.2020"},
      {"", "date", R"("2020-01-02")", "1/2/2020"},
      {ru, "date", R"("date")", "date"},
      {ru, "float", "1.5", "1,5"},
      {ru, "money", R"("-0.25")", "-0,25"},
      {"", "float", "1.5", "1.5"},
      {ru, "time", R"("13:05:00.250")", "13:05:00,250"},
      {ru, "timestamp", R"("2024-02-29T08:30:00")", "29.02.2024 08:30:00"},
      {ru, "integer", "-7", "-7"},
      {ru, "boolean", "true", "True"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.value));
    // Declared outside the macro, whose statement runs in a block of its own, so that the result
    // can be compared afterwards.
    std::string text;
    ASSERT_NO_THROW(text = stored(c.locale, c.type, c.value));
    EXPECT_EQ(text, c.stored);
  }
  // Limits go through the same conversion as defaults, here from a quoted amount with decimals.
  EXPECT_EQ(ParseTableSchema("{" + ru + R"("fields": [{"name": "A", "type": "bcd", "decimals": 2,
                                "min": "-1.25"}]})")
                .fields[0]
                .minimum_text,
            "-1,25");
}

TEST(TableSchemaTest, ErrorsSayWhere) {
  // Each expected text is only a part of the message and mostly names the place by its path,
  // counted from 0: "fields[1]" is the second field. The overlong names have 31 characters, one
  // above the limit. Limits are compared as values of the field's type, so 2024-03-01 lies above
  // 2024-02-29. Settings that would have no effect are errors too, such as descendingFields in an
  // index that is descending as a whole.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{", "not JSON"},
      {R"({"fields": []})", "fields must be a list of at least one field"},
      {R"({"fields": [{"name": "A", "type": "text"}]})", "fields[0].type \"text\""},
      {R"({"fields": [{"name": "A", "type": "string"}]})", "fields[0].size is missing"},
      {R"({"fields": [{"name": "A", "type": "string", "size": 251}]})", "fields[0].size must"},
      {R"({"fields": [{"name": "A", "type": "integer", "size": 4}]})", "is not taken"},
      {R"({"fields": [{"name": "A", "type": "bcd", "decimals": 5}]})", "fields[0].decimals"},
      {R"({"fields": [{"name": "A", "type": "float", "min": [1]}]})", "fields[0].min must be"},
      {R"({"fields": [{"name": "A", "type": "autoinc"}, {"name": "B", "type": "autoinc"}]})",
       "fields[1] is a second autoinc field"},
      {R"({"fields": [{"name": "A234567890123456789012345678901", "type": "date"}]})",
       "fields[0].name is longer than 30 characters"},
      {R"({"fields": [{"name": "A", "type": "date"}],
           "indexes": [{"name": "I234567890123456789012345678901", "fields": ["A"]}]})",
       "indexes[0] name is longer than 30 characters"},
      {R"({"fields": [{"name": "A", "type": "integer", "min": 10, "max": 5}]})",
       "fields[0].min lies above max"},
      {R"({"fields": [{"name": "A", "type": "date", "min": "2024-03-01", "max": "2024-02-29"}]})",
       "fields[0].min lies above max"},
      {R"({"locale": {"language": 1049}, "fields": [{"name": "A", "type": "string", "size": 5,
           "min": "я", "max": "Б"}]})",
       "fields[0].min lies above max"},
      {R"({"fields": [{"name": "A", "type": "date", "default": "01.02.2024"}]})",
       "fields[0].default '01.02.2024' is not a date (YYYY-MM-DD)"},
      {R"({"locale": {"language": 1049}, "fields": [{"name": "A", "type": "float",
           "default": 0.30000000000000004}]})",
       "fields[0].default '0.30000000000000004' has no exact text in the table's formats"},
      {R"({"fields": [{"name": "A", "type": "date"}, {"name": "B", "type": "date"}],
           "indexes": [{"name": "I", "fields": ["A", "B"], "descending": true,
                        "descendingFields": ["B"]}]})",
       "indexes[0] descendingFields[0] has no effect: the whole index is descending"},
      {R"({"locale": {"language": 1049}, "fields": [{"name": "A", "type": "date"}],
           "indexes": [{"name": "I", "fields": ["A"], "descendingFields": ["A"]}]})",
       "descendingFields[0] has no effect: with a locale only string fields sort descending"},
      {R"({"fields": [{"name": "A", "type": "date"}], "colour": 1})", "unknown key \"colour\""},
      {R"({"locale": {"language": 7}, "fields": [{"name": "A", "type": "date"}]})", "locale"},
      {R"({"fields": [{"name": "A", "type": "date"}], "indexes": [{"name": "I", "fields": ["B"]}]})",
       "indexes[0] fields[0] names no field"},
      {R"({"fields": [{"name": "A", "type": "date"}],
           "indexes": [{"name": "I", "fields": ["A"], "descendingFields": ["B"]}]})",
       "descendingFields[0] is not a key field"},
      {R"({"fields": [{"name": "A", "type": "date"}], "blobBlockSize": 18})", "blobBlockSize"},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_NE(SchemaErrorOf(json).find(expected), std::string::npos)
        << json << " gave " << SchemaErrorOf(json);
  }
}

// What the filters accept is the cursor's to decide (the commands' tests
// show it); the tool parses them over the table's fields.
TEST(RecordFilterTest, ParsesFilterTextsOverTheFields) {
  // The schema parser serves here only to get a field list for the filters.
  const TableSchema schema = ParseTableSchema(R"({"fields": [
      {"name": "Name", "type": "string", "size": 10}, {"name": "Qty", "type": "integer"},
      {"name": "Born", "type": "date"}]})");
  // The second text writes "name" for the field "Name", so field names in filters ignore case.
  for (const char* text :
       {"Qty = 7", "name = 'Bob' and Qty > 5", "Qty < 7 or Name = 'Al'", "Born >= '2024-02-29'"}) {
    EXPECT_NE(ParseFilterText(schema.fields, text), nullptr) << text;
  }
  // An unknown field and a missing operand are errors of the filter itself.
  EXPECT_THROW(ParseFilterText(schema.fields, "Colour = 1"), FilterError);
  EXPECT_THROW(ParseFilterText(schema.fields, "Qty >"), FilterError);
  // A date in another notation parses as a filter but fails when the literal is converted, and
  // comes out as the platform's exception.
  EXPECT_THROW(ParseFilterText(schema.fields, "Born = '29.02.2024'"), platform::EConvertError);
}

TEST(DemoDirectoryTest, SameSeedSameDirectoryAndSoundValues) {
  // Two runs with one seed and a third with another: the first two must agree, and the third must
  // differ.
  const DemoDirectory a = GenerateDemoDirectory(7, 3000);
  const DemoDirectory b = GenerateDemoDirectory(7, 3000);
  const DemoDirectory c = GenerateDemoDirectory(8, 3000);
  // Stops the test if the count is wrong, as front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(a.subscribers.size(), 3000u);
  EXPECT_EQ(a.subscribers.front().number, b.subscribers.front().number);
  EXPECT_EQ(a.subscribers.back().name, b.subscribers.back().name);
  EXPECT_NE(a.subscribers.front().number, c.subscribers.front().number);

  const TextEncoding cp1251 = *TextEncoding::CodePage(1251);
  ASSERT_EQ(a.streets.size(), kDemoStreetCount);
  // Collects the codes to prove them unique: a duplicate would leave the set smaller than the
  // list. Subscribers are checked against the same set further down.
  std::set<std::string> codes;
  for (const DemoStreet& street : a.streets) {
    const auto name = cp1251.Encode(street.name);
    // An ASSERT, because the lines below dereference the encoded name.
    ASSERT_TRUE(name) << street.name;
    // The limit is in bytes of windows-1251, where a letter takes one byte, so it is measured on
    // the encoded name and not on the UTF-8 text.
    EXPECT_LE(name->size(), 40u);
    EXPECT_EQ(street.code.size(), 5u);
    codes.insert(street.code);
  }
  EXPECT_EQ(codes.size(), kDemoStreetCount);
  // A partial name lists several streets.
  const size_t sharing = std::count_if(a.streets.begin(), a.streets.end(), [](const DemoStreet& s) {
    return s.name.find("САДОВ") != std::string::npos;
  });
  // One hit would show that the name exists but not that a partial search returns a list.
  EXPECT_GE(sharing, 2u);

  std::set<std::string> numbers;
  for (const DemoSubscriber& subscriber : a.subscribers) {
    EXPECT_EQ(subscriber.number.size(), 7u);
    // Seven characters without a leading zero, so a number keeps its length even when it is read
    // as an integer.
    EXPECT_NE(subscriber.number[0], '0');
    numbers.insert(subscriber.number);
    // Every subscriber must point to a street that exists in the same directory.
    EXPECT_TRUE(codes.count(subscriber.street_code)) << subscriber.street_code;
    EXPECT_LE(cp1251.Encode(subscriber.name)->size(), 120u);
    EXPECT_LE(cp1251.Encode(subscriber.korpus)->size(), 5u);
  }
  // No two subscribers share a number.
  EXPECT_EQ(numbers.size(), a.subscribers.size());
}

// The read callback for giflib. UserData points to the bytes and the position reached so far,
// which moves on with each call. Near the end it copies only what is left, and the short count
// tells giflib that the data has run out.
int ReadFromVector(GifFileType* file, GifByteType* bytes, int count) {
  auto* source = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(file->UserData);
  const int available = static_cast<int>(source->first->size() - source->second);
  const int taken = std::min(count, available);
  std::copy_n(source->first->data() + source->second, taken, bytes);
  source->second += taken;
  return taken;
}

// An empty image marks a text banner, so every banner is checked either as text or as a GIF. The
// GIFs are decoded again with giflib, which tests the written bytes and not just the generator's
// own data.
TEST(DemoBannersTest, TwoAnimatedGifsUnderTheLimitAndTwoTextBanners) {
  const std::vector<DemoBanner> banners = GenerateDemoBanners();
  int images = 0, texts = 0;
  for (const DemoBanner& banner : banners) {
    if (banner.image.empty()) {
      ++texts;
      // Every line, the last too, ends with CR LF, and none is empty.
      EXPECT_TRUE(banner.text.ends_with("\r\n"));
      // Two line ends in a row would be an empty line.
      EXPECT_EQ(banner.text.find("\r\n\r\n"), std::string::npos);
      // Each line ends with one CR, so this asks for at least three lines.
      EXPECT_GE(std::count(banner.text.begin(), banner.text.end(), '\r'), 3);
      continue;
    }
    ++images;
    EXPECT_LT(banner.image.size(), kMaxBannerImageBytes);
    // Must outlive gif, which keeps a pointer to it and reads through it until it is closed.
    std::pair<const std::vector<uint8_t>*, size_t> source{&banner.image, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadFromVector, &error);
    // Stops here on a failed open, since the calls below need a valid handle.
    ASSERT_NE(gif, nullptr);
    // Reads all frames and fills in ImageCount, so it has to run before the count is checked.
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, kBannerWidth);
    EXPECT_EQ(gif->SHeight, kBannerHeight);
    // More than one frame is what makes the image animated.
    EXPECT_GT(gif->ImageCount, 1);
    DGifCloseFile(gif, &error);
  }
  EXPECT_GE(images, 2);
  EXPECT_GE(texts, 2);
}

}  // namespace
}  // namespace tools
