#include "engine/index/index_builder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/base/scramble.h"
#include "engine/data/data_format/record_image.h"

namespace torvik {

namespace {

// A compressed leaf entry stores at least its lengths (two bytes) and its
// record number (four), so no compressed leaf holds more entries than this.
constexpr uint16_t kCompressedEntryOverhead = 6;
constexpr uint16_t kMaxCompressedLeafEntries = kPageEntryBytes / kCompressedEntryOverhead;

// How far ahead of the entry being staged its key is fetched, and the step.
constexpr size_t kPrefetchDistance = 8;
constexpr size_t kCacheLine = 64;

// Finished pages are written once this many have gathered, well below the 31
// objects of a page list.
constexpr uint32_t kPagesPerRun = 16;

// Bytes entry position takes in a compressed leaf, from the prefix and
// trailing lengths the page computed for it.
uint32_t CompressedEntrySize(const TPage& page, uint16_t position) {
  return kCompressedEntryOverhead + page.Format().key_size - page.PrefixLength(position) -
         page.TrailingLength(position);
}

// The leading entries of a freshly filled page that its capacity rules allow.
uint16_t EntriesThatFit(const TPage& page) {
  if (!page.IsCompressedLeaf()) return std::min(page.EntryCount(), page.EntryCapacity());
  uint32_t used = 0;
  for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
    used += CompressedEntrySize(page, i);
    if (used > kPageEntryBytes) return i - 1;
  }
  return page.EntryCount();
}

// Most entries one page of the kind can take: the staging depth.
uint16_t PageCandidates(const TPage& page, bool leaves) {
  if (!leaves) return page.Format().InternalCapacity();
  if (page.Format().compression == TPageCompression::None) return page.Format().PlainLeafCapacity();
  return kMaxCompressedLeafEntries;
}

[[noreturn]] void RaiseCorrupt(const TIndexFile& file) {
  RaiseEngineError(kErrIndexPageBuffersCorrupt, file.FileName(), "", "", "");
}

}  // namespace

// Keys.

namespace {

// One key in the sort: where its sort image lies, and eight bytes of it as
// a big-endian number, the digit the sort is at.
struct TSortEntry {
  uint64_t digit;
  size_t offset;
  uint32_t length;
  uint32_t position;
};

// The eight image bytes from depth on as a big-endian number, zero-padded
// past the image's end.
uint64_t ImageDigit(const uint8_t* image, uint32_t length, uint32_t depth) {
  uint8_t bytes[sizeof(uint64_t)] = {};
  if (depth < length)
    std::memcpy(bytes, image + depth, std::min<size_t>(length - depth, sizeof bytes));
  uint64_t digit = 0;
  for (const uint8_t byte : bytes) digit = (digit << 8) | byte;
  return digit;
}

// Puts the keys of one index into index order. Keys that compare bytewise
// are sorted by their bytes. Keys with collated string fields are sorted by
// their bytes first, an order the collation often shares (digits, texts in
// one case); CompareKeys then compares each key with the one before it, and
// when it puts none before its predecessor, the order is one it gives. Keys
// that fail the check are sorted by their sort images (TSortImageMaker): one
// image per key, made once, instead of a collation per comparison. Keys
// without an image are sorted with CompareKeys.
class TKeySorter {
 public:
  TKeySorter(const TKeyLayout& layout, const std::vector<uint8_t>& keys, size_t count)
      : layout_(layout), keys_(keys), count_(count) {}

  void Sort() {
    if (layout_.ComparesBytewise()) {
      UseKeysAsImages();
      SortByImages();
      has_equal_keys_ = NeighbourImagesEqual();
      return;
    }
    if (ByteOrderMayHold()) {
      UseKeysAsImages();
      SortByImages();
      if (ComparisonAgrees()) return;
    }
    if (MakeImages()) {
      SortByImages();
      has_equal_keys_ = NeighbourImagesEqual();
    } else {
      SortByComparison();
    }
  }
  // After Sort: whether two keys are equal by CompareKeys; in index order
  // such keys are neighbours.
  bool HasEqualKeys() const { return has_equal_keys_; }
  // After Sort: the key positions in index order.
  std::vector<uint32_t> TakeOrder() { return std::move(order_); }

 private:
  const uint8_t* Key(uint32_t position) const {
    return keys_.data() + size_t{position} * layout_.KeySize();
  }
  const uint8_t* Image(const TSortEntry& entry) const { return image_base_ + entry.offset; }

