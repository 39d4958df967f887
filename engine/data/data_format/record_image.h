// The record image: the fixed-length bytes of one record, which is also the
// record buffer every layer of the engine passes around.
//
//   0     status byte: 0 live, 1 deleted slot
//   1..4  live: its own record number; deleted: the next deleted slot, 0 = end
//   5..8  record ID (the AutoInc field's value)
//   9..   per stored field a null-flag byte (1 = has a value) and the value
//
// A null field's value bytes are all zero. A cursor's record buffer may carry
// calculated fields after the stored bytes, laid out the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

constexpr uint16_t kRecordStatusOffset = 0;
constexpr uint16_t kRecordLinkOffset = 1;
constexpr uint16_t kRecordIdOffset = 5;
// Where the first stored field begins, and the size of a record without one.
constexpr uint16_t kRecordPrefixSize = 9;
// The record size is a 16-bit count.
constexpr uint32_t kMaxRecordSize = UINT16_MAX;

enum class TRecordStatus : uint8_t {
  Live = 0,
  Deleted = 1,
};

// The fixed part of an image. Each raises 8962 when the image is shorter than
// the record prefix.
uint8_t RecordStatusByte(std::span<const uint8_t> record);
void SetRecordStatus(std::span<uint8_t> record, TRecordStatus status);
uint32_t RecordLink(std::span<const uint8_t> record);
void SetRecordLink(std::span<uint8_t> record, uint32_t record_number);
int32_t RecordId(std::span<const uint8_t> record);
void SetRecordId(std::span<uint8_t> record, int32_t record_id);

// The cursor's open BLOB values, for the null state of an in-memory BLOB
// reference (a negated handle).
class TOpenBlobValues {
 public:
  virtual ~TOpenBlobValues() = default;
  // The length of the open value the reference names; nothing when no value
  // is open under it.
  virtual std::optional<uint32_t> OpenValueLength(int32_t reference) const = 0;
};

// Reads one field of the image: returns whether it is null and, when a
// destination is given, copies the value's data-size bytes into it. Raises
// 8962, naming the field, when the field does not lie inside the image.
bool GetFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record,
                   uint8_t* destination, const TOpenBlobValues* open_blobs = nullptr);

// Writes one field of the image from data-size bytes of source, setting its
// null flag; no source writes null (the AutoInc field is then left alone).
// Strings lose trailing blanks and an empty one is null; a boolean is stored
// as 0 or 1; a BLOB reference is null when 0 or an empty open value. Raises
// 8962, naming the field, when the field does not lie inside the image.
void PutFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record, const uint8_t* source,
                   const TOpenBlobValues* open_blobs = nullptr);

}  // namespace torvik
