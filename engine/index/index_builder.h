// Building the tree of one index bottom-up from the records of its table.
//
// The keys of every record are built and sorted first; only when they are
// known to be free of duplicates is any page touched. The pages are then
// filled left to right, each as full as the capacity rules allow, one level
// after another, with the sibling links of every level and exact subtree
// counts. Pages come from the index's free list first and are appended after
// that; they are written in runs of consecutive offsets while the build goes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_host.h"
#include "engine/index/keys.h"

namespace torvik {

// Receives one record slot: its 1-based record number and its record image.
using TRecordVisitor = std::function<void(uint32_t record_number, std::span<const uint8_t> record)>;
// Hands every record slot of the table, live or deleted, to the visitor, in
// any order. The data file supplies it; the image need only stay valid for
// the duration of the call.
using TRecordSource = std::function<void(const TRecordVisitor& visit)>;

// The entries of one index in index order: the key of every live record (of
// every slot for "Sys Deleted") with its record number.
class TIndexKeys {
 public:
  // Builds and sorts the keys. Two equal keys raise 9729 naming the index
  // and the file: the tree never holds one key twice, so a unique index
  // refuses records with equal values, and any index refuses two records
  // with the same record ID. An exhausted heap raises 11016.
  static TIndexKeys Collect(const TKeyLayout& keys, const TRecordSource& records,
                            std::string_view file_name);
  // The keys of several indexes of one table, from one pass over its
  // records; in the order of the layouts, each sorted and checked as Collect
  // does, the first with equal keys raising 9729. The layouts are not used
  // after the call. The number of slots, when the caller knows it, sizes the
  // key arrays once.
  static std::vector<TIndexKeys> CollectAll(std::span<const TKeyLayout* const> layouts,
                                            const TRecordSource& records,
                                            std::string_view file_name, size_t slot_count = 0);

  uint8_t IndexNumber() const { return index_number_; }
  uint16_t KeySize() const { return key_size_; }
  size_t Count() const { return order_.size(); }
  // Entry position 0 is the first in index order.
  const uint8_t* Key(size_t position) const;
  uint32_t RecordNumber(size_t position) const { return record_numbers_[order_[position]]; }

 private:
  explicit TIndexKeys(const TKeyLayout& keys)
      : index_number_(keys.IndexNumber()), key_size_(keys.KeySize()) {}

  // Adds the key of the record.
  void Add(const TKeyLayout& keys, uint32_t record_number, std::span<const uint8_t> record);
  // Puts the keys into index order; 9729 for two equal keys.
  void Sort(const TKeyLayout& keys, std::string_view file_name);

  uint8_t index_number_;
  uint16_t key_size_;
  // In the order the records came.
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> record_numbers_;
  // Index order, as positions into the two above.
  std::vector<uint32_t> order_;
};

// Writes the pages a long operation has finished with in runs of consecutive
// offsets, before the page lists fill up and eviction would have to write
// them one by one.
class TPageRunWriter {
 public:
  explicit TPageRunWriter(TIndexFile& file) : file_(file) {}
  // The page is unpinned and may be written.
  void PageDone();

 private:
  TIndexFile& file_;
  uint32_t pending_ = 0;
};

// Writes the tree of an index that has none.
class TIndexBuilder {
 public:
  // The host is the cursor that owns the file (the header block of an
  // encrypted table is scrambled).
  TIndexBuilder(TIndexFile& file, const TIndexHost& host)
      : file_(file), host_(host), run_writer_(file) {}

  // Makes the keys' index current and writes its tree: the root becomes a
  // root leaf (type 3) for a single leaf, a root internal page (type 0)
  // otherwise; no entries leave the root at 0. The index must be in use and
  // have no root. The pages are flushed and the header written at the end.
  void Build(const TIndexKeys& keys);

 private:
  // What one level of the tree hands to the level above: per page its first
  // key, its offset and its entry total.
  struct TLevel {
    std::vector<uint8_t> first_keys;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> totals;
  };
  // Stages entry position i of the level being written after the last entry
  // of the staging page.
  using TEntryStager = std::function<void(TPage& staging, size_t position)>;

  TLevel WriteLevel(size_t entry_count, const TEntryStager& stage, bool leaves);
  TPage& AllocatePage();
  // Moves as many staged entries into the page as its capacity rules allow,
  // staging entries (stage_next: false when none is left) up to the
  // candidates a page of its kind can take at most.
  void FillPage(TPage& page, uint16_t candidates, const std::function<bool()>& stage_next);

  TIndexFile& file_;
  const TIndexHost& host_;
  // Entries waiting for a page, in decoded form. It is never a leaf, so that
  // staging an entry costs no compression pass.
  TPage staging_;
  // Entries staged for the next compressed leaf: a few more than the last
  // one took.
  uint16_t compressed_depth_ = 64;
  TPageRunWriter run_writer_;
};

// Makes the change to the header and writes it at once, after the pages, so
// that the header on disk never names a page that is not written.
void StoreHeaderChange(TIndexFile& file, const TIndexHost& host,
                       const std::function<void(TIndexFileHeader&)>& change);
// Makes the page at the offset (0 = none) the root of the index, written as
// a header change.
void StoreRootPage(TIndexFile& file, const TIndexHost& host, uint8_t index_number, uint32_t offset);

}  // namespace torvik
