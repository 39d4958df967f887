#include "engine/index/keys.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/base/key_routines.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/record_image.h"

namespace torvik {

namespace {

bool HasLanguage(platform::os::LocaleId locale) { return (locale & 0xFFFFu) != 0; }

template <size_t N>
void Put(uint8_t* out, const std::array<uint8_t, N>& encoded) {
  std::copy(encoded.begin(), encoded.end(), out);
}

// Length of the text in a zero-terminated slot of at most capacity bytes.
size_t TextLength(const uint8_t* text, size_t capacity) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, capacity));
  return end == nullptr ? capacity : static_cast<size_t>(end - text);
}

int Sign(int value) { return (value > 0) - (value < 0); }

// String slots of keys in a field of numbers or codes hold texts of digits
// alone, which collate as their bytes do (platform::os::IsDigitText): the
// order of two such slots (a text ended by its first zero byte or by the
// slot's end, then padding) is the order of their bytes, which also breaks
// the tie of equal texts as the collated comparison does. Nearly every key
// a search passes in such a field is one, so the slots are recognised and
// compared eight bytes at a time, as the lanes of a word (the first byte in
// the lowest lane).
constexpr uint64_t kLanes = 0x0101010101010101u;

// Up to eight bytes of which `readable` may be read (at least `count`);
// lanes without a byte are zero. Within a key most slots have eight bytes
// after their start, read in one load.
uint64_t LoadLanes(const uint8_t* bytes, size_t count, size_t readable) {
  if (readable >= 8) {
    const uint64_t word = LoadLittleEndian<uint64_t>(bytes);
    return count >= 8 ? word : word & ((uint64_t{1} << (8 * count)) - 1);
  }
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= uint64_t{bytes[i]} << (8 * i);
  return word;
}

// Every lane holds a digit or a zero byte.
bool DigitOrZeroLanes(uint64_t word) {
  // 0x80 in each zero lane: adding 0x7F to a lane's low seven bits carries
  // into its high bit unless they are zero, and never into the next lane.
  const uint64_t zeros = ~(((word & (kLanes * 0x7F)) + kLanes * 0x7F) | word) & (kLanes * 0x80);
  // The zero lanes become '0' (0x30).
  const uint64_t digits = word | (zeros >> 2) | (zeros >> 3);
  // A digit has 3 in its high half and at most 9 in its low half, which
  // adding 6 keeps below 0x10.
  return (digits & (kLanes * 0xF0)) == kLanes * 0x30 &&
         (((digits & (kLanes * 0x0F)) + kLanes * 0x06) & (kLanes * 0x10)) == 0;
}

// The order of two string slots of `size` bytes, each followed by
// `readable` - `size` further bytes of its key, when their bytes are all
// digits or zeros; nothing when either holds another byte.
std::optional<int> CompareDigitSlots(const uint8_t* a, const uint8_t* b, size_t size,
                                     size_t readable) {
  int order = 0;
  for (size_t start = 0; start < size; start += 8) {
    const size_t count = std::min<size_t>(8, size - start);
    const uint64_t lanes_a = LoadLanes(a + start, count, readable - start);
    const uint64_t lanes_b = LoadLanes(b + start, count, readable - start);
    if (!DigitOrZeroLanes(lanes_a) || !DigitOrZeroLanes(lanes_b)) return std::nullopt;
    if (order == 0 && lanes_a != lanes_b) {
      // The first byte that differs decides.
      const int shift = std::countr_zero(lanes_a ^ lanes_b) & ~7;
      order = ((lanes_a >> shift) & 0xFF) < ((lanes_b >> shift) & 0xFF) ? -1 : 1;
    }
  }
  return order;
}

int CompareBytewise(const uint8_t* a, const uint8_t* b, size_t length, bool descending) {
  int result = 0;
  if (length <= 8) {
    // A value flag or a few bytes, more often than not: cheaper than a call.
    for (size_t i = 0; i < length && result == 0; ++i) result = (a[i] > b[i]) - (a[i] < b[i]);
  } else {
    result = Sign(std::memcmp(a, b, length));
  }
  return descending ? -result : result;
}

