/*
 * Checks the bytes of index keys, their order and the sort images made from them, against literal
 * expectations and independent models. KeyTable turns a field list into record images and key
 * layouts. A test puts values into a record, asks for a layout over some fields, builds the key
 * with KeyOf and looks at its bytes or hands two keys to Compare. Layouts without a locale are
 * held to plain byte order, those with one to the collation. The random tests draw from generators
 * with fixed seeds, so a failing run repeats.
 */
#include "engine/index/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/descriptor_validation.h"
#include "engine/data/data_format/format_testing.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_layout.h"
#include "engine/index/index_builder.h"

namespace torvik {
namespace {

using testing::MakeField;
using TBytes = std::vector<uint8_t>;

constexpr platform::os::LocaleId kNoLocale = 0;
constexpr platform::os::LocaleId kRussian = 0x0419;

// A table of the given fields with records made field by field, and indexes
// over it.
class KeyTable {
 public:
  // Validation takes fields_ before a record is sized or an index laid out from it, so every
  // helper below works on descriptors that have passed it.
  explicit KeyTable(TFieldDescriptors fields) : fields_(std::move(fields)) {
    ValidateFieldDescriptors(fields_, true, {0, 0, "KEYS.DAT"});
  }

  // The image starts as zeros with just the record ID set, and a field that is never put reads as
  // null. Tests rely on this: leaving out a Put call is how they make a null.
  TBytes NewRecord(int32_t record_id = 1) const {
    TBytes record(StoredRecordSize(fields_), 0);
    SetRecordId(record, record_id);
    return record;
  }
  // Field numbers count from 1, as in an index descriptor, hence the subtraction. A null pointer
  // as the value makes the field null.
  void Put(TBytes& record, int field_number, const void* value) const {
    PutFieldValue(fields_[field_number - 1], record, static_cast<const uint8_t*>(value));
  }
  // The value's width is that of T, not of the field, so T must match the field's data size:
  // uint16_t for a boolean, int64_t for the BCD field.
  template <typename T>
  void PutNumber(TBytes& record, int field_number, T value) const {
    uint8_t bytes[sizeof(T)];
    StoreLittleEndian<T>(bytes, value);
    Put(record, field_number, bytes);
  }
  // The buffer has the field's full data size and at most one byte less is copied, so a
  // terminating zero always remains. A string field of 5 has 6 data bytes and takes 5 characters;
  // longer text is cut. A text that is empty or all blanks ends up as null in the key.
  void PutText(TBytes& record, int field_number, const std::string& text) const {
    TBytes value(fields_[field_number - 1].data_size, 0);
    std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
    Put(record, field_number, value.data());
  }
  void PutNull(TBytes& record, int field_number) const { Put(record, field_number, nullptr); }

  // The defaults describe an ascending, non-unique, case-sensitive primary index without a locale,
  // so a test names just what differs.
  struct IndexOptions {
    uint8_t index_number = kPrimaryIndex;
    bool unique = false;
    bool descending = false;
    bool case_insensitive = false;
    uint16_t descending_fields = 0;  // bit i: key field i (0-based) descending
    platform::os::LocaleId locale = kNoLocale;
  };
  // Builds the descriptor from field numbers in key order and prepares its layout. It is meant for
  // descriptors that fit the table; a refusal counts as a test failure here, so tests of refusals
  // call Create themselves.
  TKeyLayout Layout(std::vector<uint16_t> key_fields, const IndexOptions& options) const {
    TIndexDescriptor descriptor;
    descriptor.name = "Test";
    descriptor.unique = options.unique;
    descriptor.descending = options.descending;
    descriptor.case_insensitive = options.case_insensitive;
    descriptor.field_count = static_cast<uint8_t>(key_fields.size());
    std::copy(key_fields.begin(), key_fields.end(), descriptor.field_numbers.begin());
    // Bits go by position in the key, not by field number: with key fields {3, 1}, bit 0 marks
    // field 3 as descending.
    for (uint8_t i = 0; i < kMaxIndexFields; ++i) {
      descriptor.field_descending[i] = (options.descending_fields >> i) & 1;
    }
    // Create refuses a key size other than the one the fields give, so the size is computed last,
    // when the unique flag and the field list it depends on are in place.
    descriptor.key_size = *ComputeKeySize(options.index_number, descriptor, fields_);
    std::optional<TKeyLayout> layout =
        TKeyLayout::Create(options.index_number, descriptor, fields_, options.locale);
    EXPECT_TRUE(layout);
    return *layout;
  }
  TKeyLayout Layout(std::vector<uint16_t> key_fields) const { return Layout(key_fields, {}); }

  const TFieldDescriptors& Fields() const { return fields_; }

