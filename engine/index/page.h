// One page of an index file held in memory, and its codec.
//
// A page block is 4096 bytes: a 13-byte header followed by 4083 bytes of
// entries. The tree code addresses entries by position whatever the page's
// compression, through one of two layouts:
//  - the block as read: internal pages and uncompressed leaves store their
//    entries at fixed positions (key, pointer, and on internal pages the
//    subtree count), so a page read from the file is used where it lies,
//    without decoding its entries;
//  - the entry array: every entry decoded to a fixed-size record of K + 12
//    bytes (key, pointer, subtree count, prefix length, trailing length).
//    Compressed leaves, whose entries each depend on the one before, are
//    decoded into it whole when read; any other page moves into it on its
//    first change.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>

#include "engine/base/engine_alloc.h"
#include "engine/base/little_endian.h"

namespace torvik {

constexpr uint32_t kPageSize = 4096;
constexpr uint16_t kPageHeaderSize = 13;
constexpr uint16_t kPageEntryBytes = kPageSize - kPageHeaderSize;  // 4083
// Bytes of one decoded entry beyond its key.
constexpr uint16_t kDecodedEntryExtra = 12;
// Most users one page may have at a time.
constexpr uint16_t kMaxPagePins = 64;

enum class TPageType : uint8_t {
  RootInternal = 0,
  Internal = 1,
  Leaf = 2,
  RootLeaf = 3,
};

constexpr bool IsLeafType(TPageType type) {
  return type == TPageType::Leaf || type == TPageType::RootLeaf;
}
constexpr bool IsRootType(TPageType type) {
  return type == TPageType::RootInternal || type == TPageType::RootLeaf;
}

// Leaf compression modes.
enum class TPageCompression : uint8_t {
  None = 0,
  Prefix = 1,
  Trailing = 2,
  PrefixTrailing = 3,
};

// What a page object copies from the descriptor of its index when it is
// assigned to a page: how its entries are laid out.
struct TPageFormat {
  uint16_t key_size = 0;
  uint8_t index_number = 0;
  bool descending = false;
  bool unique = false;
  TPageCompression compression = TPageCompression::None;
  // Keys end with the 4-byte record ID (non-unique secondary indexes), which
  // trailing compression never suppresses.
  bool record_id_suffix = false;

  // Stored size of one entry of an internal page and of a mode-0 leaf.
  uint16_t InternalEntrySize() const { return key_size + 8; }
  uint16_t PlainLeafEntrySize() const { return key_size + 4; }
  // Most entries an internal page or an uncompressed leaf may hold. The limits
  // count two bytes more per entry than are stored.
  uint16_t InternalCapacity() const { return kPageEntryBytes / (key_size + 10); }
  uint16_t PlainLeafCapacity() const { return kPageEntryBytes / (key_size + 6); }
};

class TPage {
 public:
  TPage() = default;
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;

  // Forgets the page held: no entries, cursors 1, type 0, links 0, offset 0,
  // parent 0, pins 0, clean; the format becomes the given one.
  void Reset(const TPageFormat& format);

  // Decodes a plain (already descrambled) block. With header_only (a page of
  // a free list) the entry count is 0 and no entry is decoded. False when the
  // block's type, counts or lengths do not fit the 4083 entry bytes or the
  // format, or a header-only block carries entries; the page is then left
  // empty.
  [[nodiscard]] bool Decode(std::span<const uint8_t, kPageSize> block, bool header_only);
  // The page's own block buffer, for reading a block straight into it before
  // DecodeBlockRead; its contents are undefined until then.
  std::span<uint8_t, kPageSize> BlockBuffer();
  // Decode of the plain block just placed in BlockBuffer.
  [[nodiscard]] bool DecodeBlockRead(bool header_only);
  // Encodes into a plain block (the caller scrambles when the table is
  // encrypted) and clears the dirty flag. A freed page is written with entry
  // count 0 and no entries. False, with nothing written and the page as it
  // was, when the entries overflow the block: a change that failed half way
  // (on a damaged file) can leave a page unsplit, and such a page must never
  // reach the file.
  [[nodiscard]] bool Encode(std::span<uint8_t, kPageSize> block);

  // Identity and cache state.
  uint32_t Offset() const { return offset_; }
  void SetOffset(uint32_t offset) { offset_ = offset; }
  uint32_t Parent() const { return parent_; }
  void SetParent(uint32_t parent) { parent_ = parent; }
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  uint16_t PinCount() const { return pin_count_; }
  void Pin() { ++pin_count_; }
  // Never below 0.
  void Unpin() {
    if (pin_count_ > 0) --pin_count_;
  }
  void ClearPins() { pin_count_ = 0; }
  bool Freed() const { return freed_; }
  void MarkFreed() {
    freed_ = true;
    dirty_ = true;
  }

  const TPageFormat& Format() const { return format_; }

  // Header fields. Setters dirty the page only when the value changes.
  TPageType Type() const { return type_; }
  void SetType(TPageType type);
  bool IsLeaf() const { return IsLeafType(type_); }
  bool IsRoot() const { return IsRootType(type_); }
  uint32_t LeftSibling() const { return left_sibling_; }
  void SetLeftSibling(uint32_t offset);
  uint32_t RightSibling() const { return right_sibling_; }
  void SetRightSibling(uint32_t offset);
  uint16_t UsedBytes() const { return used_bytes_; }
  uint16_t EntryCount() const { return entry_count_; }

  // 1-based cursors, used by maintenance and by navigation.
  uint16_t InsertCursor() const { return insert_cursor_; }
  void SetInsertCursor(uint16_t position) { insert_cursor_ = position; }
  uint16_t NavigationCursor() const { return navigation_cursor_; }
  void SetNavigationCursor(uint16_t position) { navigation_cursor_ = position; }

