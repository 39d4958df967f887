// The 512-byte header at the start of every BLOB file.
//
//   0   4  change counter, incremented on every header write
//   4   4  not interpreted
//   8   1  format version, 3
//   9   4  first block of the free chain, 0 = none
//   13  4  end offset: where the next appended block goes (512 when new)
//   17  1  header-modified marker: written as it stands, reset when read
//   18  494 not interpreted
//
// Bytes the engine does not interpret are kept as read and written back.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace torvik {

constexpr uint32_t kBlobFileHeaderSize = 512;
constexpr uint8_t kBlobFileVersion = 3;
// Blocks start beyond the header; a new block may start at most here.
constexpr uint32_t kFirstBlockOffset = kBlobFileHeaderSize;
constexpr uint32_t kMaxBlobEndOffset = 2000000000;

struct TBlobFileHeader {
  int32_t change_counter = 0;
  uint8_t version = kBlobFileVersion;
  uint32_t first_free_block = 0;
  uint32_t end_offset = kFirstBlockOffset;
  // In memory: the header differs from the file.
  bool modified = false;

  std::array<uint8_t, 4> reserved_4{};
  std::array<uint8_t, 494> reserved_18{};

  void IncrementChangeCounter() {
    change_counter = static_cast<int32_t>(static_cast<uint32_t>(change_counter) + 1);
  }
  void SetFirstFreeBlock(uint32_t offset);
  void SetEndOffset(uint32_t offset);

  // The modified marker reads as false.
  static TBlobFileHeader Decode(std::span<const uint8_t, kBlobFileHeaderSize> bytes);
  void Encode(std::span<uint8_t, kBlobFileHeaderSize> bytes) const;
};

}  // namespace torvik
