/*
 * Keeps the key field count little-endian in the buffer's header; reading gives 0 before
 * allocation, while writing needs an allocated buffer.
 */
#include "tables/torvik_key_buffers.h"

#include <algorithm>

#include "engine/base/little_endian.h"

namespace tables {

int32_t TKeyBuffer::FieldCount() const {
  return bytes_.empty() ? 0 : torvik::LoadLittleEndian<int32_t>(bytes_.data() + 4);
}

void TKeyBuffer::SetFieldCount(int32_t count) {
  torvik::StoreLittleEndian<int32_t>(bytes_.data() + 4, count);
}

void TKeyBuffer::Zero() { std::fill(bytes_.begin(), bytes_.end(), uint8_t{0}); }

}  // namespace tables
