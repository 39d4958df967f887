/*
 * Checks how single fields and the nine-byte prefix are read from and written to a record image.
 * The fixture holds one field and an image just large enough for it; a test calls UseField first,
 * then writes with PutFieldValue and looks at the flag and value bytes directly as well as through
 * GetFieldValue. That way a mistake made alike in reading and writing still shows.
 */
#include "engine/data/data_format/record_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/data/data_format/format_testing.h"

namespace torvik {
namespace {

using testing::ExpectEngineError;
using testing::MakeField;

// A record of one field at offset 9, preceded by the record prefix.
class RecordFieldTest : public ::testing::Test {
 protected:
  // Must run before the other helpers, which rely on the offset and image set here. It can be
  // called again within a test to start over with another field.
  void UseField(TFieldDescriptor field) {
    field_ = std::move(field);
    field_.offset = field_.IsAutoInc() ? kAutoIncFieldOffset : kRecordPrefixSize;
    // An AutoInc value lies inside the prefix, so it adds no bytes; a boolean adds a flag and two
    // bytes, giving 12. The 0xEE fill makes bytes that a write should have cleared stand out.
    record_.assign(kRecordPrefixSize + (field_.IsAutoInc() ? 0 : 1 + field_.data_size), 0xEE);
  }
  // The source is always data-size bytes long, zero-filled after the text. A text that fills it
  // entirely leaves no terminating zero.
  void PutText(const std::string& text) {
    std::vector<uint8_t> source(field_.data_size, 0);
    std::memcpy(source.data(), text.data(), std::min(text.size(), source.size()));
    PutFieldValue(field_, record_, source.data());
  }
  // Skips the flag byte, so it does not suit an AutoInc field, whose value begins at the offset
  // itself.
  std::vector<uint8_t> Value() const {
    return {record_.begin() + field_.offset + 1,
            record_.begin() + field_.offset + 1 + field_.data_size};
  }
  uint8_t Flag() const { return record_[field_.offset]; }

  TFieldDescriptor field_;
  std::vector<uint8_t> record_;
};

TEST_F(RecordFieldTest, StringsLoseTrailingBlanksAndEmptyIsNull) {
  UseField(MakeField(1, "S", eftString, 10));
  ASSERT_EQ(record_.size(), 9u + 12u) << "flag, ten characters and the terminating zero";

  PutText("abc  ");
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Value(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}));

  PutText("   ");
  EXPECT_EQ(Flag(), 0);
  EXPECT_EQ(Value(), std::vector<uint8_t>(11, 0));
  // Without a destination only the null state is asked for.
  EXPECT_TRUE(GetFieldValue(field_, record_, nullptr));

