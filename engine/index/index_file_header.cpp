/*
 * Translates the header block of an index file into fields and back, and keeps the flag that tells
 * whether the block needs writing. Decode fills a separate object, lets Validate judge it and only
 * then replaces the current header, so a refused block has no effect. The raw bytes stay beside
 * the decoded values; Encode starts from them and lays the fields over them. The setters change
 * memory only: the owner of the header encodes the block, writes it and clears the flag.
 */
#include "engine/index/index_file_header.h"

#include <algorithm>
#include <cassert>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"

namespace torvik {

namespace {

// Byte positions within the block. The 32 descriptors of 120 bytes start at 14 and end at 3854;
// bytes 4 to 7 and 3854 to 3973 are not interpreted here and survive only through the stored raw
// block.
constexpr size_t kUpdateCounterOffset = 0;
constexpr size_t kVersionOffset = 8;
constexpr size_t kEndOffsetOffset = 9;
constexpr size_t kSecondaryCountOffset = 13;
constexpr size_t kDescriptorsOffset = 14;
constexpr size_t kRecordCountOffset = 3974;
constexpr size_t kNoPrimaryOffset = 3978;
constexpr size_t kChangedFlagOffset = 3979;

std::span<const uint8_t, kIndexDescriptorSize> DescriptorBytes(
    std::span<const uint8_t, kPageSize> block, uint8_t index_number) {
  return block.subspan(kDescriptorsOffset + size_t{index_number} * kIndexDescriptorSize)
      .first<kIndexDescriptorSize>();
}

}  // namespace

// Assigning a fresh object also zeroes the raw block, so reserved bytes of a header held before do
// not reach the new file.
void TIndexFileHeader::InitializeNew() {
  *this = TIndexFileHeader();
  // Every descriptor but the system index's is all zero, as decoded.
  std::fill(descriptors_.begin(), descriptors_.end(), TIndexDescriptor{});
  descriptors_[kSysDeletedIndex] = SysDeletedDescriptor();
  changed_ = true;
}

uint16_t TIndexFileHeader::Decode(std::span<const uint8_t, kPageSize> block) {
  // Tested first, so a block of another version reports 12035 even when its other values would be
  // refused too.
  if (block[kVersionOffset] != kIndexFileVersion) return kErrWrongVersion;
  TIndexFileHeader decoded;
  std::copy(block.begin(), block.end(), decoded.block_.begin());
  decoded.update_counter_ = LoadLittleEndian<uint32_t>(&block[kUpdateCounterOffset]);
  decoded.end_offset_ = LoadLittleEndian<uint32_t>(&block[kEndOffsetOffset]);
  decoded.secondary_index_count_ = block[kSecondaryCountOffset];
  decoded.record_count_ = LoadLittleEndian<uint32_t>(&block[kRecordCountOffset]);
  if (block[kNoPrimaryOffset] > 1) return kErrHeaderCorrupt;
  decoded.no_primary_index_ = block[kNoPrimaryOffset] == 1;
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    // A descriptor that does not decode is kept as missing, which is no error yet: Validate
    // refuses it only if its index is in use.
    decoded.descriptors_[i] = TIndexDescriptor::Decode(DescriptorBytes(block, i));
  }
  if (const uint16_t code = decoded.Validate(); code != 0) return code;
  *this = std::move(decoded);
  return 0;
}

uint16_t TIndexFileHeader::Validate() const {
  if (secondary_index_count_ > kLastSecondaryIndex) return kErrHeaderCorrupt;
  // The extra page admits the end left by the last append: a page put at 1,999,998,976 ends at
  // 2,000,003,072, above the append limit but within this bound.
  if (end_offset_ < kPageSize || end_offset_ % kPageSize != 0 ||
      end_offset_ > kMaxEndOffset + kPageSize) {
    return kErrHeaderCorrupt;
  }
  if (record_count_ > kMaxRecordCount) return kErrHeaderCorrupt;
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    if (!IndexInUse(i)) continue;
    const std::optional<TIndexDescriptor>& descriptor = descriptors_[i];
    if (!descriptor || descriptor->key_size > kKeyBufferSize ||
        !IsPageOffsetOrNone(descriptor->root_page) ||
        !IsPageOffsetOrNone(descriptor->free_list_head)) {
      return kErrHeaderCorrupt;
    }
    if (i == kSysDeletedIndex &&
        (descriptor->key_size != kSysDeletedKeySize || descriptor->field_count != 0)) {
      return kErrHeaderCorrupt;
    }
    // Every other index in use orders by at least one field; one without
    // would hold keys of no bytes.
    if (i != kSysDeletedIndex && descriptor->field_count == 0) return kErrHeaderCorrupt;
  }
  return 0;
}