// The bytes of one field's value that sort it (its encoding) for every type
// the key order knows; any other type keeps its stored bytes.
void EncodeNumber(uint8_t type_code, const uint8_t* value, uint16_t storage_size, uint8_t* out) {
  switch (type_code) {
    case eftDate:
    case eftInteger:
    case eftTime:
      Put(out, EncodeIntegerKey(LoadLittleEndian<int32_t>(value)));
      return;
    case eftSmallInt:
      Put(out, EncodeSmallIntKey(LoadLittleEndian<int16_t>(value)));
      return;
    case eftBoolean:
    case eftWord:
      Put(out, EncodeWordKey(LoadLittleEndian<uint16_t>(value)));
      return;
    case eftFloat:
    case eftTimeStamp:
      Put(out, EncodeFloatKey(LoadLittleEndian<double>(value)));
      return;
    case eftBCD:
      Put(out, EncodeLargeIntKey(LoadLittleEndian<int64_t>(value)));
      return;
    default:
      std::copy_n(value, storage_size, out);
      return;
  }
}

}  // namespace

std::optional<TKeyLayout> TKeyLayout::Create(uint8_t index_number,
                                             const TIndexDescriptor& descriptor,
                                             std::span<const TFieldDescriptor> table_fields,
                                             platform::os::LocaleId locale) {
  if (index_number == kSysDeletedIndex) {
    if (descriptor.key_size != kSysDeletedKeySize) return std::nullopt;
    return SysDeleted();
  }
  const std::optional<uint16_t> computed_size =
      ComputeKeySize(index_number, descriptor, table_fields);
  if (!computed_size || *computed_size != descriptor.key_size) return std::nullopt;

  TKeyLayout layout;
  layout.index_number_ = index_number;
  layout.descriptor_ = descriptor;
  layout.key_size_ = descriptor.key_size;
  layout.has_record_id_suffix_ = torvik::HasRecordIdSuffix(index_number, descriptor);
  layout.locale_ = locale;
  layout.required_record_size_ = kRecordPrefixSize;
  bool has_string_field = false;
  uint16_t key_offset = 0;
  for (uint8_t i = 0; i < descriptor.field_count; ++i) {
    const TFieldDescriptor& table_field = table_fields[descriptor.field_numbers[i] - 1];
    TKeyField field;
    field.type_code = table_field.type_code;
    field.storage_size = table_field.data_size;
    field.auto_inc = table_field.IsAutoInc();
    field.record_offset = field.auto_inc ? kRecordIdOffset : table_field.offset;
    field.descending = descriptor.FieldDescending(i);
    field.key_offset = key_offset;
    key_offset = static_cast<uint16_t>(key_offset + 1 + field.storage_size);
    const size_t record_end =
        size_t{field.record_offset} + (field.auto_inc ? 0 : 1) + field.storage_size;
    layout.required_record_size_ = std::max(layout.required_record_size_, record_end);
    has_string_field = has_string_field || field.type_code == eftString;
    layout.fields_.push_back(field);
  }
  // Collation only ever differs from byte order on string fields.
  layout.bytewise_ = !HasLanguage(locale) || !has_string_field;
  return layout;
}

TKeyLayout TKeyLayout::SysDeleted() {
  TKeyLayout layout;
  layout.index_number_ = kSysDeletedIndex;
  layout.descriptor_ = SysDeletedDescriptor();
  layout.key_size_ = kSysDeletedKeySize;
  layout.required_record_size_ = kRecordPrefixSize;
  return layout;
}

void TKeyLayout::BuildKey(std::span<const uint8_t> record, std::span<uint8_t> key) const {
  CheckRangeInside(key.size(), 0, key_size_, "key");
  CheckRangeInside(record.size(), 0, required_record_size_, "record for a key");
  if (index_number_ == kSysDeletedIndex) {
    BuildDeletedKey(record, key.first<kSysDeletedKeySize>());
    return;
  }
  std::fill_n(key.begin(), key_size_, uint8_t{0});
  for (const TKeyField& field : fields_) EncodeField(field, record, key.data() + field.key_offset);
  if (has_record_id_suffix_) {
    Put(key.data() + key_size_ - kRecordIdSuffixSize, EncodeIntegerKey(RecordId(record)));
  }
}

