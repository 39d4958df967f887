// Index keys: building them from record images, their order, and the
// partial keys of searches and ranges.
//
// A key is a fixed-length byte string: per key field a value-flag byte and an
// order-preserving encoding of the value, then, for a non-unique secondary
// index, the record ID. Without a table locale an unsigned byte comparison of
// two keys gives their order; with a locale string fields are collated by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/index/index_descriptor.h"
#include "platform/os/locale.h"

namespace torvik {

// How the bytes after a kept prefix are filled.
enum class TKeyFill : uint8_t {
  Low,   // 0x00
  High,  // 0xFF
};

// What key work needs to know of one key field.
struct TKeyField {
  uint8_t type_code = 0;
  uint16_t storage_size = 0;   // the field's data size
  uint16_t record_offset = 0;  // its null-flag byte; the value for AutoInc
  bool auto_inc = false;
  bool descending = false;  // the per-field flag as the descriptor holds it
  uint16_t key_offset = 0;  // its value-flag byte in the key
};

// One index of one table, prepared for key work: built once when the index
// is chosen and used for every key of it.
class TKeyLayout {
 public:
  // Nothing when the descriptor does not fit the table: a key field that is
  // not one of the table's fields, or a key size other than the fields give.
  // The caller reports that as a damaged index header. The table fields are
  // the cursor's field list (TTableLayout::FieldList), where calculated
  // fields carry their record-buffer offsets. The locale is the table's (0
  // in its language part = no locale).
  static std::optional<TKeyLayout> Create(uint8_t index_number, const TIndexDescriptor& descriptor,
                                          std::span<const TFieldDescriptor> table_fields,
                                          platform::os::LocaleId locale);
  // The layout of "Sys Deleted" (index 31), the same for every table.
  static TKeyLayout SysDeleted();

  uint8_t IndexNumber() const { return index_number_; }
  const TIndexDescriptor& Descriptor() const { return descriptor_; }
  uint16_t KeySize() const { return key_size_; }
  uint8_t FieldCount() const { return static_cast<uint8_t>(fields_.size()); }
  const TKeyField& Field(uint8_t key_field) const { return fields_[key_field]; }
  bool Descending() const { return descriptor_.descending; }
  bool HasRecordIdSuffix() const { return has_record_id_suffix_; }
  // Keys of this index are ordered by plain unsigned byte comparison.
  bool ComparesBytewise() const { return bytewise_; }
  // The table's locale (0 in its language part = none).
  platform::os::LocaleId Locale() const { return locale_; }

  // The key of a record image (at least the record buffer size) into key
  // (KeySize() bytes).
  void BuildKey(std::span<const uint8_t> record, std::span<uint8_t> key) const;
  // A value of the first key field (its data-size bytes, as a record stores
  // them) as that field's part of a key: value flag 1 and the value's
  // encoding, without the per-field inversion of a descending field. Writes
  // 1 + data size bytes into out, which must hold them. The filters bound
  // their key ranges with it.
  void EncodeLeadingValue(const uint8_t* value, std::span<uint8_t> out) const;

  // -1, 0 or +1: a before, equal to or after b over the first length bytes,
  // in the order of this index with the given whole-index direction. Both
  // are whole keys: KeySize() bytes of each may be read.
  int CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length, bool descending) const;
  // Over the whole key, in this index's own direction.
  int CompareKeys(const uint8_t* a, const uint8_t* b) const {
    return CompareKeys(a, b, key_size_, descriptor_.descending);
  }

  // Bytes of the first whole_fields key fields, plus the value flag and
  // partial_length characters of the next field when partial_length > 0;
  // never beyond the key size.
  uint16_t PrefixLength(uint8_t whole_fields, uint16_t partial_length) const;
  // Keeps PrefixLength(whole_fields, partial_length) bytes of key and fills
  // the rest; returns the kept length. With no fields and no characters the
  // key is left whole and the key size is returned.
  uint16_t MakePartialKey(std::span<uint8_t> key, uint8_t whole_fields, uint16_t partial_length,
                          TKeyFill fill) const;

