// The key buffers of a data set: the search key, the range being set, the
// range applied to the cursor, and a saved key.
//
// Each buffer is an 8-byte header (byte 0: 1 when the buffer holds a key;
// bytes 4..7: the number of key fields given, 32-bit) followed by a record
// image of the cursor's record size, into which key values are written as
// into any record.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/base/engine_alloc.h"

namespace tables {

enum TKeyIndex : uint8_t {
  kiSearch = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};

constexpr int kKeyBufferCount = 6;
constexpr size_t kKeyHeaderSize = 8;

class TKeyBuffer {
 public:
  TKeyBuffer() = default;
  // A zero-filled buffer for records of `record_size` bytes; 11016 when
  // memory is refused.
  explicit TKeyBuffer(size_t record_size)
      : bytes_(torvik::EngineAlloc(kKeyHeaderSize + record_size)) {}

  // A buffer not yet allocated (the data set is closed) holds no key.
  bool Modified() const { return !bytes_.empty() && bytes_[0] != 0; }
  void SetModified(bool modified) { bytes_[0] = modified ? 1 : 0; }
  int32_t FieldCount() const;
  void SetFieldCount(int32_t count);
  std::span<uint8_t> Record() { return std::span(bytes_).subspan(kKeyHeaderSize); }
  std::span<const uint8_t> Record() const { return std::span(bytes_).subspan(kKeyHeaderSize); }

  // Header and record image, as the range comparison sees them.
  bool SameAs(const TKeyBuffer& other) const { return bytes_ == other.bytes_; }
  void CopyFrom(const TKeyBuffer& other) { bytes_ = other.bytes_; }
  // Zero-fills header and record; the caller lets the cursor initialise the
  // record.
  void Zero();

 private:
  torvik::EngineBlock bytes_;
};

using TKeyBuffers = std::array<TKeyBuffer, kKeyBufferCount>;

}  // namespace tables
