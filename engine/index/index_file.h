// The index file of a table: its header, its page cache and the B-trees of
// all its indexes.
//
// One TIndexFile belongs to one cursor. It reaches that cursor only through
// TIndexHost (encryption, locale, locks held, the read bracket before a disk
// read). Maintenance works on the current index, chosen by SelectIndex; the
// data file layer selects each index in turn for every record write. The
// cursor's place in the table (Navigation) and the record bitmaps of its
// view (Bitmaps) belong to the index file too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/file_handler.h"
#include "engine/base/file_locks.h"
#include "engine/index/filter_list.h"
#include "engine/index/index_file_header.h"
#include "engine/index/index_host.h"
#include "engine/index/index_navigation.h"
#include "engine/index/key_range.h"
#include "engine/index/keys.h"
#include "engine/index/page.h"
#include "engine/index/page_cache.h"
#include "engine/index/record_bitmaps.h"

namespace torvik {

// The current index number of natural (record number) order.
constexpr uint8_t kNaturalOrder = 255;

class TIndexFile : public TFileHandler {
 public:
  // The host may be null for a file used on its own (a table without a
  // cursor: not encrypted, no locale, no fields, no change checks).
  explicit TIndexFile(TIndexHost* host = nullptr);
  ~TIndexFile() override;

  // The table name with its extension replaced by ".IDX".
  std::string BuildFileName(std::string_view name) const override;
  // Opens the file and reads its header; 12035 for another version, 8961 for
  // a damaged header. A failed open leaves the file closed. Index 0 is
  // current and the navigation has no current entry, its range off; in a
  // table without a primary index bitmap mode is on and the data file layer
  // builds the bitmaps (RebuildBitmaps, CombineBitmaps) before GoFirst.
  void Open() override;
  // Frees every page object, filter and bitmap, resets the navigation,
  // releases the locks and closes.
  void Close() override;
  // Creates the file with the header of a new index file, not yet written.
  void CreateNew() override;

  // Header.
  const TIndexFileHeader& Header() const { return header_; }
  uint8_t SecondaryIndexCount() const { return header_.SecondaryIndexCount(); }
  bool HasNoPrimaryIndex() const { return header_.NoPrimaryIndex(); }
  uint32_t RecordCount() const { return header_.RecordCount(); }
  // Defines the indexes of a new file (see TIndexFileHeader::DefineIndexes);
  // 9487 beyond 30 secondary indexes, 10026 when a descriptor does not fit
  // the table's fields. Index 0 becomes current.
  void DefineIndexes(bool no_primary_index, std::span<const TIndexDescriptor> descriptors);
  void IncRecordCount() { header_.IncRecordCount(); }
  void DecRecordCount() { header_.DecRecordCount(); }
  // Reads the header block again (descrambled when encrypted) and clears the
  // header-changed flag.
  void ReadHeader();
  // Writes the header block when forced or changed, after adding 1 to the
  // update counter.
  void WriteHeader(bool force);
  // Compares the update counter on disk with the one in memory; when they
  // differ the header is read again and the result is true.
  bool CheckForChanges();

  // Makes the index current: 0 to 31 when in use, or kNaturalOrder (index 0
  // of a table without a primary index is natural order too). 10022 for an
  // index that is not in use. The navigation loses its current entry (the
  // range stays); natural order switches bitmap mode on.
  void SelectIndex(uint8_t index_number);
  uint8_t CurrentIndex() const { return current_index_; }
  // Index 255, or index 0 of a table without a primary index.
  bool InNaturalOrder() const;
  // The key layout of the current index; only for an index in use.
  const TKeyLayout& CurrentKeys() const;
  // The key layout of an index in use; null for any other number.
  const TKeyLayout* KeysOf(uint8_t index_number) const;
  bool HasCurrentKeys() const { return current_keys_ != nullptr; }
  // The name messages use for the current index.
  std::string CurrentIndexName() const;
  uint32_t CurrentRoot() const;

  // Makes another index current for its lifetime and the previous one
  // current again at its end, leaving the navigation where it stands (the
  // bitmaps look at "Sys Deleted", filters at the index of a field).
  class TTemporaryIndex {
   public:
    TTemporaryIndex(TIndexFile& file, uint8_t index_number);
    TTemporaryIndex(const TTemporaryIndex&) = delete;
    TTemporaryIndex& operator=(const TTemporaryIndex&) = delete;
    ~TTemporaryIndex();

   private:
    TIndexFile& file_;
    uint8_t previous_;
  };

  // The cursor's place in the current index, the record bitmaps and the
  // filters that narrow them.
  TIndexNavigation& Navigation() { return navigation_; }
  const TIndexNavigation& Navigation() const { return navigation_; }
  TRecordBitmaps& Bitmaps() { return bitmaps_; }
  const TRecordBitmaps& Bitmaps() const { return bitmaps_; }
  TFilterList& Filters() { return filters_; }
  const TFilterList& Filters() const { return filters_; }

