#include "engine/index/page.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/index/index_descriptor.h"

namespace torvik {

namespace {

// Page header layout.
constexpr size_t kTypeOffset = 0;
constexpr size_t kCountOffset = 1;
constexpr size_t kLeftOffset = 3;
constexpr size_t kRightOffset = 7;
constexpr size_t kUsedBytesOffset = 11;

// Mode 3 keeps its lengths in single bytes.
constexpr uint16_t kMaxShortLength = 255;

// Bytes of the lengths stored in front of a compressed leaf entry (one uint16
// in modes 1 and 2, two uint8 in mode 3), and of the record number after it.
constexpr uint16_t kLengthFieldBytes = 2;
constexpr uint16_t kRecordNumberBytes = 4;

uint16_t CommonPrefix(const uint8_t* a, const uint8_t* b, uint16_t length) {
  uint16_t n = 0;
  while (n < length && a[n] == b[n]) ++n;
  return n;
}

// Zero bytes at the end of key[from, to).
uint16_t TrailingZeros(const uint8_t* key, uint16_t from, uint16_t to) {
  uint16_t n = 0;
  while (to - n > from && key[to - n - 1] == 0) ++n;
  return n;
}

// The record ID suffix that trailing compression leaves alone: 4 bytes in a
// non-unique secondary index, none otherwise.
uint16_t SuffixBytes(const TPageFormat& format) {
  return format.record_id_suffix ? kRecordIdSuffixSize : 0;
}

// The entry array's size for the entries: the smallest multiple of 4083
// holding them.
size_t EntryArrayBytes(uint16_t count, uint16_t decoded_entry_size) {
  const size_t needed = size_t{count} * decoded_entry_size;
  return (needed + kPageEntryBytes - 1) / kPageEntryBytes * kPageEntryBytes;
}

}  // namespace

void TPage::Reset(const TPageFormat& format) {
  format_ = format;
  EngineFree(entries_);
  UseEntryArray();
  sums_valid_ = false;
  dirty_ = false;
  pin_count_ = 0;
  offset_ = 0;
  parent_ = 0;
  used_bytes_ = 0;
  entry_count_ = 0;
  insert_cursor_ = 1;
  navigation_cursor_ = 1;
  left_sibling_ = 0;
  right_sibling_ = 0;
  type_ = TPageType::RootInternal;
  freed_ = false;
}

bool TPage::Decode(std::span<const uint8_t, kPageSize> block, bool header_only) {
  const std::span<uint8_t, kPageSize> buffer = BlockBuffer();
  std::copy(block.begin(), block.end(), buffer.begin());
  return DecodeBlockRead(header_only);
}

std::span<uint8_t, kPageSize> TPage::BlockBuffer() {
  // The entries may lie in the buffer about to be overwritten: the page
  // holds none until the block read is decoded.
  EngineFree(entries_);
  entry_count_ = 0;
  used_bytes_ = 0;
  UseEntryArray();
  sums_valid_ = false;
  if (block_.size() != kPageSize) block_ = EngineAlloc(kPageSize);
  return std::span<uint8_t, kPageSize>(block_.data(), kPageSize);
}

bool TPage::DecodeBlockRead(bool header_only) {
  assert(block_.size() == kPageSize);
  const std::span<const uint8_t, kPageSize> block(block_.data(), kPageSize);
  const uint8_t type = block[kTypeOffset];
  const uint16_t count = LoadLittleEndian<uint16_t>(&block[kCountOffset]);
  const uint16_t used_bytes = LoadLittleEndian<uint16_t>(&block[kUsedBytesOffset]);
  EngineFree(entries_);
  UseEntryArray();
  entry_count_ = 0;
  used_bytes_ = 0;
  sums_valid_ = false;
  insert_cursor_ = 1;
  parent_ = 0;
  freed_ = false;
  dirty_ = false;
  if (type > static_cast<uint8_t>(TPageType::RootLeaf)) return false;
  type_ = static_cast<TPageType>(type);
  left_sibling_ = LoadLittleEndian<uint32_t>(&block[kLeftOffset]);
  right_sibling_ = LoadLittleEndian<uint32_t>(&block[kRightOffset]);
  // Only pages of a free list are read header-only, and those are written
  // with no entries; a count there means the list leads into a live page.
  if (header_only) return count == 0;
  if (!DecodeEntries(block.subspan(kPageHeaderSize), count, used_bytes)) {
    EngineFree(entries_);
    UseEntryArray();
    entry_count_ = 0;
    used_bytes_ = 0;
    return false;
  }
  // Filling the entries went through setters that mark changes; the page as
  // read is the page on disk. (A read-only cursor could otherwise be made to
  // write a page back when its cache needs the object.)
  dirty_ = false;
  return true;
}

bool TPage::DecodeEntries(std::span<const uint8_t> area, uint16_t count, uint16_t used_bytes) {
  if (!IsCompressedLeaf()) {
    // Fixed-size entries: the whole count must fit the entry bytes, and the
    // used-bytes field is not used.
    // Validated as a whole, they are then read where they lie.
    const uint16_t stored = IsLeaf() ? format_.PlainLeafEntrySize() : format_.InternalEntrySize();
    if (used_bytes != 0 || uint32_t{count} * stored > area.size()) return false;
    entry_count_ = count;
    UseBlockEntries();
    return true;
  }
  // Every compressed entry takes at least its lengths and record number.
  if (used_bytes > area.size() ||
      uint32_t{count} * (kLengthFieldBytes + kRecordNumberBytes) > used_bytes) {
    return false;
  }
  ResizeEntries(count);
  entry_count_ = count;
  uint32_t cursor = 0;
  for (uint16_t i = 1; i <= count; ++i) {
    if (!DecodeCompressedEntry(area.first(used_bytes), cursor, i)) return false;
  }
  // The used-bytes field must account for exactly the entries decoded.
  if (cursor != used_bytes) return false;
  used_bytes_ = used_bytes;
  return true;
}

bool TPage::DecodeCompressedEntry(std::span<const uint8_t> area, uint32_t& cursor,
                                  uint16_t position) {
  const uint16_t k = format_.key_size;
  const uint16_t suffix = SuffixBytes(format_);
  uint16_t prefix = 0;
  uint16_t trailing = 0;
  switch (format_.compression) {
    case TPageCompression::Prefix:
    case TPageCompression::Trailing: {
      if (area.size() - cursor < kLengthFieldBytes) return false;
      const uint16_t length = LoadLittleEndian<uint16_t>(&area[cursor]);
      cursor += kLengthFieldBytes;
      (format_.compression == TPageCompression::Prefix ? prefix : trailing) = length;
      break;
    }
    case TPageCompression::PrefixTrailing:
      if (area.size() - cursor < kLengthFieldBytes) return false;
      prefix = area[cursor];
      trailing = area[cursor + 1];
      cursor += kLengthFieldBytes;
      break;
    case TPageCompression::None:
      return false;
  }
  // The first key of a page is stored whole; a suppressed tail never reaches
  // into the record ID suffix.
  if (prefix > k || (position == 1 && prefix != 0)) return false;
  if (trailing > 0 && uint32_t{prefix} + trailing + suffix > k) return false;
  const uint16_t stored = k - prefix - trailing;
  if (area.size() - cursor < uint32_t{stored} + kRecordNumberBytes) return false;

  uint8_t* key = MutableEntryAt(position);
  if (prefix > 0) std::memcpy(key, EntryAt(position - 1), prefix);
  const uint8_t* source = &area[cursor];
  if (trailing == 0) {
    std::memcpy(key + prefix, source, stored);
  } else {
    const uint16_t head = k - suffix - trailing - prefix;
    std::memcpy(key + prefix, source, head);
    std::memset(key + prefix + head, 0, trailing);
    std::memcpy(key + k - suffix, source + head, suffix);
  }
  cursor += stored;
  SetPointer(position, LoadLittleEndian<uint32_t>(&area[cursor]));
  cursor += kRecordNumberBytes;
  SetPrefixLength(position, prefix);
  SetTrailingLength(position, trailing);
  return true;
}

bool TPage::Encode(std::span<uint8_t, kPageSize> block) {
  if (!freed_ && Overflows()) return false;
  std::fill(block.begin(), block.end(), uint8_t{0});
  block[kTypeOffset] = static_cast<uint8_t>(type_);
  StoreLittleEndian<uint16_t>(&block[kCountOffset], freed_ ? 0 : entry_count_);
  StoreLittleEndian<uint32_t>(&block[kLeftOffset], left_sibling_);
  StoreLittleEndian<uint32_t>(&block[kRightOffset], right_sibling_);
  StoreLittleEndian<uint16_t>(&block[kUsedBytesOffset], used_bytes_);
  dirty_ = false;
  if (freed_) return true;

  const uint16_t k = format_.key_size;
  const uint16_t suffix = SuffixBytes(format_);
  uint8_t* out = &block[kPageHeaderSize];
  for (uint16_t i = 1; i <= entry_count_; ++i) {
    const uint8_t* key = Key(i);
    if (!IsCompressedLeaf()) {
      std::memcpy(out, key, k);
      StoreLittleEndian<uint32_t>(out + k, Pointer(i));
      if (!IsLeaf()) StoreLittleEndian<uint32_t>(out + k + 4, SubtreeCount(i));
      out += IsLeaf() ? format_.PlainLeafEntrySize() : format_.InternalEntrySize();
      continue;
    }
    const uint16_t prefix = PrefixLength(i);
    const uint16_t trailing = TrailingLength(i);
    switch (format_.compression) {
      case TPageCompression::Prefix:
        StoreLittleEndian<uint16_t>(out, prefix);
        break;
      case TPageCompression::Trailing:
        StoreLittleEndian<uint16_t>(out, trailing);
        break;
      default:
        out[0] = static_cast<uint8_t>(prefix);
        out[1] = static_cast<uint8_t>(trailing);
        break;
    }
    out += kLengthFieldBytes;
    if (trailing == 0) {
      std::memcpy(out, key + prefix, k - prefix);
      out += k - prefix;
    } else {
      const uint16_t head = k - suffix - trailing - prefix;
      std::memcpy(out, key + prefix, head);
      std::memcpy(out + head, key + k - suffix, suffix);
      out += head + suffix;
    }
    StoreLittleEndian<uint32_t>(out, Pointer(i));
    out += kRecordNumberBytes;
  }
  return true;
}

void TPage::SetType(TPageType type) {
  if (type_ == type) return;
  // The stored layout of the entries depends on the type.
  BeginEntryChange();
  type_ = type;
  dirty_ = true;
  RecomputeCompression();
}

void TPage::SetLeftSibling(uint32_t offset) {
  if (left_sibling_ == offset) return;
  left_sibling_ = offset;
  dirty_ = true;
}

void TPage::SetRightSibling(uint32_t offset) {
  if (right_sibling_ == offset) return;
  right_sibling_ = offset;
  dirty_ = true;
}

uint8_t* TPage::MutableEntryAt(uint16_t position) {
  assert(!entries_in_block_ && position >= 1 && position <= entry_count_);
  return entries_.data() + (position - 1) * size_t{DecodedEntrySize()};
}

void TPage::UseEntryArray() {
  entries_in_block_ = false;
  entry_base_ = entries_.data();
  entry_stride_ = DecodedEntrySize();
  has_subtree_field_ = true;
}

void TPage::UseBlockEntries() {
  entries_in_block_ = true;
  entry_base_ = block_.data() + kPageHeaderSize;
  entry_stride_ = IsLeaf() ? format_.PlainLeafEntrySize() : format_.InternalEntrySize();
  has_subtree_field_ = !IsLeaf();
}

void TPage::CopyDecodedEntries(uint16_t first, uint16_t count, uint8_t* out) const {
  if (count == 0) return;
  const size_t size = DecodedEntrySize();
  if (!entries_in_block_) {
    std::memcpy(out, EntryAt(first), count * size);
    return;
  }
  const uint16_t k = format_.key_size;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t position = first + i;
    uint8_t* entry = out + i * size;
    std::memcpy(entry, Key(position), k);
    StoreLittleEndian<uint32_t>(entry + k + kPointerField, Pointer(position));
    StoreLittleEndian<uint32_t>(entry + k + kSubtreeCountField, SubtreeCount(position));
    StoreLittleEndian<uint16_t>(entry + k + kPrefixField, 0);
    StoreLittleEndian<uint16_t>(entry + k + kTrailingField, 0);
  }
}