 private:
  TFieldDescriptors fields_;
};

// The key buffer starts as 0xCC rather than zero, so a byte that BuildKey left unwritten would
// show up in a comparison with expected bytes.
TBytes KeyOf(const TKeyLayout& layout, const TBytes& record) {
  TBytes key(layout.KeySize(), 0xCC);
  layout.BuildKey(record, key);
  return key;
}

// Compares whole keys in the layout's own direction, so for a descending index the result is
// already reversed.
int Compare(const TKeyLayout& layout, const TBytes& a, const TBytes& b) {
  return layout.CompareKeys(a.data(), b.data());
}

// Signed integers are stored highest byte first with the sign bit flipped: -1 is FF FF FF FF and
// becomes 7F FF FF FF, just below 80 00 00 00 for 0. A non-negative double gets its sign bit set,
// so 1.0 goes from 3F F0 to BF F0; a negative one has all bits inverted, so -1.0 goes from BF F0
// 00 to 40 0F FF. Both zeros give the same key.
TEST(KeyEncodingTest, EveryTypeEncodesInValueOrder) {
  const KeyTable table(
      {MakeField(1, "I", eftInteger), MakeField(2, "S", eftSmallInt), MakeField(3, "W", eftWord),
       MakeField(4, "F", eftFloat), MakeField(5, "T", eftString, 5), MakeField(6, "L", eftLongWord),
       MakeField(7, "B", eftBoolean), MakeField(8, "D", eftBCD), MakeField(9, "X", eftBytes, 3),
       MakeField(10, "Id", eftInteger, 0, estAutoInc)});
  // The expected bytes are the whole key, value flag first: 1 for a value, 0 for null.
  struct Case {
    const char* what;
    int field;
    std::function<void(TBytes&)> put;
    TBytes expected;
  };
  // The flag byte is what puts null first. A null integer has the same value bytes as 0, yet its
  // flag 0 sorts it even before INT32_MIN, whose key is 1, 0, 0, 0, 0. The longword is copied as
  // stored, so its keys do not follow numeric order: 256 (0, 1, 0, 0) comes before 1 (1, 0, 0, 0).
  const Case cases[] = {
      {"integer -1",
       1,
       [&](TBytes& r) { table.PutNumber<int32_t>(r, 1, -1); },
       {1, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"integer 0", 1, [&](TBytes& r) { table.PutNumber<int32_t>(r, 1, 0); }, {1, 0x80, 0, 0, 0}},
      {"integer 1", 1, [&](TBytes& r) { table.PutNumber<int32_t>(r, 1, 1); }, {1, 0x80, 0, 0, 1}},
      {"null integer", 1, [&](TBytes& r) { table.PutNull(r, 1); }, {0, 0x80, 0, 0, 0}},
      {"smallint -2", 2, [&](TBytes& r) { table.PutNumber<int16_t>(r, 2, -2); }, {1, 0x7F, 0xFE}},
      {"word 65535",
       3,
       [&](TBytes& r) { table.PutNumber<uint16_t>(r, 3, 65535); },
       {1, 0xFF, 0xFF}},
      {"float 0.0",
       4,
       [&](TBytes& r) { table.PutNumber<double>(r, 4, 0.0); },
       {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"float -0.0",
       4,
       [&](TBytes& r) { table.PutNumber<double>(r, 4, -0.0); },
       {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"float -1.0",
       4,
       [&](TBytes& r) { table.PutNumber<double>(r, 4, -1.0); },
       {1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float 1.0",
       4,
       [&](TBytes& r) { table.PutNumber<double>(r, 4, 1.0); },
       {1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"string ab", 5, [&](TBytes& r) { table.PutText(r, 5, "ab"); }, {1, 'a', 'b', 0, 0, 0, 0}},
      {"null string", 5, [&](TBytes& r) { table.PutText(r, 5, "  "); }, {0, 0, 0, 0, 0, 0, 0}},
      {"longword raw, lowest byte first",
       6,
       [&](TBytes& r) { table.PutNumber<uint32_t>(r, 6, 0x01020304); },
       {1, 4, 3, 2, 1}},
      {"boolean true", 7, [&](TBytes& r) { table.PutNumber<uint16_t>(r, 7, 1); }, {1, 0, 1}},
      {"bcd -72",
       8,
       [&](TBytes& r) { table.PutNumber<int64_t>(r, 8, -72); },
       {1, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xB8}},
      {"bytes raw", 9, [&](TBytes& r) { table.Put(r, 9, "\x09\x08\x07"); }, {1, 9, 8, 7}},
      {"autoinc is the record id", 10, [&](TBytes& r) { SetRecordId(r, 258); }, {1, 0x80, 0, 1, 2}},
  };
  // Every case gets a primary index on its single field, so the key holds no other field and no
  // record ID. The auto-increment case overwrites the ID that NewRecord set: 258 is 0x0102 and
  // ends the key as 1, 2.
  for (const Case& c : cases) {
    TBytes record = table.NewRecord();
    c.put(record);
    EXPECT_EQ(KeyOf(table.Layout({static_cast<uint16_t>(c.field)}), record), c.expected) << c.what;
  }
}

TEST(KeyEncodingTest, NonUniqueSecondaryKeysEndWithTheRecordId) {
  const KeyTable table({MakeField(1, "Street", eftInteger)});
  // Five bytes are the flag and the integer, the other four the record ID, encoded like a signed
  // integer with its top bit flipped.
  const TKeyLayout layout = table.Layout({1}, {.index_number = 2});
  ASSERT_EQ(layout.KeySize(), 5 + 4);
  TBytes early = table.NewRecord(5);
  TBytes late = table.NewRecord(300);
  table.PutNumber<int32_t>(early, 1, 17);
  table.PutNumber<int32_t>(late, 1, 17);
  const TBytes early_key = KeyOf(layout, early);
  EXPECT_EQ(early_key, (TBytes{1, 0x80, 0, 0, 17, 0x80, 0, 0, 5}));
  // Both records hold 17, so the first five bytes tie and the record ID decides: 80 00 00 05 comes
  // before 80 00 01 2C, which is 300.
  EXPECT_LT(Compare(layout, early_key, KeyOf(layout, late)), 0);

  // The same index made unique carries no suffix.
  EXPECT_EQ(table.Layout({1}, {.index_number = 2, .unique = true}).KeySize(), 5);
}

TEST(KeyEncodingTest, CaseFoldingWithoutLocaleTouchesOnlyAsciiLetters) {
  const KeyTable table({MakeField(1, "Name", eftString, 6)});
  const TKeyLayout layout = table.Layout({1}, {.case_insensitive = true});
  TBytes lower = table.NewRecord();
  TBytes upper = table.NewRecord();
  // The accented byte is the same 0xE9 in both texts, so the keys become equal through the folding
  // of the three ASCII letters alone.
  table.PutText(lower, 1, "abc\xE9");  // e acute in code page 1252
  table.PutText(upper, 1, "ABC\xE9");
  EXPECT_EQ(KeyOf(layout, lower), KeyOf(layout, upper));
  EXPECT_EQ(KeyOf(layout, lower), (TBytes{1, 'A', 'B', 'C', 0xE9, 0, 0, 0}));
  table.PutText(upper, 1, "ABC\xC9");  // its capital stays a different key
  EXPECT_NE(KeyOf(layout, lower), KeyOf(layout, upper));
}

TEST(KeyEncodingTest, DescendingFieldsWithoutLocaleAreInverted) {
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "S", eftString, 3)});
  // Inversion covers the value flag too, 1 becoming 0xFE. In the string field 'a' (0x61) becomes
  // 0x9E and the first zero after the text becomes 0xFF, while the field's last byte stays 0. That
  // inverted padding puts "ab" after "abc", whose third character gives 0x9C, as a descending
  // order requires.
  const TKeyLayout layout = table.Layout({1, 2}, {.descending_fields = 0b11});
  TBytes record = table.NewRecord();
  table.PutNumber<int32_t>(record, 1, 1);
  table.PutText(record, 2, "ab");
  EXPECT_EQ(KeyOf(layout, record), (TBytes{0xFE, 0x7F, 0xFF, 0xFF, 0xFE,  // 1, inverted
                                           0xFE, 0x9E, 0x9D, 0xFF, 0x00}))
      << "a string keeps its terminating zero";

  // Null sorts after every value of a descending field.
  TBytes null_record = table.NewRecord();
  table.PutNull(null_record, 1);
  // The null's flag 0 inverts to 0xFF, above the 0xFE of a value, so the first byte decides.
  EXPECT_GT(Compare(layout, KeyOf(layout, null_record), KeyOf(layout, record)), 0);

  // A descending index leaves the bytes alone and reverses the comparison.
  const TKeyLayout whole = table.Layout({1, 2}, {.descending = true, .descending_fields = 0b1});
  // The per-field flag of the integer has no effect on the bytes here, because the whole index is
  // descending and its direction is applied in the comparison instead.
  EXPECT_EQ(KeyOf(whole, record), (TBytes{1, 0x80, 0, 0, 1, 1, 'a', 'b', 0, 0}));
  // By bytes the null key is the smaller one, flag 0 against 1; the reversed comparison turns that
  // into greater.
  EXPECT_GT(Compare(whole, KeyOf(whole, null_record), KeyOf(whole, record)), 0);
}

TEST(KeyEncodingTest, SysDeletedKeyIsStatusAndRecordId) {
  const KeyTable table({MakeField(1, "N", eftInteger)});
  TBytes record = table.NewRecord(7);
  SetRecordStatus(record, TRecordStatus::Deleted);
  // BuildDeletedKey and the SysDeleted layout are two ways to the same key and must agree byte for
  // byte: first the status, without a value flag, then the encoded record ID.
  std::array<uint8_t, kSysDeletedKeySize> key{};
  BuildDeletedKey(record, key);
  EXPECT_EQ(TBytes(key.begin(), key.end()), (TBytes{1, 0x80, 0, 0, 7}));
  const TKeyLayout layout = TKeyLayout::SysDeleted();
  EXPECT_TRUE(layout.ComparesBytewise());
  EXPECT_EQ(KeyOf(layout, record), TBytes(key.begin(), key.end()));
}

TEST(KeyLayoutTest, DescriptorsThatDoNotFitTheTableAreRefused) {
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "S", eftString, 3)});
  // The descriptor is filled in by hand and changed one step at a time, so each refusal comes from
  // the single value that no longer fits.
  TIndexDescriptor descriptor;
  descriptor.field_count = 2;
  descriptor.field_numbers = {1, 2};
  // The integer takes a flag and 4 bytes; the string of 3 takes a flag, 3 characters and a
  // terminating zero.
  descriptor.key_size = 5 + 5;
  const auto fields = std::span<const TFieldDescriptor>(table.Fields());
  EXPECT_TRUE(TKeyLayout::Create(kPrimaryIndex, descriptor, fields, kNoLocale));
  descriptor.key_size = 9;
  EXPECT_FALSE(TKeyLayout::Create(kPrimaryIndex, descriptor, fields, kNoLocale));
  descriptor.key_size = 10;
  // The descriptor that suits the primary index is refused as index 3: it is a non-unique
  // secondary one there, whose keys end with a 4-byte record ID and so need 14 bytes.
  EXPECT_FALSE(TKeyLayout::Create(3, descriptor, fields, kNoLocale)) << "needs the suffix";
  // The table has two fields, so field 3 does not exist; the key size is right again and cannot be
  // the reason.
  descriptor.field_numbers = {1, 3};
  EXPECT_FALSE(TKeyLayout::Create(kPrimaryIndex, descriptor, fields, kNoLocale));
  // The "Sys Deleted" index is checked as well, although its key does not come from the table's
  // fields: its size is 5, and 6 is refused.
  TIndexDescriptor deleted = SysDeletedDescriptor();
  deleted.key_size = 6;
  EXPECT_FALSE(TKeyLayout::Create(kSysDeletedIndex, deleted, fields, kNoLocale));
}

TEST(KeyLayoutTest, RecordsTooShortForTheKeyFieldsAreNotRead) {
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "F", eftFloat)});
  const TKeyLayout layout = table.Layout({2});
  TBytes record = table.NewRecord();
  // The float is the last field of the record, so an image one byte short already cuts into it.
  // BuildKey must throw instead of reading past the end of the span.
  record.pop_back();
  TBytes key(layout.KeySize());
  EXPECT_THROW(layout.BuildKey(record, key), std::out_of_range);
}

