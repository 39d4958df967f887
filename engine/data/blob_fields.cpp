/*
 * Carries out BLOB operations on a record image by turning the field's reference into calls on a
 * TBlobFile. A reference is 0 for no value, positive for the first block of a saved chain and
 * negative for the handle of an open value. OpenBlob turns the first two into the third, the other
 * operations work through the handle, and FreeBlob puts the block offset back. Changes reach the
 * blocks when a record step saves the open values, which must happen before they are closed.
 */
#include "engine/data/blob_fields.h"

#include <array>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/base/file_session.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/undo_guard.h"

namespace torvik {

namespace {

// Runs the operation and gives the code of an engine error it raises.
template <typename Operation>
int CodeOf(Operation operation) {
  try {
    return operation();
  } catch (const ETorvikEngineError& error) {
    return error.Code();
  }
}

int32_t FieldReference(const TFieldDescriptor& field, std::span<const uint8_t> record) {
  std::array<uint8_t, 4> reference{};
  GetFieldValue(field, record, reference.data());
  return LoadLittleEndian<int32_t>(reference.data());
}

}  // namespace

// Field numbers start at 1, so with three fields 1 to 3 are accepted while 0 and 4 raise. The
// result refers into the caller's list, which must outlive it.
const TFieldDescriptor& TBlobFields::BlobField(std::span<const TFieldDescriptor> fields,
                                               uint16_t field_number) const {
  if (field_number == 0 || field_number > fields.size()) {
    RaiseEngineError(kErrInvalidField, blob_file_.FileName(), std::to_string(field_number), "", "");
  }
  const TFieldDescriptor& field = fields[field_number - 1];
  RequireBlobField(field);
  return field;
}

void TBlobFields::RequireBlobField(const TFieldDescriptor& field) const {
  if (field.type_code != eftBlob) {
    RaiseEngineError(kErrInvalidBlobField, blob_file_.FileName(), field.name, "", "");
  }
}

int32_t TBlobFields::HeldHandle(const TFieldDescriptor& field,
                                std::span<const uint8_t> record) const {
  RequireBlobField(field);
  const int32_t reference = FieldReference(field, record);
  // INT32_MIN is refused because its negation does not fit an int32_t. Whether the handle is still
  // open is left to TBlobFile, which raises the same code for an unknown one.
  if (reference >= 0 || reference == INT32_MIN) blob_file_.RaiseBlobError(kErrInvalidBlobHandle);
  return -reference;
}

bool TBlobFields::HoldsOpenValue(const TFieldDescriptor& field,
                                 std::span<const uint8_t> record) const {
  return blob_file_.OpenValueLength(FieldReference(field, record)).has_value();
}

void TBlobFields::PutReference(const TFieldDescriptor& field, std::span<uint8_t> record,
                               int32_t reference) const {
  std::array<uint8_t, 4> bytes;
  StoreLittleEndian(bytes.data(), reference);
  PutFieldValue(field, record, bytes.data(), &blob_file_);
}

int TBlobFields::Result(uint16_t code) const {
  if (code != 0) {
    // A code that is returned and not raised, such as the end of the value in ReadBlob, would
    // otherwise leave no trace in the session.
    if (TFileSession* session = GetCurrentSession()) {
      session->ErrorContext().Record(code, blob_file_.FileName(), "", "", "");
    }
  }
  return code;
}

int TBlobFields::OpenBlob(const TFieldDescriptor& field, int /*mode*/, std::span<uint8_t> record) {
  return CodeOf([&] {
    RequireBlobField(field);
    if (HoldsOpenValue(field, record)) return 0;
    const int32_t reference = FieldReference(field, record);
    // A negative reference at this point is a handle that names no open value, such as one left in
    // an old copy of the record. Taken as a block offset, -5 would become 4294967291.
    if (reference < 0) blob_file_.RaiseBlobError(kErrInvalidBlobOffset);
    const int32_t handle =
        blob_file_.OpenValue(static_cast<uint32_t>(reference),
                             static_cast<uint16_t>(field.field_number), RecordLink(record));
    PutReference(field, record, -handle);
    return 0;
  });
}

int TBlobFields::FreeBlob(const TFieldDescriptor& field, std::span<uint8_t> record) {
  return CodeOf([&] {
    const uint32_t first_block = blob_file_.CloseValue(HeldHandle(field, record));
    PutReference(field, record, static_cast<int32_t>(first_block));
    return 0;
  });
}

int TBlobFields::ReadBlob(const TFieldDescriptor& field, uint32_t& count_read, uint32_t count,
                          uint8_t* destination, uint32_t position,
                          std::span<const uint8_t> record) {
  // Set outside CodeOf, so that the count is 0 also when the handle is refused.
  count_read = 0;
  return CodeOf([&] {
    const int32_t handle = HeldHandle(field, record);
    return Result(blob_file_.ReadValue(handle, position, count, destination, count_read));
  });
}

int TBlobFields::WriteBlob(const TFieldDescriptor& field, uint32_t count, const uint8_t* source,
                           uint32_t position, std::span<uint8_t> record) {
  return CodeOf([&] {
    const int32_t handle = HeldHandle(field, record);
    blob_file_.WriteValue(handle, position, count, source);
    PutReference(field, record, -handle);
    return 0;
  });
}

int TBlobFields::TruncateBlob(const TFieldDescriptor& field, uint32_t length,
                              std::span<uint8_t> record) {
  return CodeOf([&] {
    const int32_t handle = HeldHandle(field, record);
    blob_file_.SetValueLength(handle, length);
    PutReference(field, record, -handle);
    return 0;
  });
}

int TBlobFields::GetBlobSize(const TFieldDescriptor& field, uint32_t& length,
                             std::span<const uint8_t> record) {
  length = 0;
  return CodeOf([&] {
    const int32_t handle = HeldHandle(field, record);
    length = blob_file_.GetValueLength(handle);
    return 0;
  });
}

bool TBlobFields::IsBlobOpen(const TFieldDescriptor& field, std::span<const uint8_t> record) const {
  if (field.type_code != eftBlob) return false;
  return CodeOf([&] { return HoldsOpenValue(field, record) ? 0 : 1; }) == 0;
}

void TBlobFields::SaveRecordValues(std::span<const TFieldDescriptor> fields, uint32_t record_number,
                                   std::span<uint8_t> record) {
  // The owner comes first, as saving stamps it into the blocks and refuses modified values of
  // different records. The references come last, as saving gives a new value its first block. All
  // three steps cover every open value of the file.
  blob_file_.SetValueOwner(record_number);
  blob_file_.SaveOpenValues();
  blob_file_.StoreValueReferences(fields, record);
}

void TBlobFields::FreeRecordValues(std::span<const TFieldDescriptor> stored_fields,
                                   uint32_t record_number, std::span<uint8_t> record) {
  // The values are opened on a copy, so that the record itself only ever
  // receives the final references.
  std::vector<uint8_t> copy(record.begin(), record.end());
  std::vector<const TFieldDescriptor*> opened;
  const auto close_opened = [&] {
    // FreeBlob returns its code instead of raising it, so one failing field does not keep the
    // others open.
    for (const TFieldDescriptor* field : opened) FreeBlob(*field, copy);
  };
  TUndoGuard close_after_failure(close_opened);
  for (const TFieldDescriptor& field : stored_fields) {
    if (field.type_code != eftBlob) continue;
    CheckEngineResult(OpenBlob(field, 1, copy));
    // Listed before the truncation, so that a failure there still closes this value.
    opened.push_back(&field);
    // Length 0 makes SaveOpenValues free the chain instead of writing it.
    CheckEngineResult(TruncateBlob(field, 0, copy));
  }
  blob_file_.SetValueOwner(record_number);
  blob_file_.SaveOpenValues();
  blob_file_.StoreValueReferences(stored_fields, record);
  // Dismissed first, so that the values are not closed twice.
  close_after_failure.Dismiss();
  close_opened();
}

}  // namespace torvik