void TPage::MoveEntriesToArray() {
  if (!entries_in_block_) return;
  EngineBlock array = EngineAlloc(EntryArrayBytes(entry_count_, DecodedEntrySize()));
  CopyDecodedEntries(1, entry_count_, array.data());
  entries_ = std::move(array);
  UseEntryArray();
}

void TPage::BeginEntryChange() {
  MoveEntriesToArray();
  sums_valid_ = false;
}

uint16_t TPage::PrefixLength(uint16_t position) const {
  // Entries used in the block are never compressed.
  if (entries_in_block_) return 0;
  return LoadLittleEndian<uint16_t>(EntryAt(position) + format_.key_size + kPrefixField);
}

uint16_t TPage::TrailingLength(uint16_t position) const {
  if (entries_in_block_) return 0;
  return LoadLittleEndian<uint16_t>(EntryAt(position) + format_.key_size + kTrailingField);
}

void TPage::SetPointer(uint16_t position, uint32_t pointer) {
  StoreLittleEndian<uint32_t>(MutableEntryAt(position) + format_.key_size + kPointerField, pointer);
}

void TPage::SetPrefixLength(uint16_t position, uint16_t length) {
  StoreLittleEndian<uint16_t>(MutableEntryAt(position) + format_.key_size + kPrefixField, length);
}

