/*
 * Gives stream access to a blob field of the data set's active record, passing each call to the
 * cursor with the record buffer taken at construction. The constructor opens the blob, and the
 * destructor frees it or, after a write, leaves it open with the field marked modified, then
 * announces the change. While opened_ is false, reads, writes and sizes give 0. The position is
 * kept in 64 bits and narrowed by EnginePosition for each cursor call.
 */
#include "tables/torvik_blob_stream.h"

#include <limits>

#include "engine/base/engine_error.h"
#include "platform/db/blob_field.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/sysutils.h"
#include "tables/torvik_data_set.h"

namespace tables {

using namespace platform::db;
using torvik::TFieldList;

namespace {

// The cursor's open modes of a blob.
constexpr int kOpenRead = 1;
constexpr int kOpenReadWrite = 2;

}  // namespace

TTorvikBlobStream::TTorvikBlobStream(TTorvikDataSet& data_set, TField& field, TBlobStreamMode mode)
    : data_set_(data_set),
      field_(field),
      field_number_(static_cast<uint16_t>(field.FieldNo())),
      buffer_(data_set.Cursor() != nullptr ? data_set.GetActiveRecBuf() : nullptr) {
  if (buffer_ == nullptr) return;
  // A modified field has its blob open already, left so by the destructor of the stream that wrote
  // it, so it is not opened again.
  if (!FieldModified()) {
    int open_mode = kOpenRead;
    if (mode != bmRead) {
      if (field_.ReadOnly()) {
        DatabaseError(platform::Format(SFieldReadOnly, field_.DisplayName().c_str()), &data_set_);
      }
      if (data_set_.State() != dsEdit && data_set_.State() != dsInsert) {
        DatabaseError(SNotEditing, &data_set_);
      }
      open_mode = kOpenReadWrite;
    }
    torvik::CheckEngineResult(
        data_set_.Cursor()->OpenBlob(TFieldList::FieldList, field_number_, open_mode, Record()));
  }
  // Must precede Truncate, which does nothing while this is false.
  opened_ = true;
  if (mode == bmWrite) Truncate();
}

TTorvikBlobStream::~TTorvikBlobStream() {
  if (opened_) {
    if (modified_) {
      // Comes before the FieldModified test below, so that a blob just written is not freed.
      if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
    }
    if (!FieldModified() && data_set_.Cursor() != nullptr) {
      data_set_.Cursor()->FreeBlob(TFieldList::FieldList, field_number_, Record());
    }
  }
  if (!modified_) return;
  // An exception leaving a destructor would end the program, so it goes to the data set's handler.
  try {
    data_set_.DataEvent(deFieldChange, &field_);
  } catch (...) {
    data_set_.InternalHandleException();
  }
}

bool TTorvikBlobStream::FieldModified() const {
  const auto* blob = dynamic_cast<const TBlobField*>(&field_);
  return blob != nullptr && blob->Modified();
}

std::span<uint8_t> TTorvikBlobStream::Record() const {
  return {buffer_, static_cast<size_t>(data_set_.RecordSize())};
}

int32_t TTorvikBlobStream::Read(void* buffer, int32_t count) {
  if (!opened_ || count <= 0) return 0;
  uint32_t read = 0;
  const int code = data_set_.Cursor()->ReadBlob(
      TFieldList::FieldList, field_number_, read, static_cast<uint32_t>(count),
      static_cast<uint8_t*>(buffer), EnginePosition(), Record());
  switch (code) {
    case 0:
    // Reaching the end is a short read, not a failure: with 10 bytes left and a count of 100, read
    // is 10 and the position moves by 10.
    case torvik::kErrEndOfBlob:
      position_ += read;
      break;
    case torvik::kErrInvalidBlobOffset:
      return 0;
    default:
      torvik::RaiseEngineCode(code);
  }
  return static_cast<int32_t>(read);
}

int32_t TTorvikBlobStream::Write(const void* buffer, int32_t count) {
  if (!opened_ || count <= 0) return 0;
  // A write the cursor refuses (beyond what a blob can hold) must not pass
  // for one that was done.
  torvik::CheckEngineResult(data_set_.Cursor()->WriteBlob(
      TFieldList::FieldList, field_number_, static_cast<uint32_t>(count),
      static_cast<const uint8_t*>(buffer), EnginePosition(), Record()));
  position_ += count;
  modified_ = true;
  return count;
}

// The new position is not checked against the blob's size. In a blob of 10 bytes, soFromEnd with
// -4 gives 6 and with 5 gives 15.
int64_t TTorvikBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t from = 0;
  switch (origin) {
    case soFromBeginning:
      break;
    case soFromCurrent:
      from = position_;
      break;
    case soFromEnd:
      from = Size();
      break;
    default:
      return position_;
  }
  // A position no blob can reach stays out of reach instead of wrapping
  // round onto one that can.
  if (__builtin_add_overflow(from, offset, &position_)) {
    position_ =
        offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return position_;
}

// Cuts the blob at the current position and counts as a modification even if nothing is written
// afterwards.
void TTorvikBlobStream::Truncate() {
  if (!opened_) return;
  torvik::CheckEngineResult(data_set_.Cursor()->TruncateBlob(TFieldList::FieldList, field_number_,
                                                             EnginePosition(), Record()));
  modified_ = true;
}

int64_t TTorvikBlobStream::Size() {
  if (!opened_) return 0;
  uint32_t length = 0;
  torvik::CheckEngineResult(
      data_set_.Cursor()->GetBlobSize(TFieldList::FieldList, field_number_, length, Record()));
  return length;
}

uint32_t TTorvikBlobStream::EnginePosition() const {
  // The cursor reads nothing at the highest position and cannot write there.
  if (position_ < 0 || position_ > std::numeric_limits<uint32_t>::max()) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(position_);
}

}  // namespace tables