// Partial, search and range keys on an index of an integer and a string.
class PartialKeyTest : public ::testing::Test {
 protected:
  // The key of this record is 1, 80 00 00 2A for 42, then 1, 'a', 'b', 'c', 0, 0: eleven bytes. A
  // non-unique secondary index adds four for record ID 9.
  PartialKeyTest() {
    table_.PutNumber<int32_t>(record_, 1, 42);
    table_.PutText(record_, 2, "abc");
  }
  TBytes Key(const TKeyLayout& layout) const { return KeyOf(layout, record_); }

  // This member must stay declared before the record, whose initializer calls NewRecord on it;
  // members are initialized in order of declaration.
  const KeyTable table_{{MakeField(1, "N", eftInteger), MakeField(2, "S", eftString, 4)}};
  TBytes record_ = table_.NewRecord(9);
};

TEST_F(PartialKeyTest, OneWholeFieldKeepsFiveBytesAndFillsByDirection) {
  const TKeyLayout ascending = table_.Layout({1, 2}, {.unique = true});
  TBytes key = Key(ascending);
  // One whole field is its flag and four value bytes, so 5 is returned and the six bytes of the
  // string field are overwritten with the fill.
  EXPECT_EQ(ascending.MakePartialKey(key, 1, 0, ascending.FirstKeyFill()), 5);
  EXPECT_EQ(key, (TBytes{1, 0x80, 0, 0, 42, 0, 0, 0, 0, 0, 0}));

  key = Key(ascending);
  ascending.MakeRangeEnd(key, 1);
  EXPECT_EQ(key, (TBytes{1, 0x80, 0, 0, 42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // In a descending index greater bytes come first, so the fills change places: the start of the
  // range gets 0xFF and the end gets 0x00.
  const TKeyLayout descending = table_.Layout({1, 2}, {.unique = true, .descending = true});
  key = Key(descending);
  descending.MakeRangeStart(key, 1);
  EXPECT_EQ(key, (TBytes{1, 0x80, 0, 0, 42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  key = Key(descending);
  descending.MakeRangeEnd(key, 1);
  EXPECT_EQ(key, (TBytes{1, 0x80, 0, 0, 42, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PartialKeyTest, SearchKeysAndTheirMatchLength) {
  const TKeyLayout unique = table_.Layout({1, 2}, {.unique = true});
  const TKeyLayout non_unique = table_.Layout({1, 2}, {.index_number = 1});
  // A field count of 0 means the whole key if no characters are asked for either; the match length
  // is the number of leading key bytes that a found key must share.
  struct Case {
    const char* what;
    const TKeyLayout* layout;
    uint8_t fields;
    uint16_t characters;
    uint16_t match_length;
  };
  // Lengths add up from flags and values. One field and two characters keep 5 bytes of the
  // integer, then the string's flag and two characters, 8 in all. No fields and two characters
  // keep the first field's flag and two bytes, 3 in all, here taken from the integer. The
  // non-unique key has 15 bytes, but 4 of them are the record ID and never take part in the match.
  const Case cases[] = {
      {"whole key of a unique index", &unique, 0, 0, 11},
      {"all fields of a unique index", &unique, 2, 0, 11},
      {"one field", &unique, 1, 0, 5},
      {"two leading characters of the first field's string", &unique, 1, 2, 5 + 3},
      {"characters of field 1 only", &unique, 0, 2, 3},
      {"non-unique: all fields, never the record id", &non_unique, 0, 0, 11},
      {"non-unique: one field", &non_unique, 1, 0, 5},
  };
  for (const Case& c : cases) {
    TBytes key = Key(*c.layout);
    // MakeSearchKey works in place, so the full key is copied first, to serve both as the
    // reference for the kept prefix and as the stored key to be found.
    const TBytes full = key;
    const uint16_t length = c.layout->MakeSearchKey(key, c.fields, c.characters);
    EXPECT_EQ(length, c.match_length) << c.what;
    EXPECT_TRUE(std::equal(key.begin(), key.begin() + length, full.begin())) << c.what;
    // The rest must be zero, since both layouts are ascending and a search starts at the lowest
    // key with the prefix. Where the whole key is kept there is no rest and the check holds
    // trivially.
    EXPECT_TRUE(std::all_of(key.begin() + length, key.end(), [](uint8_t b) { return b == 0; }))
        << c.what;
    EXPECT_TRUE(c.layout->KeyMatches(full.data(), key.data(), length)) << c.what;
  }
}

TEST_F(PartialKeyTest, LeadingCharactersMatchLongerValues) {
  const TKeyLayout layout = table_.Layout({1, 2}, {.unique = true});
  TBytes search = table_.NewRecord();
  table_.PutNumber<int32_t>(search, 1, 42);
  table_.PutText(search, 2, "ab");
  TBytes search_key = KeyOf(layout, search);
  // One field and two characters give a match length of 8, which ends at 'b'. The stored "abc"
  // differs from the search text only behind that.
  const uint16_t length = layout.MakeSearchKey(search_key, 1, 2);
  EXPECT_TRUE(layout.KeyMatches(Key(layout).data(), search_key.data(), length));
  table_.PutText(search, 2, "ax");
  search_key = KeyOf(layout, search);
  // With "ax" the eighth byte differs. MakeSearchKey rewrites the key without resizing the vector,
  // so the pointer passed in the same call stays good whichever argument is evaluated first, and
  // the comparison runs after both.
  EXPECT_FALSE(layout.KeyMatches(Key(layout).data(), search_key.data(),
                                 layout.MakeSearchKey(search_key, 1, 2)));
}

TEST_F(PartialKeyTest, RangeBoundsOfANonUniqueIndexDropTheRecordId) {
  // With a field count of 0 all of both fields is kept and the four bytes of the record ID are
  // filled, so the bounds enclose every record with these values, whatever its ID.
  const TKeyLayout layout = table_.Layout({1, 2}, {.index_number = 1});
  TBytes start = Key(layout);
  TBytes end = Key(layout);
  layout.MakeRangeStart(start, 0);
  layout.MakeRangeEnd(end, 0);
  EXPECT_EQ(TBytes(start.end() - 4, start.end()), TBytes(4, 0x00));
  EXPECT_EQ(TBytes(end.end() - 4, end.end()), TBytes(4, 0xFF));
  EXPECT_LE(Compare(layout, start, Key(layout)), 0);
  EXPECT_GE(Compare(layout, end, Key(layout)), 0);

  // A unique index given no field count keeps its bounds whole.
  const TKeyLayout unique = table_.Layout({1, 2}, {.unique = true});
  // There is no record ID to cut off here, so the bound is the key itself and the range can hold
  // just that one key.
  TBytes whole = Key(unique);
  unique.MakeRangeEnd(whole, 0);
  EXPECT_EQ(whole, Key(unique));
}

// The value order the keys must reproduce, for records of an integer, a
// string and a float field that may each be null.
struct ModelRecord {
  std::optional<int32_t> number;
  std::optional<std::string> text;
  std::optional<double> rate;
};

// Negating the result moves null to the end of a descending field, which is what an inverted flag
// byte does in a key without a locale. Null against 5 gives 0 - 1 = -1, and +1 when descending.
// Keys with a locale keep null first in such a field, so this model does not describe them.
template <typename T>
int CompareValues(const std::optional<T>& a, const std::optional<T>& b, bool descending) {
  int result;
  if (!a || !b) {
    result = (a ? 1 : 0) - (b ? 1 : 0);  // null first
  } else {
    result = (*a > *b) - (*a < *b);
  }
  return descending ? -result : result;
}

// The first field that differs decides, in key order; the direction vector needs an entry for each
// of the three fields.
int CompareModel(const ModelRecord& a, const ModelRecord& b, const std::vector<bool>& descending) {
  if (int r = CompareValues(a.number, b.number, descending[0])) return r;
  // Strings order by unsigned bytes.
  auto as_unsigned = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::basic_string<uint8_t>>(
                      std::basic_string<uint8_t>(text->begin(), text->end()))
                : std::nullopt;
  };
  if (int r = CompareValues(as_unsigned(a.text), as_unsigned(b.text), descending[1])) return r;
  // The relational operators treat -0.0 and 0.0 as equal, as the encoding does by giving both the
  // same bytes.
  return CompareValues(a.rate, b.rate, descending[2]);
}

// Reduces a result to -1, 0 or +1, so that two comparisons can be checked for equality.
int Sign(int value) { return (value > 0) - (value < 0); }

// Element i of the parameter tells whether key field i is descending. Three elements are read.
class KeyOrderPropertyTest : public ::testing::TestWithParam<std::vector<bool>> {};

TEST_P(KeyOrderPropertyTest, ByteOrderOfKeysIsValueOrder) {
  const std::vector<bool>& descending = GetParam();
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "S", eftString, 6),
                        MakeField(3, "R", eftFloat)});
  uint16_t descending_fields = 0;
  for (uint8_t i = 0; i < 3; ++i) descending_fields |= descending[i] ? 1u << i : 0u;
  const TKeyLayout layout = table.Layout({1, 2, 3}, {.descending_fields = descending_fields});
  // The test is about byte order, so a layout that compared its fields in some other way would
  // make the rest meaningless.
  ASSERT_TRUE(layout.ComparesBytewise());

  std::mt19937 random(20240611);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const int32_t extremes[] = {INT32_MIN, INT32_MAX};
  const double rates[] = {-1e300, -2.5, -1.0, -0.0, 0.0, 1e-300, 1.0, 2.5, 1e300};
  std::vector<ModelRecord> models;
  std::vector<TBytes> keys;
  for (int i = 0; i < 3000; ++i) {
    ModelRecord model;
    TBytes record = table.NewRecord(i + 1);
    if (chance(90)) {
      // A range of just 21 numbers makes ties frequent, so the string and the float often have to
      // decide. The cast comes before the subtraction because the generator's values are unsigned
      // and would wrap below zero.
      model.number = chance(5) ? extremes[random() % 2] : static_cast<int32_t>(random() % 21) - 10;
      table.PutNumber<int32_t>(record, 1, *model.number);
    }
    if (chance(90)) {
      std::string text;
      // The length is at least 1 because an empty text would be stored as null while the model
      // held a value. At most 6 characters fit the field, so the text is never cut either.
      const size_t length = 1 + random() % 6;
      // The bytes lie on both sides of 0x80, so a comparison of them as signed characters would be
      // caught.
      for (size_t j = 0; j < length; ++j) text += "aAb\x7F\x80\xFF"[random() % 6];
      model.text = text;
      table.PutText(record, 2, text);
    }
    if (chance(90)) {
      model.rate = rates[random() % std::size(rates)];
      table.PutNumber<double>(record, 3, *model.rate);
    }
    models.push_back(model);
    keys.push_back(KeyOf(layout, record));
  }
  for (size_t i = 0; i + 1 < models.size(); ++i) {
    // Besides its neighbour, each record meets one picked by a stride through the list. That may
    // be the record itself, as for index 0, and must then compare equal.
    for (size_t j : {i + 1, (i * 7919) % models.size()}) {
      ASSERT_EQ(Sign(Compare(layout, keys[i], keys[j])),
                CompareModel(models[i], models[j], descending))
          << "records " << i << " and " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, KeyOrderPropertyTest,
                         ::testing::Values(std::vector<bool>{false, false, false},
                                           std::vector<bool>{true, false, true},
                                           std::vector<bool>{false, true, false}));

// Code page 1251: lower-case a, capital be, de, yo.
const std::string kA = "\xE0";
const std::string kCapitalBe = "\xC1";
const std::string kDe = "\xE4";
const std::string kYo = "\xB8";

// The same pairs of texts are compared with and without the locale. They must come out the
// opposite way, which shows that the collation and not the byte order decides.
TEST(LocaleKeyTest, StringsCollateByTheLocale) {
  const KeyTable table({MakeField(1, "Name", eftString, 8)});
  const TKeyLayout russian = table.Layout({1}, {.unique = true, .locale = kRussian});
  const TKeyLayout plain = table.Layout({1}, {.unique = true});
  EXPECT_FALSE(russian.ComparesBytewise());

  auto key = [&](const TKeyLayout& layout, const std::string& text) {
    TBytes record = table.NewRecord();
    table.PutText(record, 1, text);
    return KeyOf(layout, record);
  };
  // By bytes capital be (C1) comes before a (E0), and yo (B8) before de (E4).
  EXPECT_GT(Compare(plain, key(plain, kA), key(plain, kCapitalBe)), 0);
  EXPECT_LT(Compare(plain, key(plain, kYo), key(plain, kDe)), 0);
  // The alphabet puts them the other way round.
  EXPECT_LT(Compare(russian, key(russian, kA), key(russian, kCapitalBe)), 0);
  EXPECT_GT(Compare(russian, key(russian, kYo), key(russian, kDe)), 0);
  EXPECT_EQ(Compare(russian, key(russian, kA + kDe), key(russian, kA + kDe)), 0);
  // A text that is the beginning of another comes first under the collation too.
  EXPECT_LT(Compare(russian, key(russian, kA), key(russian, kA + kDe)), 0);
  // Null comes first.
  EXPECT_LT(Compare(russian, key(russian, ""), key(russian, kA)), 0);
}

TEST(LocaleKeyTest, CaseInsensitiveIndexStoresTheUpperCaseMapping) {
  const KeyTable table({MakeField(1, "Name", eftString, 4)});
  const TKeyLayout layout =
      table.Layout({1}, {.unique = true, .case_insensitive = true, .locale = kRussian});
  TBytes record = table.NewRecord();
  table.PutText(record, 1, "\xE0\xE1\xE2");  // a be ve
  // The mapping is the locale's, so the Cyrillic letters change as well, E0 to C0. Without a
  // locale just ASCII letters would.
  EXPECT_EQ(KeyOf(layout, record), (TBytes{1, 0xC0, 0xC1, 0xC2, 0, 0}));
  // Four characters fill the field completely; the last byte of the key is its terminating zero.
  table.PutText(record, 1, "abcd");
  EXPECT_EQ(KeyOf(layout, record), (TBytes{1, 'A', 'B', 'C', 'D', 0}));
}

TEST(LocaleKeyTest, DescendingFlagReversesStringsButNotOtherFields) {
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "Name", eftString, 4)});
  // With a locale the per-field flags leave the key bytes alone and act in the comparison, on
  // string fields only. The two layouts differ in nothing but the flags, so equal bytes show that
  // nothing was inverted.
  const TKeyLayout with_flags =
      table.Layout({1, 2}, {.unique = true, .descending_fields = 0b11, .locale = kRussian});
  const TKeyLayout without_flags = table.Layout({1, 2}, {.unique = true, .locale = kRussian});
  auto key = [&](const TKeyLayout& layout, std::optional<int32_t> number, const std::string& text) {
    TBytes record = table.NewRecord();
    // Without a number the field is not put and stays null.
    if (number) table.PutNumber<int32_t>(record, 1, *number);
    table.PutText(record, 2, text);
    return KeyOf(layout, record);
  };
  // No byte of a locale table's key is inverted.
  EXPECT_EQ(key(with_flags, -3, kA), key(without_flags, -3, kA));
  // The integer stays ascending whatever its flag says; null stays first.
  EXPECT_LT(Compare(with_flags, key(with_flags, 1, kA), key(with_flags, 2, kA)), 0);
  EXPECT_LT(Compare(with_flags, key(with_flags, std::nullopt, kA), key(with_flags, 2, kA)), 0);
  // The string is reversed by its flag, its null still first.
  EXPECT_GT(Compare(with_flags, key(with_flags, 1, kA), key(with_flags, 1, kCapitalBe)), 0);
  // The empty text is stored as null. The comparison settles null against a value before it
  // applies the field's direction, unlike the inverted flag byte of a key without a locale.
  EXPECT_LT(Compare(with_flags, key(with_flags, 1, ""), key(with_flags, 1, kCapitalBe)), 0);
  // A descending index reverses everything.
  EXPECT_GT(with_flags.CompareKeys(key(with_flags, 1, kA).data(), key(with_flags, 2, kA).data(),
                                   with_flags.KeySize(), true),
            0);
}

TEST(LocaleKeyTest, NonStringIndexOfALocaleTableStaysBytewise) {
  const KeyTable table({MakeField(1, "N", eftInteger), MakeField(2, "Name", eftString, 4)});
  // Collation matters to string key fields alone. The table does have a string field, but the
  // index does not use it, so its keys can still be compared as plain bytes.
  EXPECT_TRUE(table.Layout({1}, {.unique = true, .locale = kRussian}).ComparesBytewise());
}

TEST(LocaleKeyTest, PartialLengthComparesTheLeadingCharacters) {
  const KeyTable table({MakeField(1, "Name", eftString, 6)});
  const TKeyLayout layout = table.Layout({1}, {.unique = true, .locale = kRussian});
  TBytes stored = table.NewRecord();
  TBytes search = table.NewRecord();
  table.PutText(stored, 1, kA + kCapitalBe + kDe);
  table.PutText(search, 1, kA + kCapitalBe);
  const TBytes stored_key = KeyOf(layout, stored);
  TBytes search_key = KeyOf(layout, search);
  // The match length of 3 is the flag and two characters. The collation must then see just those
  // two of the stored text, so the third letter does not spoil the match; over whole keys the
  // shorter text comes first.
  const uint16_t length = layout.MakeSearchKey(search_key, 0, 2);
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(layout.KeyMatches(stored_key.data(), search_key.data(), length));
  EXPECT_LT(Compare(layout, KeyOf(layout, search), stored_key), 0);
}

// Sort images against CompareKeys: the order the index builder sorts by must
// be exactly the comparison's, on every locale a table may have and without
// one.

// A table of two string fields and an integer between them, with records of
// texts close to one another.
class SortImageTest : public ::testing::Test {
 protected:
  struct LayoutCase {
    const char* name;
    std::vector<uint16_t> key_fields;
    KeyTable::IndexOptions options;
  };

  // The two strings differ in size, so texts made for one are also cut to fit the other, and the
  // number between them must pass into the image unchanged.
  SortImageTest()
      : table_({MakeField(1, "Name", eftString, 10), MakeField(2, "N", eftSmallInt),
                MakeField(3, "City", eftString, 5)}) {}

  // The index shapes of the test for a locale: the directory's
  // case-insensitive name index, several string fields in both directions,
  // a descending index, and unique indexes, which have no record-ID suffix.
  static std::vector<LayoutCase> Layouts(platform::os::LocaleId locale) {
    // The direction bits count key positions: 0b01 over {3, 1} marks City, and 0b101 over {1, 2,
    // 3} marks both strings but not the number.
    return {
        {"case-insensitive name",
         {1},
         {.index_number = 1, .case_insensitive = true, .locale = locale}},
        {"three fields primary", {1, 2, 3}, {.unique = true, .locale = locale}},
        {"descending first string",
         {3, 1},
         {.index_number = 2, .descending_fields = 0b01, .locale = locale}},
        {"descending index",
         {1, 2, 3},
         {.index_number = 3, .descending = true, .descending_fields = 0b101, .locale = locale}},
        {"unique descending fields",
         {2, 1},
         {.index_number = 4,
          .unique = true,
          .case_insensitive = true,
          .descending_fields = 0b11,
          .locale = locale}},
    };
  }

  // A text of at most capacity bytes: new, or one made before (repeated,
  // with one letter's case changed, or with a byte more at the end).
  std::string RandomText(size_t capacity) {
    const std::string& kBytes = texts_ == Texts::Mixed   ? kMixedBytes
                                : texts_ == Texts::Plain ? kPlainBytes
                                                         : kDigitBytes;
    std::string text;
    // Kinds 0 to 3 make a new text, 5 flips a letter's case and 6 adds a byte; 4 and 7 repeat an
    // old text as it is, and so does 5 when the texts are not mixed. Near and exact repeats are
    // what bring out ties and small collation differences.
    const int kind = static_cast<int>(random_() % 8);
    if (kind < 4 || made_.empty()) {
      text.resize(random_() % (capacity + 1));
      for (char& c : text) c = kBytes[random_() % kBytes.size()];
    } else {
      text = made_[random_() % made_.size()];
      if (kind == 5 && !text.empty() && texts_ == Texts::Mixed) {
        char& c = text[random_() % text.size()];
        // The flip turns 0x41 into 0x61 and 0xC0 into 0xE0, but a blank (0x20) into 0x00, which
        // would end the text early. The cut by strlen below keeps the string in step with what a
        // record can hold.
        c = static_cast<char>(c ^ 0x20);  // the other case of most letters
      } else if (kind == 6) {
        text += kBytes[random_() % kBytes.size()];
      }
      // The old text may have been made for the longer field: one of 9 bytes is cut to 4 for City.
      text.resize(std::min(text.size(), capacity));
      // A changed byte may have become a terminating zero.
      text.resize(std::strlen(text.c_str()));
    }
    // Changed texts join the pool too, so later ones can be variants of variants.
    made_.push_back(text);
    return text;
  }

  // Records with random texts, numbers and nulls; record IDs repeat when
  // asked, so that keys of a non-unique index can be equal.
  std::vector<TBytes> RandomRecords(size_t count, bool repeat_record_ids) {
    std::vector<TBytes> records;
    for (size_t i = 0; i < count; ++i) {
      // For 1500 records repeated IDs lie between 1 and 750, so some must occur twice. Keys with
      // an ID suffix are equal only if their fields agree as well. Repeating needs a count of at
      // least 2, as the divisor is half of it.
      const auto record_id =
          static_cast<int32_t>(repeat_record_ids ? 1 + random_() % (count / 2) : i + 1);
      TBytes record = table_.NewRecord(record_id);
      if (random_() % 10 != 0) table_.PutText(record, 1, RandomText(9));
      // Values run from -2 to 2, few enough that the number often ties and the next string
      // decides. One record in ten, on average, keeps a null here.
      if (random_() % 10 != 0)
        table_.PutNumber<int16_t>(record, 2, static_cast<int16_t>(random_() % 5) - 2);
      if (random_() % 10 != 0) table_.PutText(record, 3, RandomText(4));
      records.push_back(std::move(record));
    }
    return records;
  }

  // The maker comes in by reference, so one maker serves all keys of a layout and its reuse of
  // sort keys for repeated texts is tested too.
  static TBytes ImageOf(TSortImageMaker& maker, const TBytes& key) {
    TBytes image;
    EXPECT_TRUE(maker.Append(key.data(), image));
    return image;
  }

  // The sign of the image order (unsigned bytes, the shorter first on a
  // common prefix), in the index's direction.
  static int CompareImages(const TKeyLayout& layout, const TBytes& a, const TBytes& b) {
    // Vectors of unsigned bytes compare as the images are defined to: by the first differing byte,
    // otherwise the shorter first. Images do not contain the direction of a descending index, so
    // it is applied here.
    const int result = a < b ? -1 : (a == b ? 0 : 1);
    return layout.Descending() ? -result : result;
  }

  // Equal images are not counted, since the sizes must differ.
  static bool IsProperPrefix(const TBytes& a, const TBytes& b) {
    return a.size() < b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

  // Latin letters, Cyrillic letters of windows-1251 (accented Latin ones
  // in windows-1252) in both cases with Yo, Ukrainian letters, blanks, a
  // hyphen and a control byte the collation ignores.
  static inline const std::string kMixedBytes =
      "aAeEzZ  -\xC0\xE0\xC5\xE5\xA8\xB8\xDF\xFF\xB2\xB3\xAA\xBA\x01";
  // Digits, capitals and blanks, whose byte order every locale's collation
  // shares.
  static inline const std::string kPlainBytes = "  0129ABYZ";
  // Mostly digits, which keys compare by their bytes instead of asking the
  // collation when a text holds nothing else, and the bytes next to them
  // ('/', ':', and 0xB0 and 0xB9, a digit's bits with the high one set),
  // which must not pass for digits.
  static inline const std::string kDigitBytes = "01234567890123456789/:\xB0\xB9";
  enum class Texts { Mixed, Plain, Digits };

  KeyTable table_;
  std::mt19937 random_{19};
  // The texts handed out so far, from which RandomText draws its repeats. It must be cleared when
  // texts_ changes, or texts of the former kind would come back.
  std::vector<std::string> made_;
  // Which bytes the texts are made of; only mixed texts change case.
  Texts texts_ = Texts::Mixed;
};

const platform::os::LocaleId kTableLocales[] = {kNoLocale, 0x0409, 0x0419, 0x0407, 0x0422};
// A locale the platform does not know: no sort keys, and CompareKeys falls
// back to bytes.
constexpr platform::os::LocaleId kNoCollator = 0x0411;

// The images are the collation's sort keys, made without CompareKeys's
// shortcuts: texts of digits alone, which it compares by their bytes, must
// come out in the collation's order too.
TEST_F(SortImageTest, ImagesOrderAndTieExactlyAsCompareKeys) {
  for (const Texts texts : {Texts::Mixed, Texts::Digits}) {
    texts_ = texts;
    made_.clear();
    for (const platform::os::LocaleId locale : kTableLocales) {
      for (const LayoutCase& c : Layouts(locale)) {
        SCOPED_TRACE(::testing::Message() << std::hex << locale << " " << c.name
                                          << (texts == Texts::Digits ? " digits" : ""));
        const TKeyLayout layout = table_.Layout(c.key_fields, c.options);
        // The maker keeps a reference to the layout, so the layout has to be declared first and
        // outlive it.
        TSortImageMaker maker(layout);
        std::vector<TBytes> keys;
        std::vector<TBytes> images;
        for (const TBytes& record : RandomRecords(1500, true)) {
          keys.push_back(KeyOf(layout, record));
          images.push_back(ImageOf(maker, keys.back()));
        }
        // Every pair of neighbours and a spread of others, both ways round.
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
          for (size_t j : {i + 1, (i * 7919) % keys.size()}) {
            // Ties count as well: images may be equal only where the keys compare equal, so
            // equality of signs is stronger than a matching sort order.
            ASSERT_EQ(CompareImages(layout, images[i], images[j]),
                      Sign(Compare(layout, keys[i], keys[j])))
                << "keys " << i << " and " << j;
            // The builder's sort relies on it.
            ASSERT_FALSE(IsProperPrefix(images[i], images[j]) ||
                         IsProperPrefix(images[j], images[i]));
            ASSERT_EQ(CompareImages(layout, images[j], images[i]),
                      Sign(Compare(layout, keys[j], keys[i])));
          }
        }
        // Both sorts give the same sequence of keys.
        std::vector<size_t> by_keys(keys.size());
        for (size_t i = 0; i < by_keys.size(); ++i) by_keys[i] = i;
        std::vector<size_t> by_images = by_keys;
        std::sort(by_keys.begin(), by_keys.end(),
                  [&](size_t a, size_t b) { return Compare(layout, keys[a], keys[b]) < 0; });
        std::sort(by_images.begin(), by_images.end(), [&](size_t a, size_t b) {
          return CompareImages(layout, images[a], images[b]) < 0;
        });
        // Equal keys may land in either order because std::sort is not stable, so the keys at each
        // rank are compared, not their positions.
        for (size_t rank = 0; rank < keys.size(); ++rank) {
          ASSERT_EQ(Compare(layout, keys[by_keys[rank]], keys[by_images[rank]]), 0)
              << "rank " << rank;
        }
      }
    }
  }
}

TEST_F(SortImageTest, CollectSortsAsCompareKeysAndRefusesExactlyItsEqualKeys) {
  // Both outcomes are counted, so the test cannot pass with one of its two branches never taken.
  int refused = 0;
  int built = 0;
  std::vector<platform::os::LocaleId> locales(std::begin(kTableLocales), std::end(kTableLocales));
  locales.push_back(kNoCollator);  // sorted with CompareKeys
  // Texts whose byte order the collation shares, and texts whose it does
  // not, for both ways the builder sorts keys with collated fields.
  for (const bool plain_texts : {false, true}) {
    texts_ = plain_texts ? Texts::Plain : Texts::Mixed;
    made_.clear();
    for (const platform::os::LocaleId locale : locales) {
      for (const LayoutCase& c : Layouts(locale)) {
        for (const bool repeat_record_ids : {false, true}) {
          SCOPED_TRACE(::testing::Message() << std::hex << locale << " " << c.name
                                            << (repeat_record_ids ? " repeated IDs" : "")
                                            << (plain_texts ? " plain texts" : ""));
          const TKeyLayout layout = table_.Layout(c.key_fields, c.options);
          // Few records with distinct IDs leave non-unique indexes without equal keys, so those
          // builds succeed. Four times as many with IDs from 1 to 600 make equal keys likely.
          const std::vector<TBytes> records =
              RandomRecords(repeat_record_ids ? 1200 : 300, repeat_record_ids);
          // The reference: record numbers sorted by CompareKeys.
          std::vector<uint32_t> expected(records.size());
          // Record numbers count from 1 and are the position in the list; they are not the record
          // IDs, which may repeat.
          for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
          auto key_of = [&](uint32_t record_number) {
            return KeyOf(layout, records[record_number - 1]);
          };
          std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            return Compare(layout, key_of(a), key_of(b)) < 0;
          });
          bool has_equal_keys = false;
          for (size_t rank = 1; rank < expected.size(); ++rank) {
            // After sorting, equal keys stand next to each other, so comparing neighbours finds
            // any duplicate.
            has_equal_keys |=
                Compare(layout, key_of(expected[rank - 1]), key_of(expected[rank])) == 0;
          }

          const TRecordSource source = [&](const TRecordVisitor& visit) {
            for (uint32_t i = 0; i < records.size(); ++i) visit(i + 1, records[i]);
          };
          try {
            // Collect either returns the keys in index order or throws for equal keys, and which
            // of the two is fixed by the reference above. This holds for non-unique indexes as
            // well, where equal keys need a repeated record ID.
            const TIndexKeys collected = TIndexKeys::Collect(layout, source, "KEYS.DAT");
            EXPECT_FALSE(has_equal_keys);
            ASSERT_EQ(collected.Count(), expected.size());
            for (size_t rank = 0; rank < expected.size(); ++rank) {
              // Without equal keys there is just one right order, so record numbers can be
              // compared exactly.
              ASSERT_EQ(collected.RecordNumber(rank), expected[rank]) << "rank " << rank;
              // What is kept for each rank is the whole key as BuildKey makes it, not the image it
              // may have been sorted by.
              ASSERT_EQ(TBytes(collected.Key(rank), collected.Key(rank) + layout.KeySize()),
                        key_of(expected[rank]));
            }
            ++built;
          } catch (const ETorvikEngineError& error) {
            EXPECT_EQ(error.Code(), kErrDuplicateKey);
            EXPECT_TRUE(has_equal_keys);
            ++refused;
          }
        }
      }
    }
  }
  // Both outcomes came up.
  EXPECT_GT(refused, 5);
  EXPECT_GT(built, 5);
}

TEST_F(SortImageTest, LocaleWithoutCollatorHasNoImages) {
  const TKeyLayout layout = table_.Layout({1}, {.index_number = 1, .locale = kNoCollator});
  const TBytes key = KeyOf(layout, table_.NewRecord());
  // The vector starts with a byte of its own, so a failed Append that cleared it or left part of
  // an image behind would be noticed.
  TBytes image = {9};
  EXPECT_FALSE(TSortImageMaker(layout).Append(key.data(), image));
  EXPECT_EQ(image, TBytes{9});
}

}  // namespace
}  // namespace torvik