  // A descending string field of an ascending index is collated in
  // reverse but stored as it is: its bytes cannot give the order.
  bool ByteOrderMayHold() const {
    for (uint8_t i = 0; i < layout_.FieldCount(); ++i) {
      const TKeyField& field = layout_.Field(i);
      if (field.type_code == eftString && field.descending && !layout_.Descending()) return false;
    }
    return true;
  }

  // Every key as its own image.
  void UseKeysAsImages() {
    const uint16_t key_size = layout_.KeySize();
    entries_.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) {
      entries_[i] = TSortEntry{0, size_t{i} * key_size, key_size, i};
    }
    image_base_ = keys_.data();
  }

  // The entries by position with the keys' sort images; false, with none,
  // when a key has no image.
  bool MakeImages() {
    TSortImageMaker images(layout_);
    entries_.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) {
      TSortEntry& entry = entries_[i];
      entry.position = i;
      entry.offset = images_.size();
      if (!images.Append(Key(i), images_)) {
        entries_.clear();
        images_.clear();
        return false;
      }
      entry.length = static_cast<uint32_t>(images_.size() - entry.offset);
    }
    image_base_ = images_.data();
    return true;
  }

  // Whether CompareKeys puts no key of the order before the one preceding
  // it. Its order being a strict weak one, the whole order is then one it
  // gives, with equal keys side by side.
  bool ComparisonAgrees() {
    bool equal = false;
    for (size_t rank = 1; rank < count_; ++rank) {
      const int result = layout_.CompareKeys(Key(order_[rank - 1]), Key(order_[rank]));
      if (result > 0) return false;
      equal = equal || result == 0;
    }
    has_equal_keys_ = equal;
    return true;
  }

  int CompareImages(const TSortEntry& a, const TSortEntry& b) const {
    const int bytes = std::memcmp(Image(a), Image(b), std::min(a.length, b.length));
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    return (a.length > b.length) - (a.length < b.length);
  }

  bool ImagesInOrder() const {
    for (size_t i = 1; i < entries_.size(); ++i) {
      if (CompareImages(entries_[i - 1], entries_[i]) > 0) return false;
    }
    return true;
  }

  // Sorts entries whose images agree in their first depth bytes by the rest:
  // by the next eight bytes, then each run that agrees in those by the eight
  // after them, and so on. The images of one layout all have one length or
  // none is the prefix of another, so zero padding never ties two images
  // that differ and never orders two differently from their bytes.
  void SortFrom(std::span<TSortEntry> entries, uint32_t depth) {
    for (TSortEntry& entry : entries) entry.digit = ImageDigit(Image(entry), entry.length, depth);
    std::sort(entries.begin(), entries.end(),
              [](const TSortEntry& a, const TSortEntry& b) { return a.digit < b.digit; });
    const uint32_t next_depth = depth + sizeof(uint64_t);
    for (size_t first = 0; first < entries.size();) {
      size_t end = first + 1;
      uint32_t longest = entries[first].length;
      while (end < entries.size() && entries[end].digit == entries[first].digit) {
        longest = std::max(longest, entries[end].length);
        ++end;
      }
      if (end - first > 1 && longest > next_depth) {
        const std::span<TSortEntry> run = entries.subspan(first, end - first);
        // Bytes every image of the run shares (names that repeat share all
        // but their record IDs) are skipped at once.
        const uint32_t shared = SharedLength(run, next_depth);
        if (shared < longest) SortFrom(run, shared);
      }
      first = end;
    }
  }

  // How far from depth on the images of the entries agree, padded with
  // zeros to the longest of them.
  uint32_t SharedLength(std::span<const TSortEntry> entries, uint32_t depth) const {
    const TSortEntry& lead = entries.front();
    uint32_t shared = std::numeric_limits<uint32_t>::max();
    for (const TSortEntry& entry : entries.subspan(1)) {
      const uint32_t length = std::max(lead.length, entry.length);
      uint32_t i = depth;
      while (i < shared && i < length &&
             (i < lead.length ? Image(lead)[i] : 0) == (i < entry.length ? Image(entry)[i] : 0)) {
        ++i;
      }
      shared = i;
    }
    return shared;
  }

  void SortByImages() {
    // Keys in the order the records came, as those of the primary index and
    // "Sys Deleted" of a loaded table are, need no sort.
    if (!ImagesInOrder()) SortFrom(entries_, 0);
    // Equal images are equal keys, which the caller refuses, so their order
    // does not matter.
    if (layout_.Descending()) std::reverse(entries_.begin(), entries_.end());
    order_.resize(count_);
    for (size_t i = 0; i < count_; ++i) order_[i] = entries_[i].position;
  }

  bool NeighbourImagesEqual() const {
    for (size_t i = 1; i < entries_.size(); ++i) {
      if (CompareImages(entries_[i - 1], entries_[i]) == 0) return true;
    }
    return false;
  }

  void SortByComparison() {
    order_.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](uint32_t a, uint32_t b) { return layout_.CompareKeys(Key(a), Key(b)) < 0; });
    has_equal_keys_ = false;
    for (size_t rank = 1; rank < count_; ++rank) {
      if (layout_.CompareKeys(Key(order_[rank - 1]), Key(order_[rank])) == 0) {
        has_equal_keys_ = true;
      }
    }
  }

  const TKeyLayout& layout_;
  const std::vector<uint8_t>& keys_;
  const size_t count_;
  std::vector<TSortEntry> entries_;
  // Sort images, when the keys themselves do not give the order.
  std::vector<uint8_t> images_;
  const uint8_t* image_base_ = nullptr;
  std::vector<uint32_t> order_;
  bool has_equal_keys_ = false;
};

}  // namespace

