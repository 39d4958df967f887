/*
 * Holds one BLOB value in memory and serves reads and writes by position, tracking whether the
 * value differs from its stored chain.
 */
#include "engine/data/blob_buffer.h"

#include <algorithm>

namespace torvik {

void TBlobBuffer::Assign(EngineBlock data) {
  data_ = std::move(data);
  modified_ = false;
}

uint32_t TBlobBuffer::Read(uint32_t position, uint32_t count, uint8_t* destination) const {
  if (position >= data_.size()) return 0;
  // The check above keeps the subtraction from wrapping. Position 8 of a 10-byte value with count
  // 5 delivers 2 bytes.
  const auto delivered = static_cast<uint32_t>(std::min<uint64_t>(count, data_.size() - position));
  std::copy_n(data_.begin() + position, delivered, destination);
  return delivered;
}

bool TBlobBuffer::Write(uint32_t position, uint32_t count, const uint8_t* source) {
  // Summed in 64 bits, as two 32-bit operands could wrap and slip under the limit check.
  const uint64_t end = uint64_t{position} + count;
  if (end > kMaxBlobValueLength) return false;
  if (end > data_.size()) {
    EngineRealloc(data_, static_cast<size_t>(end));
    modified_ = true;
  }
  if (count > 0) {
    std::copy_n(source, count, data_.begin() + position);
    modified_ = true;
  }
  return true;
}

bool TBlobBuffer::SetLength(uint32_t length) {
  if (length > kMaxBlobValueLength) return false;
  if (length == data_.size()) return true;
  if (length == 0) {
    EngineFree(data_);
  } else {
    EngineRealloc(data_, length);
  }
  modified_ = true;
  return true;
}

}  // namespace torvik
