// The cursor's operations on the BLOB fields of a record image.
//
// The table layer's BLOB stream reaches a value through the record buffer
// that holds its field: opening the value puts its negated handle into the
// field, and every later operation finds the value through that handle.
// Each operation returns its engine code instead of raising it; the code's
// names are recorded in the current engine session as for a raised error.
// The cursor resolves the field from the list it was asked for (the field
// list or the stored descriptors; field number n at position n - 1) with
// BlobField; the value remembers the descriptor's field number.
//
// The record writes use the two record steps: SaveRecordValues when a
// record is inserted or changed, FreeRecordValues when it is deleted.
#pragma once

#include <cstdint>
#include <span>

#include "engine/data/blob_file.h"
#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

class TBlobFields {
 public:
  explicit TBlobFields(TBlobFile& blob_file) : blob_file_(blob_file) {}

  // The descriptor of the field; 9985 (naming the number) for a bad number,
  // 10753 for a field that is not a BLOB field.
  const TFieldDescriptor& BlobField(std::span<const TFieldDescriptor> fields,
                                    uint16_t field_number) const;

  // Opens the value of the field for the record (its record number at
  // offset 1 of the image) and puts its handle into the field; 0 when it is
  // open already. 10753 for a field that is not a BLOB field, 9998 for a handle that is not open,
  // 9494 when 64 values are open, and the errors of loading the chain. Values are always opened for
  // reading and writing, whatever the mode (1 read, 2 read and write).
  int OpenBlob(const TFieldDescriptor& field, int mode, std::span<uint8_t> record);
  // Closes the value and puts its first block back into the field; changes
  // not yet saved are dropped. 10030 when the field holds no handle.
  int FreeBlob(const TFieldDescriptor& field, std::span<uint8_t> record);
  // 0, or 8711 when the value ends before position + count (the bytes up to
  // its end are delivered); 10030 when the field holds no open handle.
  int ReadBlob(const TFieldDescriptor& field, uint32_t& count_read, uint32_t count,
               uint8_t* destination, uint32_t position, std::span<const uint8_t> record);
  // 0; 10030; 10029 when the value would outgrow what a BLOB file holds.
  // Writing and truncating put the handle into the field again, so that its
  // null flag follows the value's new length.
  int WriteBlob(const TFieldDescriptor& field, uint32_t count, const uint8_t* source,
                uint32_t position, std::span<uint8_t> record);
  int TruncateBlob(const TFieldDescriptor& field, uint32_t length, std::span<uint8_t> record);
  int GetBlobSize(const TFieldDescriptor& field, uint32_t& length, std::span<const uint8_t> record);
  // The field is a BLOB field holding the handle of an open value.
  bool IsBlobOpen(const TFieldDescriptor& field, std::span<const uint8_t> record) const;

  // Record write step of an insert or change, after the record's slot is
  // filled: every open value becomes the record's, the modified ones are
  // written as chains and the record gets their first blocks.
  void SaveRecordValues(std::span<const TFieldDescriptor> fields, uint32_t record_number,
                        std::span<uint8_t> record);
  // Record write step of a delete: frees the chains of every BLOB field of
  // the record (stored descriptors) and leaves 0 in those fields. The values
  // opened for it are closed again also when a step fails, so that no later
  // record write frees a chain of a record that was not deleted.
  void FreeRecordValues(std::span<const TFieldDescriptor> stored_fields, uint32_t record_number,
                        std::span<uint8_t> record);

 private:
  // 10753 for a field that is not a BLOB field.
  void RequireBlobField(const TFieldDescriptor& field) const;
  // The handle the field holds; 10753 for a field that is not a BLOB field,
  // 10030 when its reference is not negative.
  int32_t HeldHandle(const TFieldDescriptor& field, std::span<const uint8_t> record) const;
  bool HoldsOpenValue(const TFieldDescriptor& field, std::span<const uint8_t> record) const;
  void PutReference(const TFieldDescriptor& field, std::span<uint8_t> record,
                    int32_t reference) const;
  // Records a result code other than 0 as the session's last error.
  int Result(uint16_t code) const;

  TBlobFile& blob_file_;
};

}  // namespace torvik
