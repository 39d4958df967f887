// Streams: a byte sequence with a position, read and written in pieces.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace platform::db {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads at most `count` bytes at the position into `buffer` and moves the
  // position on by what was read; gives the number of bytes read.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes `count` bytes at the position; gives the number written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position and gives the new one.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // The number of bytes: by default found by seeking to the end and back.
  virtual int64_t Size();
  // Sets the number of bytes; the base cannot and raises EStreamError.
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }

  // Whole transfers: raise EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies `count` bytes from the position of `source`; a count of 0 copies
  // the whole of `source` from its start. Gives the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory. Writing past the end grows the
// block; a gap left by seeking beyond the end reads as zero bytes.
class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const std::vector<uint8_t>& Memory() const { return data_; }
  // Replaces the contents by the whole of `source`; the position becomes 0.
  void LoadFromStream(TStream& source);
  // Writes the whole contents to `target` at its position.
  void SaveToStream(TStream& target) const;

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace platform::db
