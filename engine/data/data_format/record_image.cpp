#include "engine/data/data_format/record_image.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/short_string.h"

namespace torvik {

namespace {

void RequireRecordPrefix(size_t record_size) {
  if (record_size < kRecordPrefixSize) {
    RaiseEngineError(kErrRecordBuffersCorrupt, "", "", "", "");
  }
}

// Where the field's value begins; raises unless the field (its flag, when it
// has one, and its value) lies inside the image and its data size is the one
// its type gives.
size_t ValueOffset(const TFieldDescriptor& field, size_t record_size) {
  const size_t value_at = field.IsAutoInc() ? kRecordIdOffset : size_t{field.offset} + 1;
  const size_t first_byte = field.IsAutoInc() ? value_at : field.offset;
  if (field.data_size != DataSizeOf(field.type_code, field.declared_size) ||
      !IsRangeInside(record_size, first_byte, value_at - first_byte + field.data_size)) {
    RaiseEngineError(kErrRecordBuffersCorrupt, "", field.name, "", "");
  }
  return value_at;
}

// The null flag an in-memory BLOB reference gets: an open value counts by its
// length, any other non-zero reference has a value.
bool BlobReferenceHasValue(int32_t reference, const TOpenBlobValues* open_blobs) {
  if (reference < 0 && open_blobs != nullptr) {
    if (const std::optional<uint32_t> length = open_blobs->OpenValueLength(reference)) {
      return *length > 0;
    }
  }
  return reference != 0;
}

// Copies the text of source (at most the declared size, up to its first zero)
// into value without trailing blanks, zero-filling the rest. Returns whether
// any character remains.
bool StoreString(const TFieldDescriptor& field, const uint8_t* source, uint8_t* value) {
  std::memset(value, 0, field.data_size);
  const size_t capacity = std::min<size_t>(field.declared_size, field.data_size - 1u);
  std::copy_n(source, capacity, value);
  return TrimTrailingBlanks(std::span(value, capacity)) > 0;
}

}  // namespace

uint8_t RecordStatusByte(std::span<const uint8_t> record) {
  RequireRecordPrefix(record.size());
  return record[kRecordStatusOffset];
}

void SetRecordStatus(std::span<uint8_t> record, TRecordStatus status) {
  RequireRecordPrefix(record.size());
  record[kRecordStatusOffset] = static_cast<uint8_t>(status);
}

uint32_t RecordLink(std::span<const uint8_t> record) {
  RequireRecordPrefix(record.size());
  return LoadLittleEndian<uint32_t>(record.data() + kRecordLinkOffset);
}

void SetRecordLink(std::span<uint8_t> record, uint32_t record_number) {
  RequireRecordPrefix(record.size());
  StoreLittleEndian<uint32_t>(record.data() + kRecordLinkOffset, record_number);
}

int32_t RecordId(std::span<const uint8_t> record) {
  RequireRecordPrefix(record.size());
  return LoadLittleEndian<int32_t>(record.data() + kRecordIdOffset);
}

void SetRecordId(std::span<uint8_t> record, int32_t record_id) {
  RequireRecordPrefix(record.size());
  StoreLittleEndian<int32_t>(record.data() + kRecordIdOffset, record_id);
}

bool GetFieldValue(const TFieldDescriptor& field, std::span<const uint8_t> record,
                   uint8_t* destination, const TOpenBlobValues* open_blobs) {
  const size_t value_at = ValueOffset(field, record.size());
  if (destination != nullptr) std::copy_n(record.data() + value_at, field.data_size, destination);
  if (field.IsAutoInc()) return false;
  if (record[field.offset] == 0) return true;
  if (field.type_code == eftBlob) {
    const auto reference = LoadLittleEndian<int32_t>(record.data() + value_at);
    return !BlobReferenceHasValue(reference, open_blobs);
  }
  return false;
}

void PutFieldValue(const TFieldDescriptor& field, std::span<uint8_t> record, const uint8_t* source,
                   const TOpenBlobValues* open_blobs) {
  const size_t value_at = ValueOffset(field, record.size());
  uint8_t* value = record.data() + value_at;
  if (source == nullptr) {
    if (field.IsAutoInc()) return;
    record[field.offset] = 0;
    std::memset(value, 0, field.data_size);
    return;
  }
  if (field.IsAutoInc()) {
    std::copy_n(source, field.data_size, value);
    return;
  }
  bool has_value = true;
  switch (field.type_code) {
    case eftString:
      has_value = StoreString(field, source, value);
      break;
    case eftBoolean:
      StoreLittleEndian<uint16_t>(value, LoadLittleEndian<uint16_t>(source) != 0 ? 1 : 0);
      break;
    case eftBlob:
      std::copy_n(source, field.data_size, value);
      has_value = BlobReferenceHasValue(LoadLittleEndian<int32_t>(source), open_blobs);
      break;
    default:
      std::copy_n(source, field.data_size, value);
      break;
  }
  record[field.offset] = has_value ? 1 : 0;
}

}  // namespace torvik
