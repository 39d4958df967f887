// TTorvikBlobStream: the stream over the blob of one field in the active
// record buffer of a data set, passing every request to the blob field
// operations of the data set's cursor.
//
// The open blob is kept by the cursor in the record image of the buffer:
// every stream on the same field and buffer reaches the same open blob. A
// blob opened only for reading is released when the stream goes; one that
// was written stays open in the buffer until the record is written or the
// edit ends.
#pragma once

#include <cstdint>
#include <span>

#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace tables {

class TTorvikDataSet;

class TTorvikBlobStream : public platform::db::TStream {
 public:
  // Opens the blob of `field` in the data set's active record buffer,
  // positioned at 0; a write stream empties it first. Without an active
  // buffer the stream holds nothing: reads give 0 bytes and writes are
  // ignored. "Field '%s' cannot be modified" for a write stream on a
  // read-only field, "Dataset not in edit or insert mode" outside edit and
  // insert; the cursor's failure to open the blob raises its engine error.
  TTorvikBlobStream(TTorvikDataSet& data_set, platform::db::TField& field,
                    platform::db::TBlobStreamMode mode);
  // Releases a blob only read; after a change, tells the data set the field
  // changed (a failure there is reported, not raised).
  ~TTorvikBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Writes at the position, growing the blob as needed; raises the cursor's
  // refusal of a blob larger than a BLOB file holds.
  int32_t Write(const void* buffer, int32_t count) override;
  // The position is not limited to the blob's size.
  int64_t Seek(int64_t offset, platform::db::TSeekOrigin origin) override;
  int64_t Size() override;
  // Cuts the blob at the position.
  void Truncate();

 private:
  // The blob field's mark that its blob was opened for change during this
  // edit; fields of other kinds carry none.
  bool FieldModified() const;
  std::span<uint8_t> Record() const;
  // The position as the cursor takes it: one it cannot reach (negative, or
  // beyond 32 bits) goes as the highest, where nothing is read and every
  // write is refused.
  uint32_t EnginePosition() const;

  TTorvikDataSet& data_set_;
  platform::db::TField& field_;
  uint16_t field_number_;
  uint8_t* buffer_ = nullptr;
  bool opened_ = false;
  bool modified_ = false;
  // A byte offset; positions beyond what a blob can hold, or negative ones,
  // reach the cursor as EnginePosition says.
  int64_t position_ = 0;
};

}  // namespace tables
