// The layout of one table's data file as a cursor opens it: the header, the
// stored field descriptors, the cursor's field list and the record sizes, and
// the consistency checks a file must pass before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/data/data_format/data_file_header.h"
#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

// The header as read from a file: 12035 unless its version is 3; 8961 when it
// is damaged (a password length beyond its slot, more than 1024 fields).
TDataFileHeader DecodeDataFileHeader(std::span<const uint8_t, kDataFileHeaderSize> bytes,
                                     std::string_view file_name);

// 9 plus (1 + data size) for every stored field other than the AutoInc field.
uint32_t StoredRecordSize(const TFieldDescriptors& descriptors);

// Recomputes each descriptor's data size and decimals and checks the offsets
// (AutoInc 5, calculated fields 0, every other field the running offset from
// 9), that each field number is its position, that the header's record size
// is the stored record size and that its calculated area size is 0. Raises
// 8961 otherwise.
void CheckDescriptorLayout(TFieldDescriptors& descriptors, const TDataFileHeader& header,
                           std::string_view file_name);

// The file must be exactly 127 + 768 F + (N - 1) R bytes long: 9217 when it
// ends inside the descriptor block, 8961 for any other length.
void CheckDataFileLength(const TDataFileHeader& header, uint64_t file_length,
                         std::string_view file_name);

class TTableLayout {
 public:
  // From a header that passed DecodeDataFileHeader and the descriptor block
  // as read (scrambled when the table is encrypted), checking the
  // descriptors, their layout and the file length (8961, 9217), and that the
  // calculated fields fit a record buffer (9477).
  static TTableLayout FromFile(const TDataFileHeader& header,
                               std::span<const uint8_t> descriptor_block, uint64_t file_length,
                               std::string_view file_name);

  TDataFileHeader& Header() { return header_; }
  const TDataFileHeader& Header() const { return header_; }
  // As the file stores them; calculated fields have offset 0.
  const TFieldDescriptors& StoredDescriptors() const { return stored_; }
  // The cursor's working copy: calculated fields carry their offsets in the
  // calculated area after the stored bytes.
  const TFieldDescriptors& FieldList() const { return field_list_; }

  uint16_t StoredRecordSize() const { return header_.record_size; }
  uint32_t CalculatedAreaSize() const { return calculated_area_size_; }
  // Bytes of every record buffer: the stored record and the calculated area.
  uint32_t RecordBufferSize() const { return header_.record_size + calculated_area_size_; }

  // Some field has a required flag, a minimum or a maximum.
  bool HasChecks() const { return has_checks_; }
  bool HasDefaults() const { return has_defaults_; }
  bool HasCalculatedFields() const { return has_calculated_fields_; }

 private:
  TTableLayout() = default;
  void DeriveFieldList(std::string_view file_name);

  TDataFileHeader header_;
  TFieldDescriptors stored_;
  TFieldDescriptors field_list_;
  uint32_t calculated_area_size_ = 0;
  bool has_checks_ = false;
  bool has_defaults_ = false;
  bool has_calculated_fields_ = false;
};

}  // namespace torvik