  // What the filters read of the cursor's table.
  // The record image of a slot for a filter scan (the cursor's fetch, read
  // ahead in ascending order); null when the fetch found a change by another
  // user. 8962 for a file without a cursor, which has no records.
  const uint8_t* FetchRecordForScan(uint32_t record_number);
  // The bytes of a record image that hold the table's stored fields.
  size_t StoredRecordExtent() const;
  // The table's locale (0 without a cursor).
  platform::os::LocaleId TableLocale() const;

  // Page cache (all on the current index's list).
  // The page, pinned, or null: for offset 0, or with changed set when the
  // read bracket taken before a disk read found a change by another user
  // (the operation must then start again from the root). The offset equal
  // to the end offset appends a new page (9479 beyond 2,000,000,000). 8965
  // for an offset outside the file, a damaged page, more than 64 pins or no
  // page object to be had.
  TPage* FetchPage(uint32_t offset, bool header_only, bool& changed);
  void UnpinPage(TPage* page);
  // A pinned empty page for the current index, from its free list or
  // appended; null with changed set as for FetchPage.
  TPage* AllocatePage(bool& changed);
  // Puts the page on the current index's free list.
  void FreePage(TPage& page);
  // Writes every dirty unpinned page of the indexes in use, in ascending
  // offset order, each run of consecutive pages in one write. True when
  // anything was written.
  bool FlushPages();
  // Each of these may take the navigation's current page from it, which is
  // then forgotten: the cursor has no current entry and re-synchronises.
  // Resets every page object without writing it.
  void DiscardPages();
  void UnpinAll();
  // Frees unpinned page objects beyond 31 per list.
  void TrimCache();
  void FreeAllPages();
  const TPageCache& PageCache() const { return cache_; }
  // Decodes the block at the offset straight from the file, bypassing the
  // cache, in the current index's format. False when the block is damaged
  // or lies beyond the end of the file.
  bool ReadPageBlock(uint32_t offset, TPage& page, bool header_only);

  // Maintenance of the current index. Keys are KeySize() bytes.
  bool KeyExists(const uint8_t* key);
  // For the primary index and unique indexes: 9729 when the key exists.
  void CheckUnique(const uint8_t* key);
  // Adds the entry; 9729 when the exact key is already in the index.
  void InsertKey(const uint8_t* key, uint32_t record_number);
  // Removes the entry; 8708 when it is missing.
  void DeleteKey(const uint8_t* key);
  // 8708 when the old key is missing, 9729 when a different new key exists
  // already (the index is unchanged then); else delete old, insert new.
  void ReplaceKey(const uint8_t* old_key, const uint8_t* new_key, uint32_t record_number);

  // The index file's byte-range locks; false when not obtained after the
  // retries of the lock map. Taking a held lock or releasing one that is not
  // held does nothing.
  bool AcquireWriteLock() { return write_lock_.Lock(); }
  bool ReleaseWriteLock() { return write_lock_.Unlock(); }
  bool AcquireReadLock() { return read_lock_.Lock(); }
  bool ReleaseReadLock() { return read_lock_.Unlock(); }

 private:
  friend class TIndexTree;

  [[noreturn]] void RaiseIndexError(uint16_t code) const;
  bool Encrypted() const { return host_ != nullptr && host_->IsEncrypted(); }
  bool TableWriteLockHeld() const { return host_ != nullptr && host_->TableWriteLockHeld(); }
  // Scrambles or restores a block of an encrypted table in place.
  void ScrambleBlock(std::span<uint8_t, kPageSize> block) const;
  // Builds the key layouts of the indexes in use; false when one does not
  // fit the table's fields.
  bool BuildKeyLayouts();
  TPageFormat CurrentPageFormat() const;
  TPage* ObtainPageObject();
  TPage* ReadPageFromDisk(uint32_t offset, bool header_only, bool& changed);
  // Encodes and writes one page (the cache's eviction writer).
  void WritePage(TPage& page);
  void SetCurrentRoot(uint32_t offset);
  // Makes the index current without touching the navigation; false (and
  // nothing changed) for an index that is not in use.
  bool SwitchIndex(uint8_t index_number);

  TIndexHost* host_;
  TIndexFileHeader header_;
  // How far pages may be appended and read: the file's size when the header
  // was read (or the end offset of a new file), raised by every page
  // appended since.
  uint64_t appendable_end_ = 0;
  std::array<std::optional<TKeyLayout>, kIndexDescriptorCount> key_layouts_;
  uint8_t current_index_ = kPrimaryIndex;
  const TKeyLayout* current_keys_ = nullptr;
  TPageCache cache_;
  TIndexWriteLock write_lock_{*this};
  TIndexReadLock read_lock_{*this};
  TKeyRange range_;
  TRecordBitmaps bitmaps_{*this, range_};
  TIndexNavigation navigation_{*this, range_, bitmaps_};
  TFilterList filters_{*this};
};

}  // namespace torvik