  // Fill that makes a prefix the first (or last) possible key in index order.
  TKeyFill FirstKeyFill() const { return descriptor_.descending ? TKeyFill::High : TKeyFill::Low; }
  TKeyFill LastKeyFill() const { return descriptor_.descending ? TKeyFill::Low : TKeyFill::High; }

  // Turns a full key into the key a find starts from, given the number of
  // leading whole fields (0 = all) and leading characters of the next field
  // (0 = none) the find is on. A find on the whole key of a unique or the
  // primary index keeps the key; any other find, and every find in a
  // non-unique secondary index (whose stored keys end with the record ID),
  // becomes the first key with the kept prefix. Returns the match length: a
  // found key matches when its first that many bytes equal the search key's
  // (KeyMatches).
  uint16_t MakeSearchKey(std::span<uint8_t> key, uint8_t field_count,
                         uint16_t partial_length) const;
  // Range bounds on leading whole fields (0 = the whole key); a non-unique
  // secondary index is always cut before its record ID. The start becomes the
  // first, the end the last possible key with the kept prefix.
  void MakeRangeStart(std::span<uint8_t> key, uint8_t field_count) const;
  void MakeRangeEnd(std::span<uint8_t> key, uint8_t field_count) const;
  // A found key matches a search key made with the given match length.
  bool KeyMatches(const uint8_t* found, const uint8_t* search, uint16_t match_length) const {
    return CompareKeys(found, search, match_length, descriptor_.descending) == 0;
  }

 private:
  TKeyLayout() = default;

  void EncodeField(const TKeyField& field, std::span<const uint8_t> record, uint8_t* out) const;
  void EncodeString(const TKeyField& field, const uint8_t* value, uint8_t* out) const;
  void MakeRangeBound(std::span<uint8_t> key, uint8_t field_count, TKeyFill fill) const;
  // Fills the key from the kept length to its end; returns the kept length.
  uint16_t FillFrom(std::span<uint8_t> key, uint16_t kept, TKeyFill fill) const;
  int CompareFieldwise(const uint8_t* a, const uint8_t* b, uint16_t length, bool descending) const;

  uint8_t index_number_ = 0;
  TIndexDescriptor descriptor_;
  std::vector<TKeyField> fields_;
  uint16_t key_size_ = 0;
  bool has_record_id_suffix_ = false;
  bool bytewise_ = true;
  // The smallest record image the key fields lie in.
  size_t required_record_size_ = 0;
  platform::os::LocaleId locale_ = 0;
};

// Makes the sort images of one layout's whole keys, as built by BuildKey:
// bytes whose unsigned order (memcmp, the shorter first on a common prefix)
// is the order CompareKeys(a, b) gives, reversed for a descending index; two
// images are equal exactly when CompareKeys calls their keys equal, and
// none is a proper prefix of another. A bytewise layout's key is its own
// image. With a locale each string field's text becomes its collation sort
// key, turned around for a descending field of an ascending index as the
// comparison reverses it; the other bytes stay as they are. A text that
// comes again reuses the sort key made for it.
class TSortImageMaker {
 public:
  explicit TSortImageMaker(const TKeyLayout& layout)
      : layout_(layout), sort_keys_(layout.Locale(), false) {}

  // Appends the key's image to out. False, with out as it was, when the
  // locale gives no sort key: such keys are sorted with CompareKeys.
  bool Append(const uint8_t* key, std::vector<uint8_t>& out);

 private:
  const TKeyLayout& layout_;
  // CompareKeys collates case-sensitively; a case-insensitive index has
  // mapped its keys already.
  platform::os::LocaleSortKeys sort_keys_;
};

// The "Sys Deleted" key of a record image: status byte and encoded record ID.
void BuildDeletedKey(std::span<const uint8_t> record, std::span<uint8_t, kSysDeletedKeySize> key);

}  // namespace torvik
