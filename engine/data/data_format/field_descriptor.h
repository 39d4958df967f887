// The definition of one field as the data file stores it.
//
// A data file carries one 768-byte descriptor per field after its header. Most
// of the bytes are named; the rest are kept exactly as read so that a file
// written back differs from the one read only where the engine changed it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/base/field_types.h"

namespace torvik {

constexpr size_t kFieldDescriptorSize = 768;

// Short-string slot limits of a descriptor.
constexpr size_t kMaxFieldNameLength = 30;
constexpr size_t kMaxValueTextLength = 50;
constexpr size_t kMaxExpressionLength = 255;
// Largest declared size of a string or raw byte field.
constexpr uint8_t kMaxDeclaredSize = 250;

// Offset in the record image of the AutoInc field's value (the record ID).
constexpr uint16_t kAutoIncFieldOffset = 5;

// Bytes a value of the type takes in the record, given its declared size.
uint8_t DataSizeOf(uint8_t type_code, uint8_t declared_size);

struct TFieldDescriptor {
  int16_t field_number = 0;
  std::string name;  // at most kMaxFieldNameLength characters
  uint8_t type_code = 0;
  uint8_t subtype_code = estNone;
  uint8_t declared_size = 0;
  uint8_t declared_decimals = 0;
  uint8_t data_size = 0;
  uint8_t data_decimals = 0;
  // The null-flag byte of the field in the record; for the AutoInc field the
  // value itself; 0 for a calculated field in the stored descriptors.
  uint16_t offset = 0;
  bool required = false;
  std::string minimum_text;  // at most kMaxValueTextLength characters
  std::string maximum_text;
  std::string default_text;
  std::string expression;  // at most kMaxExpressionLength characters

  // Bytes the engine does not interpret, kept as read: 33..83, 93, 503,
  // 508..767.
  std::array<uint8_t, 51> reserved_after_name{};
  uint8_t reserved_after_required = 0;
  uint8_t reserved_after_expression = 0;
  std::array<uint8_t, 260> reserved_tail{};

  FieldType Type() const { return static_cast<FieldType>(type_code); }
  bool IsAutoInc() const { return type_code == eftInteger && subtype_code == estAutoInc; }
  bool IsCalculated() const { return !expression.empty(); }
  // Stored in the record sequence from offset 9 (neither AutoInc nor
  // calculated).
  bool IsStoredInSequence() const { return !IsAutoInc() && !IsCalculated(); }
  // Sets data size and data decimals from type, declared size and decimals.
  void RecomputeDataSize();

  // Reads the 768 bytes. False when a short string's length byte exceeds its
  // slot; the descriptor is then unusable. The compiled-expression reference
  // at 504..507 lives in memory only and is not kept.
  [[nodiscard]] bool Decode(std::span<const uint8_t, kFieldDescriptorSize> bytes);
  // Writes the 768 bytes; texts longer than their slot are cut to it, and the
  // compiled-expression reference is written as none.
  void Encode(std::span<uint8_t, kFieldDescriptorSize> bytes) const;
};

using TFieldDescriptors = std::vector<TFieldDescriptor>;

// Decodes the descriptor block of a data file (already unscrambled): count
// descriptors of 768 bytes. False when the block is too short or one
// descriptor is damaged.
[[nodiscard]] bool DecodeFieldDescriptors(std::span<const uint8_t> block, size_t count,
                                          TFieldDescriptors& descriptors);
// Encodes the descriptors into one block of 768 bytes each.
EngineBlock EncodeFieldDescriptors(const TFieldDescriptors& descriptors);

}  // namespace torvik