void TPage::SetTrailingLength(uint16_t position, uint16_t length) {
  StoreLittleEndian<uint16_t>(MutableEntryAt(position) + format_.key_size + kTrailingField, length);
}

void TPage::SetKey(uint16_t position, const uint8_t* key) {
  if (std::memcmp(EntryAt(position), key, format_.key_size) == 0) return;
  BeginEntryChange();
  std::memcpy(MutableEntryAt(position), key, format_.key_size);
  dirty_ = true;
  RecomputeCompression();
}

void TPage::SetSubtreeCount(uint16_t position, uint32_t count) {
  if (SubtreeCount(position) == count) return;
  BeginEntryChange();
  StoreLittleEndian<uint32_t>(MutableEntryAt(position) + format_.key_size + kSubtreeCountField,
                              count);
  dirty_ = true;
}

void TPage::ComputeSubtreeSums() const {
  // Locals, so that the stores into the sums cannot be taken for changes of
  // the page's own fields.
  const uint16_t count = entry_count_;
  const uint8_t* field = count > 0 ? Key(1) + format_.key_size + kSubtreeCountField : nullptr;
  const size_t stride = entry_stride_;
  const bool counted = has_subtree_field_;
  EngineRealloc(subtree_sums_, (size_t{count} + 1) * sizeof(uint64_t));
  uint8_t* out = subtree_sums_.data();
  uint64_t sum = 0;
  for (size_t before = 0; before < count; ++before) {
    std::memcpy(out + before * sizeof(uint64_t), &sum, sizeof(sum));
    if (counted) sum += LoadLittleEndian<uint32_t>(field + before * stride);
  }
  std::memcpy(out + size_t{count} * sizeof(uint64_t), &sum, sizeof(sum));
  sums_valid_ = true;
}