// Offset 0 is the header block itself, so it can stand for "no page". With an end offset of 8192,
// 4096 passes, while 4097 and 8192 are refused.
bool TIndexFileHeader::IsPageOffsetOrNone(uint32_t offset) const {
  return offset == 0 || (offset % kPageSize == 0 && offset < end_offset_);
}

void TIndexFileHeader::Encode(std::span<uint8_t, kPageSize> block) const {
  // The raw block must be copied first; copied later, it would overwrite the current fields with
  // the values last read.
  std::copy(block_.begin(), block_.end(), block.begin());
  StoreLittleEndian<uint32_t>(&block[kUpdateCounterOffset], update_counter_);
  block[kVersionOffset] = kIndexFileVersion;
  StoreLittleEndian<uint32_t>(&block[kEndOffsetOffset], end_offset_);
  block[kSecondaryCountOffset] = secondary_index_count_;
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    if (!descriptors_[i]) continue;
    descriptors_[i]->Encode(block.subspan(kDescriptorsOffset + size_t{i} * kIndexDescriptorSize)
                                .first<kIndexDescriptorSize>());
  }
  StoreLittleEndian<uint32_t>(&block[kRecordCountOffset], record_count_);
  block[kNoPrimaryOffset] = no_primary_index_ ? 1 : 0;
  block[kChangedFlagOffset] = changed_ ? 1 : 0;
}

void TIndexFileHeader::SetEndOffset(uint32_t offset) {
  end_offset_ = offset;
  changed_ = true;
}

void TIndexFileHeader::IncRecordCount() {
  ++record_count_;
  changed_ = true;
}

void TIndexFileHeader::DecRecordCount() {
  // The count of live records never wraps below zero.
  if (record_count_ > 0) --record_count_;
  changed_ = true;
}

bool TIndexFileHeader::IndexInUse(uint8_t index_number) const {
  // Index 0 needs its own test, because 0 is never above the secondary count and would pass the
  // last comparison even without a primary index.
  if (index_number == kPrimaryIndex) return !no_primary_index_;
  if (index_number == kSysDeletedIndex) return true;
  return index_number <= secondary_index_count_;
}

const TIndexDescriptor& TIndexFileHeader::Descriptor(uint8_t index_number) const {
  assert(IndexInUse(index_number) && descriptors_[index_number]);
  return *descriptors_[index_number];
}

void TIndexFileHeader::SetRootPage(uint8_t index_number, uint32_t offset) {
  assert(descriptors_[index_number]);
  descriptors_[index_number]->root_page = offset;
  changed_ = true;
}

void TIndexFileHeader::SetFreeListHead(uint8_t index_number, uint32_t offset) {
  assert(descriptors_[index_number]);
  descriptors_[index_number]->free_list_head = offset;
  changed_ = true;
}

// Element 0 is required even without a primary index, since the secondary count is the size less
// one: three descriptors fill slots 0 to 2 and give a count of 2.
void TIndexFileHeader::DefineIndexes(bool no_primary_index,
                                     std::span<const TIndexDescriptor> descriptors) {
  assert(!descriptors.empty() && descriptors.size() <= kLastSecondaryIndex + 1u);
  no_primary_index_ = no_primary_index;
  secondary_index_count_ = static_cast<uint8_t>(descriptors.size() - 1);
  for (size_t i = 0; i < descriptors.size(); ++i) descriptors_[i] = descriptors[i];
  changed_ = true;
}

}  // namespace torvik