void TKeyLayout::EncodeLeadingValue(const uint8_t* value, std::span<uint8_t> out) const {
  CheckRangeInside(fields_.size(), 0, 1, "leading key field");
  const TKeyField& field = fields_.front();
  CheckRangeInside(out.size(), 0, 1u + field.storage_size, "leading key value");
  std::fill_n(out.begin(), 1u + field.storage_size, uint8_t{0});
  out[0] = 1;
  if (field.type_code == eftString) {
    EncodeString(field, value, out.data() + 1);
  } else {
    EncodeNumber(field.type_code, value, field.storage_size, out.data() + 1);
  }
}

void TKeyLayout::EncodeField(const TKeyField& field, std::span<const uint8_t> record,
                             uint8_t* out) const {
  const uint8_t* value;
  if (field.auto_inc) {
    out[0] = 1;
    value = record.data() + field.record_offset;
  } else {
    out[0] = record[field.record_offset] != 0 ? 1 : 0;
    value = record.data() + field.record_offset + 1;
  }
  if (field.type_code == eftString) {
    EncodeString(field, value, out + 1);
  } else {
    EncodeNumber(field.type_code, value, field.storage_size, out + 1);
  }
  // Without a locale a descending field is turned around in its bytes; the
  // terminating zero of a string stays zero. With a locale the comparison
  // reverses descending strings instead, and other fields stay ascending.
  if (field.descending && !descriptor_.descending && !HasLanguage(locale_)) {
    const size_t inverted =
        field.type_code == eftString ? field.storage_size : field.storage_size + 1u;
    InvertBytes(std::span(out, inverted));
  }
}

void TKeyLayout::EncodeString(const TKeyField& field, const uint8_t* value, uint8_t* out) const {
  // The last byte stays the terminating zero.
  if (field.storage_size == 0) return;
  const size_t capacity = field.storage_size - 1u;
  const size_t length = TextLength(value, capacity);
  if (HasLanguage(locale_) && length > 0) {
    unsigned flags = platform::os::kMapHalfWidth;
    if (descriptor_.case_insensitive) flags |= platform::os::kMapUpperCase;
    const std::string_view text(reinterpret_cast<const char*>(value), length);
    if (platform::os::MapStringLocale(locale_, flags, text, reinterpret_cast<char*>(out),
                                      static_cast<int>(capacity)) > 0) {
      return;
    }
    // A text the locale cannot map keeps its own bytes rather than becoming
    // an empty key.
  }
  std::copy_n(value, length, out);
  if (descriptor_.case_insensitive && !HasLanguage(locale_)) {
    std::transform(out, out + length, out, [](uint8_t c) {
      return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
    });
  }
}

int TKeyLayout::CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length,
                            bool descending) const {
  if (bytewise_) return CompareBytewise(a, b, length, descending);
  return CompareFieldwise(a, b, length, descending);
}

int TKeyLayout::CompareFieldwise(const uint8_t* a, const uint8_t* b, uint16_t length,
                                 bool descending) const {
  size_t compared = 0;
  for (const TKeyField& field : fields_) {
    if (field.key_offset >= length) break;
    if (field.type_code != eftString) continue;
    // Everything up to and including the string's value flag compares as
    // bytes; the text itself by the locale's collation.
    const size_t flag_end = field.key_offset + 1u;
    if (int result = CompareBytewise(a + compared, b + compared, flag_end - compared, descending)) {
      return result;
    }
    compared = flag_end;
    const size_t text_bytes = std::min<size_t>(field.storage_size, length - compared);
    int result;
    if (const std::optional<int> digits =
            CompareDigitSlots(a + compared, b + compared, text_bytes, key_size_ - compared)) {
      result = *digits;
    } else {
      const std::string_view text_a(reinterpret_cast<const char*>(a + compared),
                                    TextLength(a + compared, text_bytes));
      const std::string_view text_b(reinterpret_cast<const char*>(b + compared),
                                    TextLength(b + compared, text_bytes));
      const int collated = platform::os::CompareStringLocale(locale_, false, text_a, text_b);
      result = collated == 0 ? CompareBytewise(a + compared, b + compared, text_bytes, false)
                             : collated - 2;
    }
    if (descending || field.descending) result = -result;
    if (result != 0) return result;
    compared += field.storage_size;
  }
  if (compared >= length) return 0;
  return CompareBytewise(a + compared, b + compared, length - compared, descending);
}