uint32_t TPage::EntryTotal() const {
  if (IsLeaf()) return entry_count_;
  return static_cast<uint32_t>(SubtreeCountsBefore(entry_count_ + 1u));
}

uint64_t TPage::SubtreeCountsBefore(uint16_t position) const {
  assert(position >= 1 && position <= entry_count_ + 1u);
  if (!sums_valid_) ComputeSubtreeSums();
  uint64_t sum;
  std::memcpy(&sum, subtree_sums_.data() + (position - 1) * sizeof(uint64_t), sizeof(sum));
  return sum;
}

void TPage::InsertEntry(uint16_t after, const uint8_t* key, uint32_t pointer,
                        uint32_t subtree_count) {
  assert(after <= entry_count_);
  BeginEntryChange();
  const size_t size = DecodedEntrySize();
  ResizeEntries(entry_count_ + 1);
  uint8_t* base = entries_.data();
  std::memmove(base + (after + 1) * size, base + after * size, (entry_count_ - after) * size);
  ++entry_count_;
  const uint16_t position = after + 1;
  uint8_t* entry = MutableEntryAt(position);
  std::memset(entry, 0, size);
  std::memcpy(entry, key, format_.key_size);
  SetPointer(position, pointer);
  StoreLittleEndian<uint32_t>(entry + format_.key_size + kSubtreeCountField, subtree_count);
  insert_cursor_ = position;
  dirty_ = true;
  RecomputeCompression();
}

