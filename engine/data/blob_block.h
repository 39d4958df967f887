// One block of a BLOB file as the block cache holds it.
//
// A block is B bytes on disk: an 18-byte block header and a data area of
// B - 18 bytes. The blocks of one value form a chain through their next
// pointers; unused blocks form the free chain the same way.
//
//   0   4  previous block of the chain (0 in the first block)
//   4   4  next block of the chain or of the free chain, 0 = last
//   8   2  used bytes of the data area
//   10  4  record number of the record that owns the chain
//   14  4  first block: length of the whole value; 0 in the other blocks
#pragma once

#include <cstdint>
#include <span>

#include "engine/base/engine_alloc.h"

namespace torvik {

constexpr uint16_t kBlockHeaderSize = 18;
// A block is pinned at most this often at once.
constexpr uint16_t kMaxBlockPins = 64;

struct TBlockHeader {
  uint32_t previous = 0;
  uint32_t next = 0;
  uint16_t used_bytes = 0;
  uint32_t owner = 0;
  uint32_t value_length = 0;

  static TBlockHeader Decode(std::span<const uint8_t, kBlockHeaderSize> bytes);
  void Encode(std::span<uint8_t, kBlockHeaderSize> bytes) const;
};

// Scrambles or restores the block header and the data area of one block image
// (B bytes as on disk), each as a buffer of its own.
void ScrambleBlockImage(std::span<uint8_t> image);

class TBlock {
 public:
  // An empty entry (offset 0) for blocks of the given size (above 18).
  explicit TBlock(uint16_t block_size);

  // The block's file offset; 0 for an entry that holds no block.
  uint32_t Offset() const { return offset_; }
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }
  uint16_t PinCount() const { return pin_count_; }
  bool RunMark() const { return run_mark_; }
  void SetRunMark(bool mark) { run_mark_ = mark; }

  // Pins once more; false (nothing changed) when the block is pinned
  // kMaxBlockPins times already.
  [[nodiscard]] bool Pin();
  void Unpin();
  void ClearPins() { pin_count_ = 0; }

  const TBlockHeader& Header() const { return header_; }
  // Each marks the block modified only when the value changes.
  void SetPrevious(uint32_t offset);
  void SetNext(uint32_t offset);
  void SetUsedBytes(uint16_t count);
  void SetOwner(uint32_t record_number);
  void SetValueLength(uint32_t length);

  uint16_t DataAreaSize() const { return static_cast<uint16_t>(data_.size()); }
  // Copies count bytes into the data area from its start (modified set), or
  // out of it; false when count exceeds the data area.
  [[nodiscard]] bool StoreData(const uint8_t* source, size_t count);
  [[nodiscard]] bool LoadData(uint8_t* destination, size_t count) const;

  // Makes the entry hold the block at the offset with header and data zero,
  // not modified (a block new at the end of the file).
  void AssignNew(uint32_t offset);
  // Takes the block at the offset from its image as read (B bytes, already
  // restored when the table is encrypted); not modified.
  void Fill(uint32_t offset, std::span<const uint8_t> image);
  // Writes the block image (B bytes, in clear).
  void Encode(std::span<uint8_t> image) const;
  // Header and data zero, modified set; the offset stays (an allocated block).
  void Clear();
  // Back to an empty entry: offset 0, no pins, no mark, zero, not modified.
  void Reset();

 private:
  uint32_t offset_ = 0;
  bool modified_ = false;
  TBlockHeader header_;
  EngineBlock data_;
  uint16_t pin_count_ = 0;
  bool run_mark_ = false;
};

// Keeps a block pinned for a scope and unpins it at the end.
class TBlockPin {
 public:
  TBlockPin() = default;
  explicit TBlockPin(TBlock* block) : block_(block) {}
  ~TBlockPin() { Release(); }
  TBlockPin(TBlockPin&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  TBlockPin& operator=(TBlockPin&& other) noexcept;
  TBlockPin(const TBlockPin&) = delete;
  TBlockPin& operator=(const TBlockPin&) = delete;

  TBlock* operator->() const { return block_; }
  TBlock& operator*() const { return *block_; }
  TBlock* Get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }
  void Release();

 private:
  TBlock* block_ = nullptr;
};

}  // namespace torvik