  // Entries, 1-based.
  const uint8_t* Key(uint16_t position) const { return EntryAt(position); }
  uint32_t Pointer(uint16_t position) const {
    return LoadLittleEndian<uint32_t>(EntryAt(position) + format_.key_size);
  }
  // 0 on a leaf read from the file, which stores no subtree counts.
  uint32_t SubtreeCount(uint16_t position) const {
    if (!has_subtree_field_) return 0;
    return LoadLittleEndian<uint32_t>(EntryAt(position) + format_.key_size + kSubtreeCountField);
  }
  uint16_t PrefixLength(uint16_t position) const;
  uint16_t TrailingLength(uint16_t position) const;
  void SetKey(uint16_t position, const uint8_t* key);
  void SetSubtreeCount(uint16_t position, uint32_t count);
  // Leaf: the entry count; internal page: the sum of the subtree counts.
  uint32_t EntryTotal() const;
  // The sum of the subtree counts of the entries before the position (1 to
  // the count + 1), without the 32-bit wrap of EntryTotal. The sums are
  // computed once until the entries change.
  uint64_t SubtreeCountsBefore(uint16_t position) const;

  // Inserts one entry after the given position (0 = before the first).
  void InsertEntry(uint16_t after, const uint8_t* key, uint32_t pointer, uint32_t subtree_count);
  // Inserts count entries of source, starting at source position first,
  // after the given position of this page.
  void InsertEntriesFrom(uint16_t after, const TPage& source, uint16_t first, uint16_t count);
  void AppendEntriesFrom(const TPage& source, uint16_t first, uint16_t count) {
    InsertEntriesFrom(entry_count_, source, first, count);
  }
  void RemoveEntries(uint16_t first, uint16_t count);
  void RemoveAllEntries() { RemoveEntries(1, entry_count_); }

  // Capacity rules: an internal page or a mode-0 leaf overflows when it
  // holds more entries than its capacity, a compressed leaf when its entries
  // take more than 4083 bytes.
  bool IsCompressedLeaf() const;
  bool Overflows() const;
  // The entry capacity of an internal page or a mode-0 leaf.
  uint16_t EntryCapacity() const;

  // Bytes reserved for the decoded entries: the smallest multiple of 4083
  // holding every entry, 0 when there is none or the entries are used where
  // the block holds them.
  uint32_t EntryArrayCapacity() const { return static_cast<uint32_t>(entries_.size()); }
  // Whether the entries are read where the block as read holds them.
  bool EntriesInBlock() const { return entries_in_block_; }

 private:
  // Layout of one decoded entry (and of a stored fixed-size entry) after its
  // key.
  static constexpr size_t kPointerField = 0;
  static constexpr size_t kSubtreeCountField = 4;
  static constexpr size_t kPrefixField = 8;
  static constexpr size_t kTrailingField = 10;

  uint16_t DecodedEntrySize() const { return format_.key_size + kDecodedEntryExtra; }
  const uint8_t* EntryAt(uint16_t position) const {
    assert(position >= 1 && position <= entry_count_);
    return entry_base_ + (position - 1) * size_t{entry_stride_};
  }
  // An entry of the entry array, for changing it.
  uint8_t* MutableEntryAt(uint16_t position);
  // Moves entries used in the block into the entry array, before a change.
  void MoveEntriesToArray();
  // Points the entry accessors at the layout in use.
  void UseEntryArray();
  void UseBlockEntries();
  // Writes count entries from first on in the decoded layout to out.
  void CopyDecodedEntries(uint16_t first, uint16_t count, uint8_t* out) const;
  // Called by every change to the entries: they move into the entry array
  // and the subtree sums are forgotten.
  void BeginEntryChange();
  void ComputeSubtreeSums() const;
  void SetPointer(uint16_t position, uint32_t pointer);
  void SetPrefixLength(uint16_t position, uint16_t length);
  void SetTrailingLength(uint16_t position, uint16_t length);
  // Resizes the entry array for a new count and zeroes the bytes after the
  // last entry. Moving entries is the caller's business.
  void ResizeEntries(uint16_t count);
  // Recomputes the prefix and trailing lengths and the used bytes; run after
  // every change to the entries, before any capacity test.
  void RecomputeCompression();
  // Stored size of entry position under the page's compression.
  uint16_t StoredEntrySize(uint16_t position) const;
  bool DecodeEntries(std::span<const uint8_t> area, uint16_t count, uint16_t used_bytes);
  bool DecodeCompressedEntry(std::span<const uint8_t> area, uint32_t& cursor, uint16_t position);

  TPageFormat format_;
  // Where the entries are read: the block buffer or the entry array.
  const uint8_t* entry_base_ = nullptr;
  uint16_t entry_stride_ = 0;
  bool has_subtree_field_ = true;
  bool entries_in_block_ = false;
  // Once computed, the sums of the subtree counts before each position
  // (count + 1 of them, the last being the total); forgotten on every
  // change. The storage is kept across Reset.
  mutable EngineBlock subtree_sums_;
  mutable bool sums_valid_ = false;
  // The block as read (kept allocated across Reset, so that reading a page
  // into a reused object allocates nothing).
  EngineBlock block_;
  bool dirty_ = false;
  uint16_t pin_count_ = 0;
  uint32_t offset_ = 0;
  uint32_t parent_ = 0;
  uint16_t used_bytes_ = 0;
  uint16_t entry_count_ = 0;
  uint16_t insert_cursor_ = 1;
  uint16_t navigation_cursor_ = 1;
  EngineBlock entries_;
  uint32_t left_sibling_ = 0;
  uint32_t right_sibling_ = 0;
  TPageType type_ = TPageType::RootInternal;
  bool freed_ = false;
};

}  // namespace torvik
