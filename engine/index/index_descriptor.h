// The definition of one index as the index file's header stores it.
//
// The header block holds 32 descriptors of 120 bytes: the primary index (0),
// the secondary indexes (1 to 30) and the system index "Sys Deleted" (31),
// which has an entry for every record slot, live or deleted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

constexpr size_t kIndexDescriptorSize = 120;
constexpr uint8_t kIndexDescriptorCount = 32;
constexpr size_t kMaxIndexNameLength = 30;
constexpr uint8_t kMaxIndexFields = 16;

constexpr uint8_t kPrimaryIndex = 0;
constexpr uint8_t kFirstSecondaryIndex = 1;
constexpr uint8_t kLastSecondaryIndex = 30;
constexpr uint8_t kSysDeletedIndex = 31;

// The system index key: status byte and record ID.
constexpr uint16_t kSysDeletedKeySize = 5;
// Non-unique secondary keys end with the record ID.
constexpr uint16_t kRecordIdSuffixSize = 4;

// Leaf compression modes as the descriptor stores them.
constexpr uint8_t kMaxCompressionMode = 3;

inline constexpr std::string_view kSysDeletedIndexName = "Sys Deleted";
// Index 0 may carry an empty name; messages always call it this.
inline constexpr std::string_view kPrimaryIndexMessageName = "Primary";

constexpr bool IsSecondaryIndex(uint8_t index_number) {
  return index_number >= kFirstSecondaryIndex && index_number <= kLastSecondaryIndex;
}

struct TIndexDescriptor {
  std::string name;  // at most kMaxIndexNameLength characters
  uint16_t key_size = 0;
  bool descending = false;
  bool case_insensitive = false;
  bool unique = false;
  uint8_t compression = 0;  // 0 none, 1 prefix, 2 trailing, 3 both
  uint8_t field_count = 0;  // at most kMaxIndexFields
  // Per key field; entries beyond field_count are kept as read.
  std::array<uint8_t, kMaxIndexFields> field_descending{};
  std::array<uint16_t, kMaxIndexFields> field_numbers{};
  uint32_t root_page = 0;       // 0 = no entries
  uint32_t free_list_head = 0;  // 0 = no free page
  std::array<uint8_t, 26> reserved{};

  bool FieldDescending(uint8_t key_field) const { return field_descending[key_field] != 0; }

  // Reads the 120 bytes; nothing when they are damaged (a name longer than
  // 30, more than 16 fields, an unknown compression mode). The caller reports
  // that as a damaged header.
  static std::optional<TIndexDescriptor> Decode(
      std::span<const uint8_t, kIndexDescriptorSize> bytes);
  void Encode(std::span<uint8_t, kIndexDescriptorSize> bytes) const;
};

// Descriptor 31 as a new index file carries it.
TIndexDescriptor SysDeletedDescriptor();

// The name engine messages use for the index.
std::string_view IndexMessageName(uint8_t index_number, const TIndexDescriptor& descriptor);

// Keys of a non-unique secondary index carry the record ID after the fields.
// The primary index counts as unique whatever its flag says.
bool HasRecordIdSuffix(uint8_t index_number, const TIndexDescriptor& descriptor);

// The key size the index's fields give: the sum of (data size + 1) over the
// key fields, plus the record ID suffix where it applies; 5 for "Sys Deleted".
// Nothing when a field number is not one of the table's fields (1-based).
std::optional<uint16_t> ComputeKeySize(uint8_t index_number, const TIndexDescriptor& descriptor,
                                       std::span<const TFieldDescriptor> table_fields);

}  // namespace torvik
