/*
 * Translates index descriptors between their 120-byte block and TIndexDescriptor, and derives key
 * sizes. Decode and Encode share one table of byte positions, so a position changed there moves
 * for both, and existing files then no longer decode correctly. ComputeKeySize depends on
 * HasRecordIdSuffix for the record ID part of a key, and neither looks at the stored key_size.
 */
#include "engine/index/index_descriptor.h"

#include <algorithm>

#include "engine/base/little_endian.h"
#include "engine/base/short_string.h"

namespace torvik {

namespace {

// Byte positions inside a descriptor.
constexpr size_t kNameAt = 0;
constexpr size_t kKeySizeAt = 31;
constexpr size_t kDescendingAt = 33;
constexpr size_t kCaseInsensitiveAt = 34;
constexpr size_t kUniqueAt = 35;
constexpr size_t kCompressionAt = 36;
constexpr size_t kFieldCountAt = 37;
constexpr size_t kFieldDescendingAt = 38;
// Two bytes for each of 16 fields, so the numbers fill bytes 54 to 85 and the root page follows at
// 86.
constexpr size_t kFieldNumbersAt = 54;
constexpr size_t kRootPageAt = 86;
constexpr size_t kFreeListHeadAt = 90;
constexpr size_t kReservedAt = 94;

constexpr size_t kNameSlotWidth = ShortStringSlotWidth(kMaxIndexNameLength);

}  // namespace

std::optional<TIndexDescriptor> TIndexDescriptor::Decode(
    std::span<const uint8_t, kIndexDescriptorSize> bytes) {
  std::optional<std::string> name = TryReadShortString(bytes.subspan(kNameAt, kNameSlotWidth));
  const uint8_t* raw = bytes.data();
  // Checked before anything is copied. The field count must not pass 16 because it bounds later
  // walks over the two per-field arrays.
  if (!name || raw[kFieldCountAt] > kMaxIndexFields || raw[kCompressionAt] > kMaxCompressionMode) {
    return std::nullopt;
  }
  TIndexDescriptor descriptor;
  descriptor.name = std::move(*name);
  descriptor.key_size = LoadLittleEndian<uint16_t>(raw + kKeySizeAt);
  // Any nonzero flag byte reads as true and is written back as 1, while the per-field flags below
  // keep their raw bytes.
  descriptor.descending = raw[kDescendingAt] != 0;
  descriptor.case_insensitive = raw[kCaseInsensitiveAt] != 0;
  descriptor.unique = raw[kUniqueAt] != 0;
  descriptor.compression = raw[kCompressionAt];
  descriptor.field_count = raw[kFieldCountAt];
  std::copy_n(raw + kFieldDescendingAt, kMaxIndexFields, descriptor.field_descending.begin());
  for (size_t i = 0; i < kMaxIndexFields; ++i) {
    descriptor.field_numbers[i] = LoadLittleEndian<uint16_t>(raw + kFieldNumbersAt + 2 * i);
  }
  descriptor.root_page = LoadLittleEndian<uint32_t>(raw + kRootPageAt);
  descriptor.free_list_head = LoadLittleEndian<uint32_t>(raw + kFreeListHeadAt);
  std::copy_n(raw + kReservedAt, descriptor.reserved.size(), descriptor.reserved.begin());
  return descriptor;
}

void TIndexDescriptor::Encode(std::span<uint8_t, kIndexDescriptorSize> bytes) const {
  // Clears whatever the caller's buffer held, so a short name leaves no old bytes behind it in its
  // slot.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  uint8_t* raw = bytes.data();
  WriteShortString(bytes.subspan(kNameAt, kNameSlotWidth), name);
  StoreLittleEndian<uint16_t>(raw + kKeySizeAt, key_size);
  raw[kDescendingAt] = descending ? 1 : 0;
  raw[kCaseInsensitiveAt] = case_insensitive ? 1 : 0;
  raw[kUniqueAt] = unique ? 1 : 0;
  raw[kCompressionAt] = compression;
  raw[kFieldCountAt] = field_count;
  std::copy(field_descending.begin(), field_descending.end(), raw + kFieldDescendingAt);
  for (size_t i = 0; i < kMaxIndexFields; ++i) {
    StoreLittleEndian<uint16_t>(raw + kFieldNumbersAt + 2 * i, field_numbers[i]);
  }
  StoreLittleEndian<uint32_t>(raw + kRootPageAt, root_page);
  StoreLittleEndian<uint32_t>(raw + kFreeListHeadAt, free_list_head);
  std::copy(reserved.begin(), reserved.end(), raw + kReservedAt);
}

TIndexDescriptor SysDeletedDescriptor() {
  TIndexDescriptor descriptor;
  descriptor.name = kSysDeletedIndexName;
  descriptor.key_size = kSysDeletedKeySize;
  return descriptor;
}

// The view may point into the descriptor's own name, so it must not outlive the descriptor.
std::string_view IndexMessageName(uint8_t index_number, const TIndexDescriptor& descriptor) {
  if (index_number == kPrimaryIndex) return kPrimaryIndexMessageName;
  return descriptor.name;
}

bool HasRecordIdSuffix(uint8_t index_number, const TIndexDescriptor& descriptor) {
  return IsSecondaryIndex(index_number) && !descriptor.unique;
}

std::optional<uint16_t> ComputeKeySize(uint8_t index_number, const TIndexDescriptor& descriptor,
                                       std::span<const TFieldDescriptor> table_fields) {
  if (index_number == kSysDeletedIndex) return kSysDeletedKeySize;
  uint32_t size = HasRecordIdSuffix(index_number, descriptor) ? kRecordIdSuffixSize : 0;
  // The second bound keeps the loop inside the array for a descriptor that did not come through
  // Decode.
  for (uint8_t i = 0; i < descriptor.field_count && i < kMaxIndexFields; ++i) {
    const uint16_t number = descriptor.field_numbers[i];
    // Field numbers start at 1, so 0 must be refused before the subtraction below.
    if (number == 0 || number > table_fields.size()) return std::nullopt;
    // One byte more than the data for each field: data sizes 21 and 8 give 22 + 9 = 31, or 35 with
    // the record ID.
    size += 1u + table_fields[number - 1].data_size;
  }
  return static_cast<uint16_t>(size);
}

}  // namespace torvik
