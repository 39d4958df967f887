/*
 * Turns the header and descriptor block of a data file into a checked table layout, raising an
 * engine error that names the file when they disagree. FromFile unscrambles and decodes the
 * descriptors, checks their offsets and the file length against the header, and then derives the
 * field list used for record buffers. The stored descriptors keep calculated fields at offset 0,
 * while the derived list places them after the stored record.
 */
#include "engine/data/data_format/table_layout.h"

#include <algorithm>
#include <optional>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_encryption.h"

namespace torvik {

namespace {

constexpr size_t kVersionAt = 8;

[[noreturn]] void RaiseHeaderCorrupt(std::string_view file_name) {
  RaiseEngineError(kErrHeaderCorrupt, file_name, "", "", "");
}

}  // namespace

TDataFileHeader DecodeDataFileHeader(std::span<const uint8_t, kDataFileHeaderSize> bytes,
                                     std::string_view file_name) {
  // Tested before decoding, so a file of another version is reported as such and not as a corrupt
  // header.
  if (bytes[kVersionAt] != kDataFileVersion) {
    RaiseEngineError(kErrWrongVersion, file_name, "", "", "");
  }
  std::optional<TDataFileHeader> header = TDataFileHeader::Decode(bytes);
  if (!header || header->field_count > kMaxFieldCount) RaiseHeaderCorrupt(file_name);
  return *header;
}

// A 10-character string and a boolean give 9 + (1 + 11) + (1 + 2) = 24. AutoInc adds nothing
// because its value is in the prefix. The 32-bit sum can pass the 16-bit record limit without
// wrapping.
uint32_t StoredRecordSize(const TFieldDescriptors& descriptors) {
  uint32_t size = kRecordPrefixSize;
  for (const TFieldDescriptor& field : descriptors) {
    if (field.IsStoredInSequence()) size += 1u + field.data_size;
  }
  return size;
}

void CheckDescriptorLayout(TFieldDescriptors& descriptors, const TDataFileHeader& header,
                           std::string_view file_name) {
  if (descriptors.size() != header.field_count) RaiseHeaderCorrupt(file_name);
  uint32_t running = kRecordPrefixSize;
  for (size_t position = 0; position < descriptors.size(); ++position) {
    TFieldDescriptor& field = descriptors[position];
    // The offsets below depend on the data size, so it is derived from the type and replaces the
    // stored one in the caller's list.
    field.RecomputeDataSize();
    uint32_t expected_offset = running;
    if (field.IsAutoInc()) {
      expected_offset = kAutoIncFieldOffset;
    } else if (field.IsCalculated()) {
      expected_offset = 0;
    } else {
      running += 1u + field.data_size;
    }
    // Fields must follow each other without gaps and be numbered from 1. A 10-character string at
    // 9 puts a following integer at 21 and the end of the record at 26.
    if (field.offset != expected_offset ||
        field.field_number != static_cast<int64_t>(position) + 1) {
      RaiseHeaderCorrupt(file_name);
    }
  }
  if (header.record_size != running || header.calculated_area_size != 0) {
    RaiseHeaderCorrupt(file_name);
  }
}

void CheckDataFileLength(const TDataFileHeader& header, uint64_t file_length,
                         std::string_view file_name) {
  // A file that ends before its records begin is a read error; any other difference in length,
  // including extra bytes at the end, means a corrupt header.
  if (file_length < header.RecordAreaOffset()) {
    RaiseEngineError(kErrRead, file_name, "", "", "");
  }
  const std::optional<uint64_t> expected = header.ExpectedFileLength();
  if (!expected || file_length != *expected) RaiseHeaderCorrupt(file_name);
}

TTableLayout TTableLayout::FromFile(const TDataFileHeader& header,
                                    std::span<const uint8_t> descriptor_block, uint64_t file_length,
                                    std::string_view file_name) {
  TTableLayout layout;
  layout.header_ = header;
  if (descriptor_block.size() < header.DescriptorBlockSize()) {
    RaiseEngineError(kErrRead, file_name, "", "", "");
  }
  // Unscrambling works in place, so it is done on a copy and the caller's block stays as read.
  EngineBlock plain = EngineAlloc(header.DescriptorBlockSize());
  std::copy_n(descriptor_block.begin(), plain.size(), plain.begin());
  if (header.IsEncrypted()) ScrambleDescriptorBlock(plain);
  if (!DecodeFieldDescriptors(plain, header.field_count, layout.stored_)) {
    RaiseHeaderCorrupt(file_name);
  }
  // Must come before the field list is derived, which copies the recomputed data sizes and starts
  // the calculated area at the record size confirmed here.
  CheckDescriptorLayout(layout.stored_, header, file_name);
  CheckDataFileLength(header, file_length, file_name);
  layout.DeriveFieldList(file_name);
  return layout;
}

void TTableLayout::DeriveFieldList(std::string_view file_name) {
  field_list_ = stored_;
  uint32_t next_offset = header_.record_size;
  for (TFieldDescriptor& field : field_list_) {
    // Gathered before calculated fields are singled out, so their checks and defaults count too.
    has_checks_ =
        has_checks_ || field.required || !field.minimum_text.empty() || !field.maximum_text.empty();
    has_defaults_ = has_defaults_ || !field.default_text.empty();
    if (!field.IsCalculated()) continue;
    has_calculated_fields_ = true;
    // Field offsets are 16-bit, so the whole record buffer must stay within
    // a record's size limit.
    if (next_offset + 1u + field.data_size > kMaxRecordSize) {
      RaiseEngineError(kErrMaxRecordSize, file_name, field.name, "", "");
    }
    // With a record size of 26, a calculated integer gets offset 26 and the next one 31. The limit
    // check above ensures the cast loses nothing.
    field.offset = static_cast<uint16_t>(next_offset);
    next_offset += 1u + field.data_size;
  }
  calculated_area_size_ = next_offset - header_.record_size;
}

}  // namespace torvik
