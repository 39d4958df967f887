/*
 * Moves bytes between streams in whole or partial transfers, and keeps one kind of stream in a
 * resizable memory block. Read, Write and Seek are the primitives; the base class builds sizing,
 * whole transfers and copying on them. The memory stream's position may lie outside its data: Seek
 * accepts it, and the next Read or Write decides what it means.
 */
#include "platform/db/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::db {

namespace {

// Memory streams address their bytes with 32-bit counts like every stream,
// so their size stays within that range.
constexpr int64_t kMaxMemorySize = INT32_MAX;

}  // namespace

int64_t TStream::Size() {
  const int64_t position = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of 0 skips the virtual call, so an empty transfer succeeds even at the end of the
  // stream.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::array<uint8_t, 8192> chunk;
  int64_t remaining = count;
  while (remaining > 0) {
    // Copying 20000 bytes takes pieces of 8192, 8192 and 3616; a source that ends early raises
    // EReadError, with the earlier pieces already written.
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(remaining, chunk.size()));
    source.ReadBuffer(chunk.data(), piece);
    WriteBuffer(chunk.data(), piece);
    remaining -= piece;
  }
  return count;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0 || position_ >= Size()) return 0;
  const int64_t available = Size() - position_;
  const int32_t taken = static_cast<int32_t>(std::min<int64_t>(count, available));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(taken));
  position_ += taken;
  return taken;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const int64_t end = position_ + count;
  // Checked before anything changes, so a refused write leaves the data and the position as they
  // were.
  if (end > kMaxMemorySize) throw EWriteError("Stream write error");
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning:
      position_ = offset;
      break;
    case soFromCurrent:
      position_ += offset;
      break;
    case soFromEnd:
      position_ = Size() + offset;
      break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0 || size > kMaxMemorySize) throw EStreamError("Stream size out of range");
  data_.resize(static_cast<size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it alone.
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  // Makes room for ReadBuffer, and rejects a source over the limit before the old contents are
  // touched.
  SetSize(size);
  position_ = 0;
  if (size > 0) source.ReadBuffer(data_.data(), static_cast<int32_t>(size));
}

void TMemoryStream::SaveToStream(TStream& target) const {
  if (!data_.empty()) target.WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
}

}  // namespace platform::db