TIndexKeys TIndexKeys::Collect(const TKeyLayout& keys, const TRecordSource& records,
                               std::string_view file_name) {
  const TKeyLayout* const layouts[] = {&keys};
  return std::move(CollectAll(layouts, records, file_name).front());
}

std::vector<TIndexKeys> TIndexKeys::CollectAll(std::span<const TKeyLayout* const> layouts,
                                               const TRecordSource& records,
                                               std::string_view file_name, size_t slot_count) {
  std::vector<TIndexKeys> all;
  try {
    all.reserve(layouts.size());
    for (const TKeyLayout* layout : layouts) {
      TIndexKeys& keys = all.emplace_back(TIndexKeys(*layout));
      keys.keys_.reserve(slot_count * keys.key_size_);
      keys.record_numbers_.reserve(slot_count);
    }
    records([&](uint32_t record_number, std::span<const uint8_t> record) {
      const bool live = RecordStatusByte(record) == static_cast<uint8_t>(TRecordStatus::Live);
      for (size_t i = 0; i < layouts.size(); ++i) {
        if (live || layouts[i]->IndexNumber() == kSysDeletedIndex) {
          all[i].Add(*layouts[i], record_number, record);
        }
      }
    });
    for (size_t i = 0; i < layouts.size(); ++i) all[i].Sort(*layouts[i], file_name);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  return all;
}

void TIndexKeys::Add(const TKeyLayout& keys, uint32_t record_number,
                     std::span<const uint8_t> record) {
  const size_t at = keys_.size();
  keys_.resize(at + key_size_);
  keys.BuildKey(record, std::span<uint8_t>(keys_).subspan(at, key_size_));
  record_numbers_.push_back(record_number);
}

void TIndexKeys::Sort(const TKeyLayout& keys, std::string_view file_name) {
  TKeySorter sorter(keys, keys_, record_numbers_.size());
  sorter.Sort();
  if (sorter.HasEqualKeys()) {
    RaiseEngineError(kErrDuplicateKey, file_name, "", "",
                     IndexMessageName(keys.IndexNumber(), keys.Descriptor()));
  }
  order_ = sorter.TakeOrder();
}

const uint8_t* TIndexKeys::Key(size_t position) const {
  return keys_.data() + size_t{order_[position]} * key_size_;
}

// Tree.

void TIndexBuilder::Build(const TIndexKeys& keys) {
  file_.SelectIndex(keys.IndexNumber());
  assert(file_.CurrentKeys().KeySize() == keys.KeySize());
  assert(file_.CurrentRoot() == 0);
  if (keys.Count() == 0) return;

  TLevel level = WriteLevel(
      keys.Count(),
      [&](TPage& staging, size_t position) {
        // The keys lie in the order the records came: asking for those a few
        // entries ahead hides most of the wait for memory.
        if (position + kPrefetchDistance < keys.Count()) {
          const uint8_t* ahead = keys.Key(position + kPrefetchDistance);
          for (size_t line = 0; line < keys.KeySize(); line += kCacheLine) {
            __builtin_prefetch(ahead + line);
          }
        }
        staging.InsertEntry(staging.EntryCount(), keys.Key(position), keys.RecordNumber(position),
                            0);
      },
      true);
  bool leaves = true;
  while (level.offsets.size() > 1) {
    const TLevel children = std::move(level);
    level = WriteLevel(
        children.offsets.size(),
        [&](TPage& staging, size_t position) {
          staging.InsertEntry(staging.EntryCount(),
                              children.first_keys.data() + position * keys.KeySize(),
                              children.offsets[position], children.totals[position]);
        },
        false);
    leaves = false;
  }

  // The only page of the top level is the root.
  bool changed = false;
  TPage* root = file_.FetchPage(level.offsets.front(), false, changed);
  if (root == nullptr) RaiseCorrupt(file_);
  root->SetType(leaves ? TPageType::RootLeaf : TPageType::RootInternal);
  file_.UnpinPage(root);
  StoreRootPage(file_, host_, keys.IndexNumber(), level.offsets.front());
}

TIndexBuilder::TLevel TIndexBuilder::WriteLevel(size_t entry_count, const TEntryStager& stage,
                                                bool leaves) {
  TLevel level;
  const uint16_t key_size = file_.CurrentKeys().KeySize();
  TPage* previous = nullptr;
  size_t next_entry = 0;
  while (next_entry < entry_count || staging_.EntryCount() > 0) {
    TPage& page = AllocatePage();
    page.SetType(leaves ? TPageType::Leaf : TPageType::Internal);
    if (previous == nullptr) staging_.Reset(page.Format());
    FillPage(page, PageCandidates(page, leaves), [&]() {
      if (next_entry == entry_count) return false;
      stage(staging_, next_entry++);
      return true;
    });

    if (previous != nullptr) {
      page.SetLeftSibling(previous->Offset());
      previous->SetRightSibling(page.Offset());
      file_.UnpinPage(previous);
      run_writer_.PageDone();
    }
    try {
      level.first_keys.insert(level.first_keys.end(), page.Key(1), page.Key(1) + key_size);
      level.offsets.push_back(page.Offset());
      level.totals.push_back(page.EntryTotal());
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    }
    previous = &page;
  }
  file_.UnpinPage(previous);
  run_writer_.PageDone();
  return level;
}

TPage& TIndexBuilder::AllocatePage() {
  bool changed = false;
  TPage* page = file_.AllocatePage(changed);
  // Another user changed the file under the build; its pages are gone from
  // the cache, so the build cannot go on.
  if (page == nullptr) RaiseCorrupt(file_);
  return *page;
}

void TIndexBuilder::FillPage(TPage& page, uint16_t candidates,
                             const std::function<bool()>& stage_next) {
  // How many entries a compressed leaf takes is known only once they are in
  // it. The entries of one page fit, or not, in order, so staging a few more
  // than the last page took and staging more while all of them fit gives
  // the page the entries that staging every candidate would.
  uint16_t depth = page.IsCompressedLeaf() ? std::min(candidates, compressed_depth_) : candidates;
  for (;;) {
    while (staging_.EntryCount() < depth && stage_next()) {
    }
    page.AppendEntriesFrom(staging_, 1, staging_.EntryCount());
    const uint16_t fitting = EntriesThatFit(page);
    if (fitting < staging_.EntryCount() || staging_.EntryCount() < depth || depth == candidates) {
      // One entry of at most 1036 key bytes always fits an empty page.
      if (fitting == 0) RaiseCorrupt(file_);
      page.RemoveEntries(fitting + 1, page.EntryCount() - fitting);
      if (page.Overflows()) RaiseCorrupt(file_);
      staging_.RemoveEntries(1, fitting);
      if (page.IsCompressedLeaf()) {
        compressed_depth_ = static_cast<uint16_t>(fitting + fitting / 8 + 2);
      }
      return;
    }
    // Every staged entry fits and more are waiting: the page may take them.
    page.RemoveAllEntries();
    depth = static_cast<uint16_t>(std::min<uint32_t>(candidates, 2u * depth));
  }
}

void TPageRunWriter::PageDone() {
  if (++pending_ < kPagesPerRun) return;
  file_.FlushPages();
  pending_ = 0;
}

// Root.

void StoreHeaderChange(TIndexFile& file, const TIndexHost& host,
                       const std::function<void(TIndexFileHeader&)>& change) {
  file.FlushPages();
  // The file keeps its header to itself; the header is written here as the
  // file writes it (update counter advanced, scrambled for an encrypted
  // table) and read back, which makes the file take it over.
  TIndexFileHeader header = file.Header();
  change(header);
  header.IncrementUpdateCounter();
  std::array<uint8_t, kPageSize> block;
  header.Encode(block);
  if (host.IsEncrypted()) {
    const ScrambleSeeds seeds = DataSeeds();
    ScrambleBytes(block.data(), static_cast<uint16_t>(kPageSize), seeds.first, seeds.second);
  }
  file.Seek(0, 0);
  file.Write(block.data(), kPageSize);
  file.ReadHeader();
}

void StoreRootPage(TIndexFile& file, const TIndexHost& host, uint8_t index_number,
                   uint32_t offset) {
  StoreHeaderChange(file, host,
                    [&](TIndexFileHeader& header) { header.SetRootPage(index_number, offset); });
}

}  // namespace torvik
