/*
 * Converts blocks between their disk image and the cache's entries and keeps an entry's modified
 * flag and pin count. Fill and Encode work on clear bytes, so an encrypted image is restored
 * before the one and scrambled after the other. Encode leaves the modified flag alone; the writer
 * has to clear it with ClearModified.
 */
#include "engine/data/blob_block.h"

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/scramble.h"

namespace torvik {

namespace {

// The fields are packed: the four-byte owner follows the two-byte count at 10 without padding, so
// the struct cannot be copied as a whole.
constexpr size_t kPreviousAt = 0;
constexpr size_t kNextAt = 4;
constexpr size_t kUsedBytesAt = 8;
constexpr size_t kOwnerAt = 10;
constexpr size_t kValueLengthAt = 14;

template <typename T>
void ChangeField(T& field, T value, bool& modified) {
  // A block once marked modified cannot be reused by the cache until the flag is cleared, so an
  // equal value must not set it.
  if (field == value) return;
  field = value;
  modified = true;
}

}  // namespace

TBlockHeader TBlockHeader::Decode(std::span<const uint8_t, kBlockHeaderSize> bytes) {
  TBlockHeader header;
  header.previous = LoadLittleEndian<uint32_t>(bytes.data() + kPreviousAt);
  header.next = LoadLittleEndian<uint32_t>(bytes.data() + kNextAt);
  header.used_bytes = LoadLittleEndian<uint16_t>(bytes.data() + kUsedBytesAt);
  header.owner = LoadLittleEndian<uint32_t>(bytes.data() + kOwnerAt);
  header.value_length = LoadLittleEndian<uint32_t>(bytes.data() + kValueLengthAt);
  return header;
}

void TBlockHeader::Encode(std::span<uint8_t, kBlockHeaderSize> bytes) const {
  StoreLittleEndian(bytes.data() + kPreviousAt, previous);
  StoreLittleEndian(bytes.data() + kNextAt, next);
  StoreLittleEndian(bytes.data() + kUsedBytesAt, used_bytes);
  StoreLittleEndian(bytes.data() + kOwnerAt, owner);
  StoreLittleEndian(bytes.data() + kValueLengthAt, value_length);
}

void ScrambleBlockImage(std::span<uint8_t> image) {
  const ScrambleSeeds seeds = DataSeeds();
  // An image shorter than a header is all header, and the second call then gets length 0.
  const size_t header_length = std::min<size_t>(image.size(), kBlockHeaderSize);
  ScrambleBytes(image.data(), static_cast<uint16_t>(header_length), seeds.first, seeds.second);
  ScrambleBytes(image.data() + header_length, static_cast<uint16_t>(image.size() - header_length),
                seeds.first, seeds.second);
}

TBlock::TBlock(uint16_t block_size) : data_(EngineAlloc(block_size - kBlockHeaderSize)) {}

// TBlockPin's constructor does not pin, so it may be built only after this returned true; its
// destructor would otherwise release another holder's pin.
bool TBlock::Pin() {
  if (pin_count_ >= kMaxBlockPins) return false;
  ++pin_count_;
  return true;
}

void TBlock::Unpin() {
  // ClearPins may have zeroed the count while a TBlockPin still lives; without the check its
  // release would wrap the count to 65535.
  if (pin_count_ > 0) --pin_count_;
}

void TBlock::SetPrevious(uint32_t offset) { ChangeField(header_.previous, offset, modified_); }
void TBlock::SetNext(uint32_t offset) { ChangeField(header_.next, offset, modified_); }
void TBlock::SetUsedBytes(uint16_t count) { ChangeField(header_.used_bytes, count, modified_); }
void TBlock::SetOwner(uint32_t record_number) {
  ChangeField(header_.owner, record_number, modified_);
}
void TBlock::SetValueLength(uint32_t length) {
  ChangeField(header_.value_length, length, modified_);
}

// Bytes behind count keep their old contents, and the header's used_bytes has to be set
// separately.
bool TBlock::StoreData(const uint8_t* source, size_t count) {
  if (count > data_.size()) return false;
  std::copy_n(source, count, data_.begin());
  modified_ = true;
  return true;
}

bool TBlock::LoadData(uint8_t* destination, size_t count) const {
  if (count > data_.size()) return false;
  std::copy_n(data_.begin(), count, destination);
  return true;
}

void TBlock::AssignNew(uint32_t offset) {
  Reset();
  offset_ = offset;
}

void TBlock::Fill(uint32_t offset, std::span<const uint8_t> image) {
  offset_ = offset;
  header_ = TBlockHeader::Decode(image.first<kBlockHeaderSize>());
  std::copy_n(image.begin() + kBlockHeaderSize, data_.size(), data_.begin());
  modified_ = false;
}

void TBlock::Encode(std::span<uint8_t> image) const {
  header_.Encode(image.first<kBlockHeaderSize>());
  std::copy(data_.begin(), data_.end(), image.begin() + kBlockHeaderSize);
}

void TBlock::Clear() {
  header_ = TBlockHeader{};
  std::fill(data_.begin(), data_.end(), 0);
  modified_ = true;
}

void TBlock::Reset() {
  offset_ = 0;
  modified_ = false;
  header_ = TBlockHeader{};
  std::fill(data_.begin(), data_.end(), 0);
  pin_count_ = 0;
  run_mark_ = false;
}

TBlockPin& TBlockPin::operator=(TBlockPin&& other) noexcept {
  if (this != &other) {
    // The old pin goes first; the incoming one changes hands without touching its count. On
    // self-assignment Release would have lost the pin.
    Release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void TBlockPin::Release() {
  if (block_ != nullptr) block_->Unpin();
  block_ = nullptr;
}

}  // namespace torvik
