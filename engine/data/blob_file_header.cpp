/*
 * Converts the BLOB file header between its 512 bytes on disk and the struct, field by field at
 * fixed offsets with the numbers in little-endian order. Decode and Encode mirror each other, so a
 * field moved in one has to move in the other. The two setters also mark the header modified,
 * which is what makes an unforced header write happen.
 */
#include "engine/data/blob_file_header.h"

#include <algorithm>

#include "engine/base/little_endian.h"

namespace torvik {

namespace {

constexpr size_t kChangeCounterAt = 0;
constexpr size_t kReserved4At = 4;
constexpr size_t kVersionAt = 8;
constexpr size_t kFirstFreeAt = 9;
constexpr size_t kEndOffsetAt = 13;
constexpr size_t kModifiedAt = 17;
// The last field starts at 17 + 1 = 18, and its 494 bytes end exactly at 512.
constexpr size_t kReserved18At = 18;

}  // namespace

void TBlobFileHeader::SetFirstFreeBlock(uint32_t offset) {
  first_free_block = offset;
  modified = true;
}

void TBlobFileHeader::SetEndOffset(uint32_t offset) {
  end_offset = offset;
  modified = true;
}

TBlobFileHeader TBlobFileHeader::Decode(std::span<const uint8_t, kBlobFileHeaderSize> bytes) {
  TBlobFileHeader header;
  header.change_counter = LoadLittleEndian<int32_t>(bytes.data() + kChangeCounterAt);
  std::copy_n(bytes.begin() + kReserved4At, header.reserved_4.size(), header.reserved_4.begin());
  header.version = bytes[kVersionAt];
  header.first_free_block = LoadLittleEndian<uint32_t>(bytes.data() + kFirstFreeAt);
  header.end_offset = LoadLittleEndian<uint32_t>(bytes.data() + kEndOffsetAt);
  // Byte 17 is skipped: a header just read equals the file, whatever marker was stored.
  header.modified = false;
  std::copy_n(bytes.begin() + kReserved18At, header.reserved_18.size(), header.reserved_18.begin());
  return header;
}

void TBlobFileHeader::Encode(std::span<uint8_t, kBlobFileHeaderSize> bytes) const {
  StoreLittleEndian(bytes.data() + kChangeCounterAt, change_counter);
  std::copy(reserved_4.begin(), reserved_4.end(), bytes.begin() + kReserved4At);
  bytes[kVersionAt] = version;
  StoreLittleEndian(bytes.data() + kFirstFreeAt, first_free_block);
  StoreLittleEndian(bytes.data() + kEndOffsetAt, end_offset);
  bytes[kModifiedAt] = modified ? 1 : 0;
  std::copy(reserved_18.begin(), reserved_18.end(), bytes.begin() + kReserved18At);
}

}  // namespace torvik
