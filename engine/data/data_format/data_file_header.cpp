/*
 * Converts the fixed-size header between its byte image and TDataFileHeader, and derives the
 * file's geometry from the header's fields. Decode and Encode share one table of byte positions,
 * so a position changed there moves both the read and the write. The password stays scrambled in
 * the struct as on disk; only Password and SetPassword cross between clear and scrambled text. The
 * geometry functions build on one another: descriptor block, record area, then slots. Decode
 * refuses only an unreadable password slot, so checking the version and field count is left to its
 * caller.
 */
#include "engine/data/data_format/data_file_header.h"

#include <algorithm>

#include "engine/base/little_endian.h"
#include "engine/base/scramble.h"
#include "engine/base/short_string.h"
#include "engine/data/data_format/field_descriptor.h"

namespace torvik {

namespace {

// Byte positions inside the header.
constexpr size_t kChangeCounterAt = 0;
// Fields are packed without alignment padding: the one-byte version at 8 puts the next 32-bit
// value at 9. Multi-byte fields therefore go through the little-endian load and store helpers, not
// through pointer casts.
constexpr size_t kBlobBlockSizeAt = 4;
constexpr size_t kVersionAt = 8;
constexpr size_t kFirstFreeRecordAt = 9;
constexpr size_t kNextRecordNumberAt = 13;
constexpr size_t kLastRecordIdAt = 17;
constexpr size_t kRecordSizeAt = 21;
constexpr size_t kFieldCountAt = 23;
constexpr size_t kBlobFieldCountAt = 25;
constexpr size_t kLastWriteTimeAt = 27;
constexpr size_t kReserved35At = 35;
constexpr size_t kEncryptedAt = 86;
// The slot is a length byte and 15 characters, 87..102, which is why the language id follows at
// 103.
constexpr size_t kPasswordAt = 87;
constexpr size_t kLanguageIdAt = 103;
constexpr size_t kSortIdAt = 105;
constexpr size_t kReserved107At = 107;
constexpr size_t kCalculatedAreaSizeAt = 111;
constexpr size_t kModifiedAt = 113;
constexpr size_t kReserved114At = 114;

// Scrambling is its own inverse: one routine hides and reveals.
std::string ScramblePassword(std::string_view text) {
  // Scrambling runs in place, so it works on a copy and leaves the caller's text as it was.
  std::string result(text);
  const ScrambleSeeds seeds = PasswordSeeds();
  // The 16-bit length loses nothing for passwords from SetPassword or Decode, which hold at most
  // 15 bytes.
  ScrambleBytes(reinterpret_cast<uint8_t*>(result.data()), static_cast<uint16_t>(result.size()),
                seeds.first, seeds.second);
  return result;
}

}  // namespace

uint16_t TDataFileHeader::BlobBlockSize() const {
  // The test for 0 comes after masking, so a stored 0x00010000 also yields 512, not 65536.
  const auto low_bits = static_cast<uint16_t>(blob_block_size & 0xFFFF);
  return low_bits == 0 ? kDefaultBlobBlockSize : low_bits;
}

std::string TDataFileHeader::Password() const { return ScramblePassword(scrambled_password); }

bool TDataFileHeader::SetPassword(std::string_view password) {
  // Checked before the assignment, so a refused password leaves the stored one in place.
  if (password.size() > kMaxTablePasswordLength) return false;
  scrambled_password = ScramblePassword(password);
  return true;
}

uint64_t TDataFileHeader::DescriptorBlockSize() const {
  return uint64_t{field_count} * kFieldDescriptorSize;
}

uint64_t TDataFileHeader::RecordAreaOffset() const {
  return kDataFileHeaderSize + DescriptorBlockSize();
}

uint64_t TDataFileHeader::RecordSlotOffset(uint32_t record_number) const {
  // Widened before multiplying, because 32-bit record numbers times a 16-bit size can pass 4 GB.
  // The number must be at least 1: 0 would wrap in the subtraction and give an offset before the
  // record area.
  return RecordAreaOffset() + (uint64_t{record_number} - 1) * record_size;
}

std::optional<uint64_t> TDataFileHeader::ExpectedFileLength() const {
  // With N = 0 the subtraction below would wrap to a huge length.
  if (next_record_number == 0) return std::nullopt;
  // The file ends where slot N would begin. N = 1 means no slots, so the length is just the header
  // and the descriptors.
  return RecordAreaOffset() + (uint64_t{next_record_number} - 1) * record_size;
}

std::optional<TDataFileHeader> TDataFileHeader::Decode(
    std::span<const uint8_t, kDataFileHeaderSize> bytes) {
  // The password is the one field whose reading can fail, so it is read before a header is filled.
  std::optional<std::string> password =
      TryReadShortString(bytes.subspan(kPasswordAt, ShortStringSlotWidth(kMaxTablePasswordLength)));
  if (!password) return std::nullopt;
  const uint8_t* raw = bytes.data();
  TDataFileHeader header;
  header.change_counter = LoadLittleEndian<int32_t>(raw + kChangeCounterAt);
  header.blob_block_size = LoadLittleEndian<int32_t>(raw + kBlobBlockSizeAt);
  header.version = raw[kVersionAt];
  header.first_free_record = LoadLittleEndian<uint32_t>(raw + kFirstFreeRecordAt);
  header.next_record_number = LoadLittleEndian<uint32_t>(raw + kNextRecordNumberAt);
  header.last_record_id = LoadLittleEndian<int32_t>(raw + kLastRecordIdAt);
  header.record_size = LoadLittleEndian<uint16_t>(raw + kRecordSizeAt);
  header.field_count = LoadLittleEndian<uint16_t>(raw + kFieldCountAt);
  header.blob_field_count = LoadLittleEndian<uint16_t>(raw + kBlobFieldCountAt);
  header.last_write_time = LoadLittleEndian<double>(raw + kLastWriteTimeAt);
  // The array sizes set how much is copied: 51 bytes from 35 end at 85, just before the encrypted
  // flag. Resizing an array without moving the positions would overlap its neighbour or leave a
  // gap.
  std::copy_n(raw + kReserved35At, header.reserved_35.size(), header.reserved_35.begin());
  header.encrypted = raw[kEncryptedAt];
  header.scrambled_password = std::move(*password);
  header.language_id = LoadLittleEndian<uint16_t>(raw + kLanguageIdAt);
  header.sort_id = LoadLittleEndian<uint16_t>(raw + kSortIdAt);
  std::copy_n(raw + kReserved107At, header.reserved_107.size(), header.reserved_107.begin());
  header.calculated_area_size = LoadLittleEndian<uint16_t>(raw + kCalculatedAreaSizeAt);
  header.modified = false;
  std::copy_n(raw + kReserved114At, header.reserved_114.size(), header.reserved_114.begin());
  return header;
}

void TDataFileHeader::Encode(std::span<uint8_t, kDataFileHeaderSize> bytes) const {
  // Clears what the caller's buffer held, so a byte that no later store touches comes out as 0.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  uint8_t* raw = bytes.data();
  StoreLittleEndian<int32_t>(raw + kChangeCounterAt, change_counter);
  StoreLittleEndian<int32_t>(raw + kBlobBlockSizeAt, blob_block_size);
  raw[kVersionAt] = version;
  StoreLittleEndian<uint32_t>(raw + kFirstFreeRecordAt, first_free_record);
  StoreLittleEndian<uint32_t>(raw + kNextRecordNumberAt, next_record_number);
  StoreLittleEndian<int32_t>(raw + kLastRecordIdAt, last_record_id);
  StoreLittleEndian<uint16_t>(raw + kRecordSizeAt, record_size);
  StoreLittleEndian<uint16_t>(raw + kFieldCountAt, field_count);
  StoreLittleEndian<uint16_t>(raw + kBlobFieldCountAt, blob_field_count);
  StoreLittleEndian<double>(raw + kLastWriteTimeAt, last_write_time);
  std::copy(reserved_35.begin(), reserved_35.end(), raw + kReserved35At);
  raw[kEncryptedAt] = encrypted;
  // Written as held, already scrambled. Passing the clear password here would put it on disk
  // readable and make Decode followed by Password return garbage.
  WriteShortString(bytes.subspan(kPasswordAt, ShortStringSlotWidth(kMaxTablePasswordLength)),
                   scrambled_password);
  StoreLittleEndian<uint16_t>(raw + kLanguageIdAt, language_id);
  StoreLittleEndian<uint16_t>(raw + kSortIdAt, sort_id);
  std::copy(reserved_107.begin(), reserved_107.end(), raw + kReserved107At);
  StoreLittleEndian<uint16_t>(raw + kCalculatedAreaSizeAt, calculated_area_size);
  raw[kModifiedAt] = modified ? 1 : 0;
  std::copy(reserved_114.begin(), reserved_114.end(), raw + kReserved114At);
}

}  // namespace torvik