void TPage::InsertEntriesFrom(uint16_t after, const TPage& source, uint16_t first, uint16_t count) {
  assert(&source != this && after <= entry_count_);
  assert(source.format_.key_size == format_.key_size);
  if (count == 0) return;
  assert(first >= 1 && first + count - 1 <= source.entry_count_);
  BeginEntryChange();
  const size_t size = DecodedEntrySize();
  ResizeEntries(entry_count_ + count);
  uint8_t* base = entries_.data();
  std::memmove(base + (after + count) * size, base + after * size, (entry_count_ - after) * size);
  source.CopyDecodedEntries(first, count, base + after * size);
  entry_count_ += count;
  dirty_ = true;
  RecomputeCompression();
}

void TPage::RemoveEntries(uint16_t first, uint16_t count) {
  if (count == 0) return;
  assert(first >= 1 && first + count - 1 <= entry_count_);
  BeginEntryChange();
  const size_t size = DecodedEntrySize();
  uint8_t* base = entries_.data();
  const uint16_t after = first - 1 + count;
  std::memmove(base + (first - 1) * size, base + after * size, (entry_count_ - after) * size);
  entry_count_ -= count;
  ResizeEntries(entry_count_);
  if (insert_cursor_ > entry_count_) insert_cursor_ = entry_count_;
  dirty_ = true;
  RecomputeCompression();
}

void TPage::ResizeEntries(uint16_t count) {
  assert(!entries_in_block_);
  if (count == 0) {
    EngineFree(entries_);
    UseEntryArray();
    return;
  }
  const size_t needed = size_t{count} * DecodedEntrySize();
  // Bytes after the last entry are zero; the caller moves the entries, so
  // only what lies beyond both the old and the new count is cleared here.
  const size_t kept = std::min(needed, entries_.size());
  EngineRealloc(entries_, EntryArrayBytes(count, DecodedEntrySize()));
  std::fill(entries_.begin() + static_cast<ptrdiff_t>(kept), entries_.end(), uint8_t{0});
  UseEntryArray();
}

bool TPage::IsCompressedLeaf() const {
  return IsLeaf() && format_.compression != TPageCompression::None;
}

uint16_t TPage::EntryCapacity() const {
  return IsLeaf() ? format_.PlainLeafCapacity() : format_.InternalCapacity();
}

bool TPage::Overflows() const {
  if (IsCompressedLeaf()) return used_bytes_ > kPageEntryBytes;
  return entry_count_ > EntryCapacity();
}

uint16_t TPage::StoredEntrySize(uint16_t position) const {
  return kLengthFieldBytes + format_.key_size - PrefixLength(position) - TrailingLength(position) +
         kRecordNumberBytes;
}

void TPage::RecomputeCompression() {
  if (!IsCompressedLeaf() || entry_count_ == 0) {
    used_bytes_ = 0;
    return;
  }
  const uint16_t k = format_.key_size;
  const uint16_t suffix = SuffixBytes(format_);
  const TPageCompression mode = format_.compression;
  uint32_t used = 0;
  for (uint16_t i = 1; i <= entry_count_; ++i) {
    const uint8_t* key = Key(i);
    uint16_t prefix = 0;
    uint16_t trailing = 0;
    if (i > 1 && mode != TPageCompression::Trailing) prefix = CommonPrefix(key, Key(i - 1), k);
    if (mode == TPageCompression::PrefixTrailing) prefix = std::min(prefix, kMaxShortLength);
    if (mode == TPageCompression::Trailing) {
      trailing = TrailingZeros(key, 0, k - suffix);
    } else if (mode == TPageCompression::PrefixTrailing && k - prefix >= suffix + 1) {
      // With a record ID suffix the tail is only suppressed when at least one
      // key byte lies between the prefix and the suffix.
      trailing = std::min(TrailingZeros(key, prefix, k - suffix), kMaxShortLength);
    }
    SetPrefixLength(i, prefix);
    SetTrailingLength(i, trailing);
    used += StoredEntrySize(i);
  }
  // A page that overflows is split before it is written, so the sum is only
  // held in 16 bits once it is back within 4083.
  used_bytes_ = static_cast<uint16_t>(std::min<uint32_t>(used, UINT16_MAX));
}

}  // namespace torvik
