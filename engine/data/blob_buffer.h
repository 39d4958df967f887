// One BLOB value open in a cursor, held whole in memory.
//
// The value is loaded from its block chain when it is opened and written back
// as a chain when its record is written. Towards the record image it is named
// by its handle: the field holds the negated handle while the value is open.
#pragma once

#include <cstdint>
#include <span>

#include "engine/base/engine_alloc.h"

namespace torvik {

// The longest value a BLOB file can hold: its blocks end at the file's limit.
constexpr uint32_t kMaxBlobValueLength = 2000000000;

class TBlobBuffer {
 public:
  TBlobBuffer(int32_t handle, uint16_t field_number, uint32_t first_block, uint32_t record_number)
      : handle_(handle),
        field_number_(field_number),
        first_block_(first_block),
        record_number_(record_number) {}

  int32_t Handle() const { return handle_; }
  uint16_t FieldNumber() const { return field_number_; }
  // The chain's first block, 0 when the value has none.
  uint32_t FirstBlock() const { return first_block_; }
  void SetFirstBlock(uint32_t offset) { first_block_ = offset; }
  // The owning record; 0 for a record not yet inserted.
  uint32_t RecordNumber() const { return record_number_; }
  void SetRecordNumber(uint32_t record_number) { record_number_ = record_number; }
  // The value differs from its chain.
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }

  uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
  std::span<const uint8_t> Data() const { return data_; }
  std::span<uint8_t> MutableData() { return data_; }

  // Replaces the contents with a value just loaded from its chain; not
  // modified.
  void Assign(EngineBlock data);
  // Copies the bytes from position on, at most count, into destination and
  // returns how many (none when position is at or beyond the end).
  uint32_t Read(uint32_t position, uint32_t count, uint8_t* destination) const;
  // Copies count bytes to position, growing the value with zero bytes when
  // it ends before position + count. False (nothing changed) when the value
  // would grow beyond kMaxBlobValueLength.
  [[nodiscard]] bool Write(uint32_t position, uint32_t count, const uint8_t* source);
  // Cuts or extends (with zero bytes) the value; length 0 frees its data.
  // False (nothing changed) beyond kMaxBlobValueLength.
  [[nodiscard]] bool SetLength(uint32_t length);

 private:
  int32_t handle_;
  uint16_t field_number_;
  uint32_t first_block_;
  uint32_t record_number_;
  bool modified_ = false;
  EngineBlock data_;
};

}  // namespace torvik