  // A source without a terminating zero keeps at most the declared size.
  PutText(std::string(11, 'x'));
  // Ten characters are copied into an area zeroed beforehand, so the eleventh byte remains the
  // terminator.
  EXPECT_EQ(Value(), (std::vector<uint8_t>{'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 0}));
}

TEST_F(RecordFieldTest, BooleanNonZeroIsStoredAsOne) {
  UseField(MakeField(1, "B", eftBoolean));
  const uint8_t two[] = {2, 0};
  PutFieldValue(field_, record_, two);
  EXPECT_EQ(Flag(), 1);
  EXPECT_EQ(Value(), (std::vector<uint8_t>{1, 0}));
  // As a little-endian 16-bit number this is 256, so testing the low byte alone would wrongly
  // store false.
  const uint8_t high_byte_only[] = {0, 1};
  PutFieldValue(field_, record_, high_byte_only);
  EXPECT_EQ(Value(), (std::vector<uint8_t>{1, 0}));
  const uint8_t zero[] = {0, 0};
  PutFieldValue(field_, record_, zero);
  EXPECT_EQ(Flag(), 1) << "false is a value, not null";
  EXPECT_EQ(Value(), (std::vector<uint8_t>{0, 0}));
}

TEST_F(RecordFieldTest, NullZeroesTheValueAndReadsBack) {
  UseField(MakeField(1, "I", eftInteger));
  const uint8_t value[] = {1, 2, 3, 4};
  PutFieldValue(field_, record_, value);
  uint8_t read[4] = {};
  EXPECT_FALSE(GetFieldValue(field_, record_, read));
  EXPECT_EQ(std::vector<uint8_t>(read, read + 4), Value());

  // Writing null must clear the old value too, since a null field's value bytes are zero in the
  // image.
  PutFieldValue(field_, record_, nullptr);
  EXPECT_EQ(Flag(), 0);
  EXPECT_EQ(Value(), std::vector<uint8_t>(4, 0));
  EXPECT_TRUE(GetFieldValue(field_, record_, read));
}

TEST_F(RecordFieldTest, AutoIncIsTheRecordIdAndIgnoresNull) {
  UseField(MakeField(1, "ID", eftInteger, 0, estAutoInc));
  SetRecordId(record_, 77);
  uint8_t read[4] = {};
  EXPECT_FALSE(GetFieldValue(field_, record_, read)) << "never null";
  EXPECT_EQ(LoadLittleEndian<int32_t>(read), 77);

  // A null source leaves the record ID at 77, because the field has no flag byte in which null
  // could be recorded.
  PutFieldValue(field_, record_, nullptr);
  EXPECT_EQ(RecordId(record_), 77);
  uint8_t id[4];
  StoreLittleEndian<int32_t>(id, 78);
  PutFieldValue(field_, record_, id);
  EXPECT_EQ(RecordId(record_), 78);
}

// Stands in for a cursor's open values. A reference missing from the map yields nothing, which
// sends the caller back to the rule that any non-zero reference has a value.
class FakeOpenBlobs : public TOpenBlobValues {
 public:
  std::optional<uint32_t> OpenValueLength(int32_t reference) const override {
    const auto found = lengths.find(reference);
    if (found == lengths.end()) return std::nullopt;
    return found->second;
  }
  std::map<int32_t, uint32_t> lengths;
};

TEST_F(RecordFieldTest, BlobReferencesDecideTheirNullState) {
  UseField(MakeField(1, "M", eftBlob, 0, estMemo));
  FakeOpenBlobs open;
  open.lengths = {{-1, 0}, {-2, 10}};
  struct Case {
    int32_t reference;
    const TOpenBlobValues* open;
    bool is_null;
  };
  // Negative references are looked up among the open values; zero and positive ones are decided
  // without a lookup.
  const Case cases[] = {
      {0, &open, true},      // no BLOB data
      {4096, &open, false},  // a stored chain
      {-1, &open, true},     // an open value of length 0
      {-2, &open, false},    // an open value with data
      {-3, &open, false},    // not open: counts as a value
      {-1, nullptr, false},  // no open values at all
  };
  for (const Case& c : cases) {
    uint8_t source[4];
    StoreLittleEndian<int32_t>(source, c.reference);
    PutFieldValue(field_, record_, source, c.open);
    EXPECT_EQ(Flag(), c.is_null ? 0 : 1) << c.reference;
    // Reading tests the stored flag first and consults the open values only when it is 1, so both
    // calls get the same set.
    EXPECT_EQ(GetFieldValue(field_, record_, nullptr, c.open), c.is_null) << c.reference;
    // An empty open value such as -1 is flagged null yet keeps its reference, unlike a null
    // written without a source, which zeroes the bytes.
    EXPECT_EQ(LoadLittleEndian<int32_t>(record_.data() + field_.offset + 1), c.reference)
        << "the reference itself is kept";
  }
}

TEST_F(RecordFieldTest, FieldsOutsideTheImageRaiseInsteadOfOverrunning) {
  UseField(MakeField(1, "F", eftFloat));
  // The float needs 9 + 1 + 8 = 18 bytes; with 17 only its last byte falls outside, the narrowest
  // overrun.
  record_.pop_back();
  uint8_t value[8] = {};
  ExpectEngineError([&] { GetFieldValue(field_, record_, value); }, kErrRecordBuffersCorrupt,
                    testing::NamingField("F"));
  ExpectEngineError([&] { PutFieldValue(field_, record_, value); }, kErrRecordBuffersCorrupt,
                    testing::NamingField("F"));

  // A data size that does not belong to the type is refused as well.
  UseField(MakeField(1, "B", eftBoolean));
  // One byte would fit inside the image, so the refusal comes from the comparison with the
  // boolean's size of 2.
  field_.data_size = 1;
  ExpectEngineError([&] { PutFieldValue(field_, record_, value); }, kErrRecordBuffersCorrupt,
                    testing::NamingField("B"));

  // The record ID occupies bytes 5..8, so an image of 8 bytes lacks its last byte.
  std::vector<uint8_t> short_record(8);
  ExpectEngineError([&] { RecordId(short_record); }, kErrRecordBuffersCorrupt);
}

TEST(RecordImageTest, PrefixFields) {
  std::vector<uint8_t> record(9, 0);
  SetRecordStatus(record, TRecordStatus::Deleted);
  SetRecordLink(record, 0x01020304);
  SetRecordId(record, -2);
  // Both numbers are stored low byte first, and -2 in two's complement is FE FF FF FF.
  EXPECT_EQ(record, (std::vector<uint8_t>{1, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(RecordStatusByte(record), 1);
  EXPECT_EQ(RecordLink(record), 0x01020304u);
  EXPECT_EQ(RecordId(record), -2);
}

}  // namespace
}  // namespace torvik