uint16_t TKeyLayout::PrefixLength(uint8_t whole_fields, uint16_t partial_length) const {
  const size_t fields = std::min<size_t>(whole_fields, fields_.size());
  size_t length = 0;
  for (size_t i = 0; i < fields; ++i) length += 1u + fields_[i].storage_size;
  if (partial_length > 0 && fields < fields_.size()) {
    length += 1u + std::min<size_t>(partial_length, fields_[fields].storage_size);
  }
  return static_cast<uint16_t>(std::min<size_t>(length, key_size_));
}

uint16_t TKeyLayout::MakePartialKey(std::span<uint8_t> key, uint8_t whole_fields,
                                    uint16_t partial_length, TKeyFill fill) const {
  if (whole_fields == 0 && partial_length == 0) return key_size_;
  return FillFrom(key, PrefixLength(whole_fields, partial_length), fill);
}

uint16_t TKeyLayout::MakeSearchKey(std::span<uint8_t> key, uint8_t field_count,
                                   uint16_t partial_length) const {
  const bool all_fields = field_count == 0 || field_count >= fields_.size();
  if (!has_record_id_suffix_ && partial_length == 0 && all_fields) return key_size_;
  // A find in a non-unique secondary index without a field count is on all
  // fields: the stored keys differ from the search key in their record ID.
  const uint8_t whole_fields = field_count == 0 && partial_length == 0 ? FieldCount() : field_count;
  return FillFrom(key, PrefixLength(whole_fields, partial_length), FirstKeyFill());
}

void TKeyLayout::MakeRangeStart(std::span<uint8_t> key, uint8_t field_count) const {
  MakeRangeBound(key, field_count, FirstKeyFill());
}

void TKeyLayout::MakeRangeEnd(std::span<uint8_t> key, uint8_t field_count) const {
  MakeRangeBound(key, field_count, LastKeyFill());
}

void TKeyLayout::MakeRangeBound(std::span<uint8_t> key, uint8_t field_count, TKeyFill fill) const {
  if (field_count == 0 && !has_record_id_suffix_) return;
  FillFrom(key, PrefixLength(field_count == 0 ? FieldCount() : field_count, 0), fill);
}

uint16_t TKeyLayout::FillFrom(std::span<uint8_t> key, uint16_t kept, TKeyFill fill) const {
  if (fill == TKeyFill::Low) {
    FillLow(key, kept, key_size_);
  } else {
    FillHigh(key, kept, key_size_);
  }
  return kept;
}

bool TSortImageMaker::Append(const uint8_t* key, std::vector<uint8_t>& out) {
  const uint16_t key_size = layout_.KeySize();
  if (layout_.ComparesBytewise()) {
    out.insert(out.end(), key, key + key_size);
    return true;
  }
  const size_t start = out.size();
  // The bytes CompareFieldwise compares as bytes go in as they are, in their
  // sequence: the fields lie one after another.
  size_t copied = 0;
  for (uint8_t i = 0; i < layout_.FieldCount(); ++i) {
    const TKeyField& field = layout_.Field(i);
    if (field.type_code != eftString) continue;
    const size_t text_start = field.key_offset + 1u;
    out.insert(out.end(), key + copied, key + text_start);
    const uint8_t* slot = key + text_start;
    const size_t sort_key = out.size();
    const std::string_view text(reinterpret_cast<const char*>(slot),
                                TextLength(slot, field.storage_size));
    if (!sort_keys_.Append(text, out)) {
      out.resize(start);
      return false;
    }
    // A sort key ends with its only zero byte, so none is the prefix of
    // another and turning its bytes around reverses the order.
    if (field.descending && !layout_.Descending()) {
      InvertBytes(std::span(out).subspan(sort_key));
    }
    copied = text_start + field.storage_size;
  }
  out.insert(out.end(), key + copied, key + key_size);
  return true;
}

void BuildDeletedKey(std::span<const uint8_t> record, std::span<uint8_t, kSysDeletedKeySize> key) {
  key[0] = RecordStatusByte(record);
  Put(key.data() + 1, EncodeIntegerKey(RecordId(record)));
}

}  // namespace torvik
