// The fixed 127-byte header at the start of every data file.
//
// The header is never scrambled, even in an encrypted table; only the
// character bytes of the stored password are. Bytes the engine does not
// interpret are kept as read and written back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/os/locale.h"

namespace torvik {

constexpr size_t kDataFileHeaderSize = 127;
constexpr uint8_t kDataFileVersion = 3;
// Most fields a data file may declare.
constexpr uint16_t kMaxFieldCount = 1024;
// BLOB block size of a header that stores 0.
constexpr uint16_t kDefaultBlobBlockSize = 512;
constexpr size_t kMaxTablePasswordLength = 15;
// The header's write time is the date-time value (days since 30 December
// 1899) less this many days.
constexpr double kHeaderTimeBias = 693594.0;

struct TDataFileHeader {
  int32_t change_counter = 0;
  int32_t blob_block_size = 0;  // 0 = 512; only the low 16 bits count
  uint8_t version = kDataFileVersion;
  uint32_t first_free_record = 0;   // head of the deleted-slot chain, 0 = none
  uint32_t next_record_number = 1;  // N: the file holds N - 1 slots
  int32_t last_record_id = 0;
  uint16_t record_size = 0;  // R
  uint16_t field_count = 0;  // F
  uint16_t blob_field_count = 0;
  double last_write_time = 0;
  uint8_t encrypted = 0;  // non-zero = encrypted
  // The stored password: its character bytes as scrambled on disk.
  std::string scrambled_password;
  uint16_t language_id = 0;  // 0 = the table has no locale
  uint16_t sort_id = 0;
  uint16_t calculated_area_size = 0;
  // In memory only: the header differs from the file. Written as it stands,
  // ignored and reset when read.
  bool modified = false;

  // Not interpreted: 35..85, 107..110, 114..126.
  std::array<uint8_t, 51> reserved_35{};
  std::array<uint8_t, 4> reserved_107{};
  std::array<uint8_t, 13> reserved_114{};

  bool IsEncrypted() const { return encrypted != 0; }
  bool HasLocale() const { return language_id != 0; }
  platform::os::LocaleId Locale() const {
    return platform::os::MakeLocaleIdentifier(language_id, sort_id);
  }
  // Bytes per BLOB block.
  uint16_t BlobBlockSize() const;
  void SetLastWriteTime(double date_time) { last_write_time = date_time - kHeaderTimeBias; }

  // The password in clear.
  std::string Password() const;
  // Stores the password scrambled; false (nothing changed) when it is longer
  // than the 15 characters the header holds.
  [[nodiscard]] bool SetPassword(std::string_view password);

  // File offsets and lengths the header implies.
  uint64_t DescriptorBlockSize() const;
  uint64_t RecordAreaOffset() const;
  // Slot numbers start at 1.
  uint64_t RecordSlotOffset(uint32_t record_number) const;
  // 127 + 768 F + (N - 1) R; a header with N = 0 implies no valid length.
  std::optional<uint64_t> ExpectedFileLength() const;

  // The password slot's length byte may claim more than 15 characters in a
  // damaged file: nothing is returned then. The modified marker reads as 0.
  static std::optional<TDataFileHeader> Decode(std::span<const uint8_t, kDataFileHeaderSize> bytes);
  void Encode(std::span<uint8_t, kDataFileHeaderSize> bytes) const;
};

}  // namespace torvik
