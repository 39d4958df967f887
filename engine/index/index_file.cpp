#include "engine/index/index_file.h"

#include <algorithm>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/scramble.h"
#include "engine/data/data_format/record_image.h"
#include "engine/data/data_format/table_file_names.h"
#include "engine/index/index_tree.h"

namespace torvik {

TIndexFile::TIndexFile(TIndexHost* host)
    : host_(host), cache_([this](TPage& page) { WritePage(page); }) {
  header_.InitializeNew();
  header_.ClearChanged();
}

TIndexFile::~TIndexFile() { Close(); }

std::string TIndexFile::BuildFileName(std::string_view name) const {
  return BuildTableFileName(name, kIndexFileExtension);
}

void TIndexFile::Open() {
  if (IsOpen()) return;
  TFileHandler::Open();
  try {
    FreeAllPages();
    ReadHeader();
    SelectIndex(kPrimaryIndex);
    navigation_.Reset();
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
}

void TIndexFile::Close() {
  FreeAllPages();
  navigation_.Reset();
  read_lock_.Unlock();
  write_lock_.Unlock();
  TFileHandler::Close();
}

void TIndexFile::CreateNew() {
  TFileHandler::CreateNew();
  FreeAllPages();
  header_.InitializeNew();
  appendable_end_ = header_.EndOffset();
  BuildKeyLayouts();
  SelectIndex(kPrimaryIndex);
  navigation_.Reset();
}

void TIndexFile::DefineIndexes(bool no_primary_index,
                               std::span<const TIndexDescriptor> descriptors) {
  if (descriptors.empty() || descriptors.size() > kLastSecondaryIndex + 1u) {
    RaiseIndexError(kErrIndexLimits);
  }
  const TIndexFileHeader previous = header_;
  header_.DefineIndexes(no_primary_index, descriptors);
  if (!BuildKeyLayouts()) {
    header_ = previous;
    BuildKeyLayouts();
    RaiseIndexError(kErrInvalidKeySize);
  }
  SelectIndex(kPrimaryIndex);
  navigation_.Reset();
}

void TIndexFile::RaiseIndexError(uint16_t code) const {
  const bool names_index = code == kErrKeyNotFound || code == kErrDuplicateKey;
  RaiseEngineError(code, FileName(), "", "", names_index ? CurrentIndexName() : "");
}

void TIndexFile::ScrambleBlock(std::span<uint8_t, kPageSize> block) const {
  if (!Encrypted()) return;
  const ScrambleSeeds seeds = DataSeeds();
  ScrambleBytes(block.data(), static_cast<uint16_t>(kPageSize), seeds.first, seeds.second);
}

// Header.

void TIndexFile::ReadHeader() {
  std::array<uint8_t, kPageSize> block;
  Seek(0, 0);
  Read(block.data(), kPageSize, false);
  ScrambleBlock(block);
  const TIndexFileHeader previous = header_;
  if (const uint16_t code = header_.Decode(block); code != 0) RaiseIndexError(code);
  if (!BuildKeyLayouts()) {
    header_ = previous;
    BuildKeyLayouts();
    SwitchIndex(current_index_);
    RaiseIndexError(kErrHeaderCorrupt);
  }
  header_.ClearChanged();
  appendable_end_ = static_cast<uint64_t>(GetSize());
  // Another user may have changed the indexes; the current one keeps its
  // number, and the navigation its place, when it is still in use.
  if (!SwitchIndex(current_index_)) SelectIndex(kPrimaryIndex);
}

void TIndexFile::WriteHeader(bool force) {
  if (!force && !header_.Changed()) return;
  header_.IncrementUpdateCounter();
  std::array<uint8_t, kPageSize> block;
  header_.Encode(block);
  ScrambleBlock(block);
  Seek(0, 0);
  Write(block.data(), kPageSize);
  header_.ClearChanged();
}

bool TIndexFile::CheckForChanges() {
  // Only the update counter leading the header block is read.
  constexpr uint16_t kCounterBytes = sizeof(uint32_t);
  std::array<uint8_t, kCounterBytes> counter{};
  Seek(0, 0);
  Read(counter.data(), kCounterBytes, false);
  if (Encrypted()) {
    // The scrambling keys advance per byte from the block's start, so the
    // first four bytes restore on their own.
    const ScrambleSeeds seeds = DataSeeds();
    ScrambleBytes(counter.data(), kCounterBytes, seeds.first, seeds.second);
  }
  if (LoadLittleEndian<uint32_t>(counter.data()) == header_.UpdateCounter()) return false;
  ReadHeader();
  return true;
}

bool TIndexFile::BuildKeyLayouts() {
  const std::span<const TFieldDescriptor> fields =
      host_ != nullptr ? host_->TableFields() : std::span<const TFieldDescriptor>();
  const platform::os::LocaleId locale = host_ != nullptr ? host_->LocaleId() : 0;
  current_keys_ = nullptr;
  bool sound = true;
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    key_layouts_[i].reset();
    if (!header_.IndexInUse(i)) continue;
    if (i == kSysDeletedIndex) {
      key_layouts_[i] = TKeyLayout::SysDeleted();
    } else {
      key_layouts_[i] = TKeyLayout::Create(i, header_.Descriptor(i), fields, locale);
      sound = sound && key_layouts_[i].has_value();
    }
  }
  return sound;
}

// Current index.

void TIndexFile::SelectIndex(uint8_t index_number) {
  if (!SwitchIndex(index_number)) {
    RaiseEngineError(kErrInvalidIndexName, FileName(), "", "", std::to_string(index_number));
  }
  navigation_.IndexSelected();
}

bool TIndexFile::SwitchIndex(uint8_t index_number) {
  if (index_number == kNaturalOrder ||
      (index_number == kPrimaryIndex && header_.NoPrimaryIndex())) {
    current_index_ = index_number;
    current_keys_ = nullptr;
    return true;
  }
  if (index_number >= kIndexDescriptorCount || !key_layouts_[index_number]) return false;
  current_index_ = index_number;
  current_keys_ = &*key_layouts_[index_number];
  return true;
}

bool TIndexFile::InNaturalOrder() const {
  return current_index_ == kNaturalOrder ||
         (current_index_ == kPrimaryIndex && header_.NoPrimaryIndex());
}

TIndexFile::TTemporaryIndex::TTemporaryIndex(TIndexFile& file, uint8_t index_number)
    : file_(file), previous_(file.current_index_) {
  if (!file_.SwitchIndex(index_number)) {
    RaiseEngineError(kErrInvalidIndexName, file_.FileName(), "", "", std::to_string(index_number));
  }
}

TIndexFile::TTemporaryIndex::~TTemporaryIndex() {
  // A header read again meanwhile may have removed the previous index.
  if (!file_.SwitchIndex(previous_)) file_.SelectIndex(kPrimaryIndex);
}

const TKeyLayout& TIndexFile::CurrentKeys() const {
  if (current_keys_ == nullptr) RaiseIndexError(kErrIndexPageBuffersCorrupt);
  return *current_keys_;
}

const TKeyLayout* TIndexFile::KeysOf(uint8_t index_number) const {
  if (index_number >= kIndexDescriptorCount || !key_layouts_[index_number]) return nullptr;
  return &*key_layouts_[index_number];
}

// What the filters read of the table.

const uint8_t* TIndexFile::FetchRecordForScan(uint32_t record_number) {
  if (host_ == nullptr) RaiseEngineError(kErrRecordBuffersCorrupt, FileName(), "", "", "");
  return host_->FetchRecordForScan(record_number);
}

size_t TIndexFile::StoredRecordExtent() const {
  size_t extent = kRecordPrefixSize;
  if (host_ == nullptr) return extent;
  for (const TFieldDescriptor& field : host_->TableFields()) {
    // The AutoInc value is the record ID inside the prefix.
    if (!field.IsAutoInc()) extent = std::max<size_t>(extent, field.offset + 1u + field.data_size);
  }
  return extent;
}

platform::os::LocaleId TIndexFile::TableLocale() const {
  return host_ != nullptr ? host_->LocaleId() : 0;
}

std::string TIndexFile::CurrentIndexName() const {
  if (current_keys_ == nullptr) return std::string(kPrimaryIndexMessageName);
  return std::string(IndexMessageName(current_index_, current_keys_->Descriptor()));
}

uint32_t TIndexFile::CurrentRoot() const {
  if (current_keys_ == nullptr) return 0;
  return header_.Descriptor(current_index_).root_page;
}

void TIndexFile::SetCurrentRoot(uint32_t offset) { header_.SetRootPage(current_index_, offset); }

TPageFormat TIndexFile::CurrentPageFormat() const {
  const TKeyLayout& keys = CurrentKeys();
  const TIndexDescriptor& descriptor = header_.Descriptor(current_index_);
  TPageFormat format;
  format.key_size = keys.KeySize();
  format.index_number = current_index_;
  format.descending = descriptor.descending;
  format.unique = descriptor.unique;
  format.compression = static_cast<TPageCompression>(descriptor.compression);
  format.record_id_suffix = keys.HasRecordIdSuffix();
  return format;
}

// Page cache.

void TIndexFile::DiscardPages() {
  navigation_.DropCurrentPage();
  cache_.DiscardAll();
}

void TIndexFile::UnpinAll() {
  // The current page would no longer be held: a later fetch could reuse its
  // object for another page.
  navigation_.DropCurrentPage();
  cache_.UnpinAll();
}

void TIndexFile::TrimCache() {
  navigation_.DropCurrentPageUnlessPinned();
  cache_.Trim();
}

void TIndexFile::FreeAllPages() {
  navigation_.DropCurrentPage();
  cache_.FreeAll();
}

TPage* TIndexFile::ObtainPageObject() {
  TPage* page = cache_.ObtainEmpty(current_index_, CurrentPageFormat(), TableWriteLockHeld());
  if (page == nullptr) RaiseIndexError(kErrIndexPageBuffersCorrupt);
  return page;
}

TPage* TIndexFile::FetchPage(uint32_t offset, bool header_only, bool& changed) {
  changed = false;
  if (offset == 0) return nullptr;
  const uint32_t end_offset = header_.EndOffset();
  if (offset == end_offset) {
    if (end_offset > kMaxEndOffset) RaiseIndexError(kErrFileFull);
    // Pages are written before the header that counts them, so an end
    // offset beyond the file's end as it was read comes from a damaged
    // header; appending there would grow the file to wherever it points.
    if (end_offset > appendable_end_) RaiseIndexError(kErrIndexPageBuffersCorrupt);
    TPage* page = ObtainPageObject();
    cache_.Place(current_index_, *page, offset);
    header_.SetEndOffset(end_offset + kPageSize);
    appendable_end_ = std::max<uint64_t>(appendable_end_, end_offset + kPageSize);
    return page;
  }
  if (offset % kPageSize != 0 || offset > end_offset) {
    RaiseIndexError(kErrIndexPageBuffersCorrupt);
  }
  if (TPage* page = cache_.Find(current_index_, offset)) {
    if (page->PinCount() >= kMaxPagePins) RaiseIndexError(kErrIndexPageBuffersCorrupt);
    cache_.Pin(*page);
    return page;
  }
  return ReadPageFromDisk(offset, header_only, changed);
}

TPage* TIndexFile::ReadPageFromDisk(uint32_t offset, bool header_only, bool& changed) {
  if (host_ != nullptr && !host_->StrictChangeDetection() && host_->BeginRead()) {
    changed = true;
    return nullptr;
  }
  // A page lies inside the file: within its size when the header was read,
  // or among the pages appended since. An offset beyond that comes from a
  // damaged header, list or tree; read there, it would give a blank page,
  // which a free list would hand out and have written where it points.
  if (uint64_t{offset} + kPageSize > appendable_end_) RaiseIndexError(kErrIndexPageBuffersCorrupt);
  TPage* page = ObtainPageObject();
  // The block is read straight into the page object, which then uses it as
  // it lies.
  const std::span<uint8_t, kPageSize> block = page->BlockBuffer();
  Seek(offset, 0);
  // Pages appended in memory may not be on disk yet; that is only possible
  // while nobody else can write the file. Their missing bytes read as zero.
  const uint32_t read = Read(block.data(), kPageSize, Exclusive() || TableWriteLockHeld());
  std::fill(block.begin() + std::min(read, kPageSize), block.end(), uint8_t{0});
  ScrambleBlock(block);
  // A page that cannot be decoded never enters the cache: its object stays
  // empty (offset 0).
  if (!page->DecodeBlockRead(header_only)) RaiseIndexError(kErrIndexPageBuffersCorrupt);
  cache_.Place(current_index_, *page, offset);
  return page;
}

bool TIndexFile::ReadPageBlock(uint32_t offset, TPage& page, bool header_only) {
  page.Reset(CurrentPageFormat());
  const std::span<uint8_t, kPageSize> block = page.BlockBuffer();
  Seek(offset, 0);
  if (Read(block.data(), kPageSize, true) != kPageSize) return false;
  ScrambleBlock(block);
  if (!page.DecodeBlockRead(header_only)) return false;
  page.SetOffset(offset);
  return true;
}

void TIndexFile::UnpinPage(TPage* page) {
  if (page != nullptr) page->Unpin();
}

TPage* TIndexFile::AllocatePage(bool& changed) {
  const uint32_t head = header_.Descriptor(current_index_).free_list_head;
  TPage* page = FetchPage(head != 0 ? head : header_.EndOffset(), true, changed);
  if (page == nullptr) return nullptr;
  // A page taken from the free list carries no entries; one that does means
  // the list leads into the tree.
  if (head != 0 && page->EntryCount() != 0) {
    page->Unpin();
    RaiseIndexError(kErrIndexPageBuffersCorrupt);
  }
  header_.SetFreeListHead(current_index_, head != 0 ? page->RightSibling() : 0);
  const uint32_t offset = page->Offset();
  page->Reset(CurrentPageFormat());
  cache_.Place(current_index_, *page, offset);
  page->MarkDirty();
  return page;
}

void TIndexFile::FreePage(TPage& page) {
  page.RemoveAllEntries();
  page.SetLeftSibling(0);
  page.SetRightSibling(header_.Descriptor(current_index_).free_list_head);
  page.MarkFreed();
  header_.SetFreeListHead(current_index_, page.Offset());
}

void TIndexFile::WritePage(TPage& page) {
  std::array<uint8_t, kPageSize> block;
  if (!page.Encode(block)) RaiseIndexError(kErrIndexPageBuffersCorrupt);
  ScrambleBlock(block);
  try {
    Seek(page.Offset(), 0);
    Write(block.data(), kPageSize);
  } catch (...) {
    // A page whose write failed keeps its change.
    page.MarkDirty();
    throw;
  }
}

bool TIndexFile::FlushPages() {
  std::vector<TPage*> pages;
  for (uint8_t i = 0; i <= header_.SecondaryIndexCount(); ++i) {
    cache_.CollectDirtyUnpinned(i, pages);
  }
  cache_.CollectDirtyUnpinned(kSysDeletedIndex, pages);
  std::sort(pages.begin(), pages.end(),
            [](const TPage* a, const TPage* b) { return a->Offset() < b->Offset(); });

  EngineBlock run_buffer;
  for (size_t first = 0; first < pages.size();) {
    size_t end = first + 1;
    while (end < pages.size() && pages[end]->Offset() == pages[end - 1]->Offset() + kPageSize) {
      ++end;
    }
    const size_t run_length = end - first;
    EngineRealloc(run_buffer, run_length * kPageSize);
    for (size_t i = 0; i < run_length; ++i) {
      std::span<uint8_t, kPageSize> block(run_buffer.data() + i * kPageSize, kPageSize);
      if (!pages[first + i]->Encode(block)) {
        // The run's pages encoded so far are not written either.
        for (size_t j = 0; j < i; ++j) pages[first + j]->MarkDirty();
        RaiseIndexError(kErrIndexPageBuffersCorrupt);
      }
      ScrambleBlock(block);
    }
    try {
      Seek(pages[first]->Offset(), 0);
      Write(run_buffer.data(), static_cast<uint32_t>(run_length * kPageSize));
    } catch (...) {
      for (size_t i = first; i < end; ++i) pages[i]->MarkDirty();
      throw;
    }
    first = end;
  }
  return !pages.empty();
}

// Maintenance.

bool TIndexFile::KeyExists(const uint8_t* key) { return TIndexTree(*this).KeyExists(key); }

void TIndexFile::CheckUnique(const uint8_t* key) {
  const bool unique = current_index_ == kPrimaryIndex || CurrentKeys().Descriptor().unique;
  if (unique && KeyExists(key)) RaiseIndexError(kErrDuplicateKey);
}

void TIndexFile::InsertKey(const uint8_t* key, uint32_t record_number) {
  TIndexTree(*this).InsertKey(key, record_number);
}

void TIndexFile::DeleteKey(const uint8_t* key) { TIndexTree(*this).DeleteKey(key); }

void TIndexFile::ReplaceKey(const uint8_t* old_key, const uint8_t* new_key,
                            uint32_t record_number) {
  if (!KeyExists(old_key)) RaiseIndexError(kErrKeyNotFound);
  if (CurrentKeys().CompareKeys(old_key, new_key) != 0 && KeyExists(new_key)) {
    RaiseIndexError(kErrDuplicateKey);
  }
  DeleteKey(old_key);
  InsertKey(new_key, record_number);
}

}  // namespace torvik
