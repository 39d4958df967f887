// The header block of an index file (block 0, 4096 bytes).
//
// It carries the update counter other users compare to notice changes, the
// end offset where the next page is appended, the 32 index descriptors, the
// record count and the no-primary-index flag. Reserved bytes, and descriptors
// of indexes that are not in use, are written back exactly as read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/index/index_descriptor.h"
#include "engine/index/page.h"

namespace torvik {

constexpr uint8_t kIndexFileVersion = 3;
// Pages are never appended beyond this end offset.
constexpr uint32_t kMaxEndOffset = 2'000'000'000;
// Longest key the navigation's key buffers can hold.
constexpr uint16_t kKeyBufferSize = 1036;
// Largest record count a table can reach (its highest record number).
constexpr uint32_t kMaxRecordCount = 99'999'999;

class TIndexFileHeader {
 public:
  // The header of a new file: zeros, version 3, end offset 4096, descriptor
  // 31 "Sys Deleted", header-changed flag set.
  void InitializeNew();

  // Takes a plain (descrambled) block. 0 when it is sound, 12035 for another
  // version, 8961 for any damaged value; the header is unchanged then.
  uint16_t Decode(std::span<const uint8_t, kPageSize> block);
  // The plain block to write.
  void Encode(std::span<uint8_t, kPageSize> block) const;

  uint32_t UpdateCounter() const { return update_counter_; }
  void IncrementUpdateCounter() { ++update_counter_; }
  uint32_t EndOffset() const { return end_offset_; }
  void SetEndOffset(uint32_t offset);
  uint8_t SecondaryIndexCount() const { return secondary_index_count_; }
  bool NoPrimaryIndex() const { return no_primary_index_; }
  uint32_t RecordCount() const { return record_count_; }
  void IncRecordCount();
  void DecRecordCount();

  // Index 0 unless the table has no primary index, 1 to N, and 31.
  bool IndexInUse(uint8_t index_number) const;
  // The descriptor of an index in use.
  const TIndexDescriptor& Descriptor(uint8_t index_number) const;
  void SetRootPage(uint8_t index_number, uint32_t offset);
  void SetFreeListHead(uint8_t index_number, uint32_t offset);

  // Defines the indexes of a new file: the no-primary flag and the
  // descriptors of index 0 and of the secondary indexes 1 to N (N = the
  // number given beyond index 0, at most 30). Descriptor 31 stays.
  void DefineIndexes(bool no_primary_index, std::span<const TIndexDescriptor> descriptors);

  // Set whenever a header field changes; cleared after the block is read
  // and after it is written.
  bool Changed() const { return changed_; }
  void ClearChanged() { changed_ = false; }

 private:
  // Checks the values of a decoded block; 0 or 8961.
  uint16_t Validate() const;
  bool IsPageOffsetOrNone(uint32_t offset) const;

  std::array<uint8_t, kPageSize> block_{};
  uint32_t update_counter_ = 0;
  uint32_t end_offset_ = kPageSize;
  uint8_t secondary_index_count_ = 0;
  bool no_primary_index_ = false;
  uint32_t record_count_ = 0;
  // Decoded descriptors; those not in use may be missing (their bytes stay
  // in block_ as read).
  std::array<std::optional<TIndexDescriptor>, kIndexDescriptorCount> descriptors_;
  bool changed_ = false;
};

}  // namespace torvik
