#include "engine/data/blob_checker.h"

#include <optional>
#include <unordered_map>

namespace torvik {

namespace {

// The owner index of a free block; a value's blocks carry the index of its
// reference.
constexpr size_t kFreeChain = SIZE_MAX;

class TBlobChecker {
 public:
  TBlobChecker(TBlobFile& file, std::span<const TBlobReference> references)
      : file_(file), references_(references) {}

  std::vector<std::string> Run() {
    file_size_ = file_.GetSize();
    for (size_t i = 0; i < references_.size(); ++i) CheckValue(i);
    CheckFreeChain();
    CheckUnclaimedBlocks();
    return std::move(faults_);
  }

 private:
  std::string ValueName(size_t index) const {
    if (index == kFreeChain) return "the free chain";
    const TBlobReference& reference = references_[index];
    return "the value of record " + std::to_string(reference.record_number) + " field " +
           std::to_string(reference.field_number);
  }

  void Report(std::string text) { faults_.push_back(std::move(text)); }

  // Claims the block for the chain; false (reported) when another chain or
  // this one holds it already.
  bool Claim(uint32_t offset, size_t index) {
    const auto [at, inserted] = claims_.try_emplace(offset, index);
    if (inserted) return true;
    if (at->second == index) {
      Report(ValueName(index) + " returns to its block " + std::to_string(offset));
    } else {
      Report("block " + std::to_string(offset) + " of " + ValueName(index) + " belongs also to " +
             ValueName(at->second));
    }
    return false;
  }

  // The header of a block of the chain; nothing (reported) for an offset
  // that is no block, or a block the file does not hold whole. A block the
  // cursor has cached may not be written yet.
  std::optional<TBlockHeader> BlockAt(uint32_t offset, size_t index) {
    std::optional<TBlockHeader> header = file_.PeekBlockHeader(offset);
    if (!header) {
      Report(ValueName(index) + " points to " + std::to_string(offset) +
             ", which is not a block of the file");
      return std::nullopt;
    }
    const int64_t end = int64_t{offset} + file_.BlockSize();
    if (end > file_size_ && file_.BlockCache().Find(offset) == nullptr) {
      Report("block " + std::to_string(offset) + " of " + ValueName(index) + " ends at " +
             std::to_string(end) + ", beyond the end of the file at " + std::to_string(file_size_));
      // The block is the chain's, though cut: it is not unclaimed as well.
      claims_.try_emplace(offset, index);
      return std::nullopt;
    }
    return header;
  }

  void CheckValue(size_t index) {
    const TBlobReference& reference = references_[index];
    if (reference.reference == 0) return;
    if (reference.reference < 0) {
      Report(ValueName(index) + " holds the open handle " +
             std::to_string(-int64_t{reference.reference}));
      return;
    }
    const auto first = static_cast<uint32_t>(reference.reference);
    std::optional<TBlockHeader> header = BlockAt(first, index);
    if (!header || !Claim(first, index)) return;
    const uint32_t length = header->value_length;
    const uint32_t area = file_.DataAreaSize();
    const uint64_t blocks_needed = file_.BlocksFor(length);
    uint64_t blocks = 0;
    bool owner_reported = false;
    for (uint32_t offset = first;;) {
      if (header->owner != reference.record_number && !owner_reported) {
        Report("block " + std::to_string(offset) + " of " + ValueName(index) + " names record " +
               std::to_string(header->owner) + " as its owner");
        owner_reported = true;
      }
      if (blocks < blocks_needed) {
        const uint64_t expected_used =
            blocks + 1 < blocks_needed ? area : length - (blocks_needed - 1) * area;
        if (header->used_bytes != expected_used) {
          Report("block " + std::to_string(offset) + " of " + ValueName(index) + " uses " +
                 std::to_string(header->used_bytes) + " bytes instead of " +
                 std::to_string(expected_used));
        }
      }
      ++blocks;
      const uint32_t next = header->next;
      if (next == 0) break;
      header = BlockAt(next, index);
      if (!header || !Claim(next, index)) break;
      offset = next;
    }
    if (blocks != blocks_needed) {
      Report(ValueName(index) + " has " + std::to_string(blocks) + " blocks; its length " +
             std::to_string(length) + " needs " + std::to_string(blocks_needed));
    }
  }

  void CheckFreeChain() {
    for (uint32_t offset = file_.Header().first_free_block; offset != 0;) {
      const std::optional<TBlockHeader> header = BlockAt(offset, kFreeChain);
      if (!header || !Claim(offset, kFreeChain)) return;
      offset = header->next;
    }
  }

  void CheckUnclaimedBlocks() {
    uint32_t unclaimed = 0;
    uint32_t first_unclaimed = 0;
    for (uint32_t k = 0; k < file_.BlockCount(); ++k) {
      const uint32_t offset = kFirstBlockOffset + k * uint32_t{file_.BlockSize()};
      if (claims_.contains(offset)) continue;
      if (unclaimed++ == 0) first_unclaimed = offset;
    }
    if (unclaimed > 0) {
      Report(std::to_string(unclaimed) + " blocks are neither in a value nor free, the first at " +
             std::to_string(first_unclaimed));
    }
  }

  TBlobFile& file_;
  std::span<const TBlobReference> references_;
  // The bytes the file holds on disk.
  int64_t file_size_ = 0;
  // The chain each block visited so far belongs to.
  std::unordered_map<uint32_t, size_t> claims_;
  std::vector<std::string> faults_;
};

}  // namespace

std::vector<std::string> CheckBlobFile(TBlobFile& blob_file,
                                       std::span<const TBlobReference> references) {
  return TBlobChecker(blob_file, references).Run();
}

}  // namespace torvik
