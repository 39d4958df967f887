#include "engine/index/index_definition.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/short_string.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

constexpr size_t kDescriptorsOffset = 14;

bool SameName(std::string_view a, std::string_view b) {
  return platform::UpperCase(a) == platform::UpperCase(b);
}

// The index in use that carries the name; index 0 also answers to the name
// messages call it by.
std::optional<uint8_t> IndexNamed(const TIndexFileHeader& header, std::string_view name) {
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    if (!header.IndexInUse(i)) continue;
    const std::string& own_name = header.Descriptor(i).name;
    if ((!own_name.empty() && SameName(own_name, name)) ||
        (i == kPrimaryIndex && SameName(kPrimaryIndexMessageName, name))) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

TDefinedIndexes TDefinedIndexes::Of(const TIndexFileHeader& header) {
  TDefinedIndexes defined;
  defined.has_primary = !header.NoPrimaryIndex();
  if (defined.has_primary) defined.primary_name = header.Descriptor(kPrimaryIndex).name;
  for (uint8_t i = kFirstSecondaryIndex; i <= header.SecondaryIndexCount(); ++i) {
    defined.secondary_names.push_back(header.Descriptor(i).name);
  }
  return defined;
}

TIndexDescriptor CheckNewIndexDefinition(std::span<const TFieldDescriptor> table_fields,
                                         const TDefinedIndexes& defined, bool primary,
                                         const TIndexDescriptor& definition,
                                         std::string_view file_name) {
  const std::string name = TrimChar(definition.name, ' ');
  const std::string shown_name = primary ? std::string(kPrimaryIndexMessageName) : name;
  const auto raise = [&](uint16_t code, std::string_view field_name = "") {
    RaiseEngineError(code, file_name, field_name, "", shown_name);
  };

  if (primary && defined.has_primary) raise(kErrPrimaryIndexExists);
  if (!primary && defined.secondary_names.size() >= kLastSecondaryIndex) raise(kErrIndexLimits);
  if (name.size() > kMaxIndexNameLength) raise(kErrInvalidIndexName);
  if (!primary && name.empty()) raise(kErrSecondaryIndexNameMissing);
  if (!name.empty()) {
    const bool taken =
        (!defined.primary_name.empty() && SameName(defined.primary_name, name)) ||
        std::any_of(defined.secondary_names.begin(), defined.secondary_names.end(),
                    [&](const std::string& other) { return SameName(other, name); }) ||
        (!primary &&
         (SameName(name, kSysDeletedIndexName) || SameName(name, kPrimaryIndexMessageName)));
    if (taken) raise(kErrIndexExists);
  }
  if (definition.field_count == 0 || definition.field_count > kMaxIndexFields) {
    raise(kErrIndexLimits);
  }

  TIndexDescriptor stored;
  stored.name = name;
  stored.descending = definition.descending;
  stored.case_insensitive = definition.case_insensitive;
  stored.unique = primary || definition.unique;
  stored.compression = definition.compression;
  stored.field_count = definition.field_count;
  for (uint8_t i = 0; i < definition.field_count; ++i) {
    const uint16_t number = definition.field_numbers[i];
    if (number == 0 || number > table_fields.size()) {
      raise(kErrInvalidIndexField, std::to_string(number));
    }
    const TFieldDescriptor& field = table_fields[number - 1];
    if (field.type_code == eftBlob || field.IsCalculated()) {
      raise(kErrInvalidIndexFieldType, field.name);
    }
    stored.field_numbers[i] = number;
    stored.field_descending[i] = definition.field_descending[i] != 0 ? 1 : 0;
  }
  if (stored.compression > kMaxCompressionMode) raise(kErrInvalidKeySize);
  const uint8_t index_number =
      primary ? kPrimaryIndex : static_cast<uint8_t>(defined.secondary_names.size() + 1);
  // Every key field takes at least its value flag, so the size is never 0.
  const std::optional<uint16_t> key_size = ComputeKeySize(index_number, stored, table_fields);
  assert(key_size);
  if (*key_size > kKeyBufferSize) raise(kErrInvalidKeySize);
  stored.key_size = *key_size;
  return stored;
}

TIndexDescriptor CheckNewIndexDefinition(const TIndexFile& file,
                                         std::span<const TFieldDescriptor> table_fields,
                                         bool primary, const TIndexDescriptor& definition) {
  return CheckNewIndexDefinition(table_fields, TDefinedIndexes::Of(file.Header()), primary,
                                 definition, file.FileName());
}

// Operations.

void TIndexDefinitions::AddIndex(bool primary, const TIndexDescriptor& definition,
                                 const TRecordSource& records) {
  RequireExclusive();
  const TIndexDescriptor stored =
      CheckNewIndexDefinition(file_, host_.TableFields(), primary, definition);
  const uint8_t index_number =
      primary ? kPrimaryIndex : static_cast<uint8_t>(file_.SecondaryIndexCount() + 1);
  const std::optional<TKeyLayout> layout =
      TKeyLayout::Create(index_number, stored, host_.TableFields(), host_.LocaleId());
  assert(layout);
  // Every key is known to be free of duplicates before anything changes.
  const TIndexKeys keys = TIndexKeys::Collect(*layout, records, file_.FileName());
  std::optional<TIndexKeys> slot_keys;
  if (primary) {
    slot_keys = TIndexKeys::Collect(TKeyLayout::SysDeleted(), records, file_.FileName());
  }

  BeginChange();
  std::vector<TIndexDescriptor> descriptors = DefinedDescriptors();
  if (primary) {
    descriptors[kPrimaryIndex] = stored;
  } else {
    descriptors.push_back(stored);
  }
  file_.DefineIndexes(file_.HasNoPrimaryIndex() && !primary, descriptors);
  if (SysDeletedHoldsSparePages()) GatherPages(index_number, false);
  TIndexBuilder builder(file_, host_);
  builder.Build(keys);
  if (slot_keys) {
    GatherPages(kSysDeletedIndex, true);
    builder.Build(*slot_keys);
  }
  EndChange();
}

void TIndexDefinitions::DropIndex(std::string_view name) {
  RequireExclusive();
  const std::optional<uint8_t> index_number = FindIndex(name);
  if (index_number == kPrimaryIndex) {
    RaiseEngineError(kErrPrimaryIndexRequired, file_.FileName(), "", "", "");
  }
  if (!index_number || !IsSecondaryIndex(*index_number)) {
    RaiseEngineError(kErrInvalidIndexName, file_.FileName(), "", "", name);
  }

  BeginChange();
  GatherPages(*index_number, true);
  MoveFreeList(*index_number, ListForPagesOfDropped(*index_number));
  std::vector<TIndexDescriptor> descriptors = DefinedDescriptors();
  descriptors.erase(descriptors.begin() + *index_number);
  file_.DefineIndexes(file_.HasNoPrimaryIndex(), descriptors);
  EndChange();
}

void TIndexDefinitions::RebuildIndex(std::string_view name, const TRecordSource& records) {
  RequireExclusive();
  const std::optional<uint8_t> index_number = FindIndex(name);
  if (!index_number) RaiseEngineError(kErrInvalidIndexName, file_.FileName(), "", "", name);
  if (*index_number == kSysDeletedIndex && file_.HasNoPrimaryIndex()) {
    // Such a table keeps no "Sys Deleted" entries: there is no tree to
    // build, and its pages go to the first secondary index, or wait on its
    // own free list while there is none.
    BeginChange();
    if (file_.SecondaryIndexCount() > 0) {
      GatherPages(kFirstSecondaryIndex, false);
    } else {
      GatherPages(kSysDeletedIndex, true);
    }
    EndChange();
    return;
  }
  file_.SelectIndex(*index_number);
  const TIndexKeys keys = TIndexKeys::Collect(file_.CurrentKeys(), records, file_.FileName());

  BeginChange();
  GatherPages(*index_number, true);
  TIndexBuilder(file_, host_).Build(keys);
  EndChange();
}

std::optional<uint8_t> TIndexDefinitions::FindIndex(std::string_view name) const {
  return IndexNamed(file_.Header(), name);
}

void TIndexDefinitions::RequireExclusive() const {
  if (!file_.Exclusive()) RaiseEngineError(kErrExclusiveRequired, file_.FileName(), "", "", "");
}

void TIndexDefinitions::BeginChange() {
  // The cache is emptied at the end, so nothing may stay unwritten in it.
  file_.UnpinAll();
  file_.FlushPages();
  file_.WriteHeader(false);
}

void TIndexDefinitions::EndChange() {
  file_.FlushPages();
  // Page lists are kept per index number, and numbers may have moved.
  file_.DiscardPages();
  file_.WriteHeader(false);
}

std::vector<TIndexDescriptor> TIndexDefinitions::DefinedDescriptors() const {
  const TIndexFileHeader& header = file_.Header();
  std::vector<TIndexDescriptor> descriptors;
  if (header.NoPrimaryIndex()) {
    // Descriptor 0 is not in use; its bytes are kept as the file holds them.
    std::array<uint8_t, kPageSize> block;
    header.Encode(block);
    const std::optional<TIndexDescriptor> unused =
        TIndexDescriptor::Decode(std::span<const uint8_t, kPageSize>(block)
                                     .subspan<kDescriptorsOffset, kIndexDescriptorSize>());
    descriptors.push_back(unused.value_or(TIndexDescriptor{}));
  } else {
    descriptors.push_back(header.Descriptor(kPrimaryIndex));
  }
  for (uint8_t i = kFirstSecondaryIndex; i <= header.SecondaryIndexCount(); ++i) {
    descriptors.push_back(header.Descriptor(i));
  }
  return descriptors;
}

// Pages.

bool TIndexDefinitions::SysDeletedOwnsPages() const { return !file_.HasNoPrimaryIndex(); }

bool TIndexDefinitions::SysDeletedHoldsSparePages() const {
  const TIndexDescriptor& sys_deleted = file_.Header().Descriptor(kSysDeletedIndex);
  return !SysDeletedOwnsPages() && (sys_deleted.root_page != 0 || sys_deleted.free_list_head != 0);
}

uint8_t TIndexDefinitions::ListForPagesOfDropped(uint8_t dropped) const {
  if (SysDeletedOwnsPages() || file_.SecondaryIndexCount() < 2) return kSysDeletedIndex;
  // Index 2 becomes index 1 when index 1 goes.
  return dropped == kFirstSecondaryIndex ? kFirstSecondaryIndex + 1 : kFirstSecondaryIndex;
}

void TIndexDefinitions::GatherPages(uint8_t index_number, bool release_tree) {
  // The pages of a tree "Sys Deleted" should not have decode in its own
  // format only: they go onto its own free list first, from where any
  // index's list can take them.
  if (!SysDeletedOwnsPages() && index_number != kSysDeletedIndex &&
      file_.Header().Descriptor(kSysDeletedIndex).root_page != 0) {
    FreeUnownedPages(kSysDeletedIndex, true);
    // Their objects in the list of "Sys Deleted" are forgotten, so that
    // they are read again in the format of the list they go to.
    file_.DiscardPages();
  }
  FreeUnownedPages(index_number, release_tree);
}

void TIndexDefinitions::FreeUnownedPages(uint8_t index_number, bool release_tree) {
  const std::set<uint32_t> owned =
      PagesOwnedApartFrom(release_tree ? std::optional(index_number) : std::nullopt);
  file_.SelectIndex(index_number);
  // The header forgets the old tree, and the pages "Sys Deleted" holds when
  // it owns none, first: should the work stop half way, those pages belong
  // to nothing instead of to a broken tree or to two lists.
  StoreHeaderChange(file_, host_, [&](TIndexFileHeader& header) {
    if (release_tree) header.SetRootPage(index_number, 0);
    if (!SysDeletedOwnsPages()) {
      header.SetRootPage(kSysDeletedIndex, 0);
      header.SetFreeListHead(kSysDeletedIndex, 0);
    }
  });
  TPageRunWriter run_writer(file_);
  const uint32_t end_offset = file_.Header().EndOffset();
  for (uint32_t offset = kPageSize; offset < end_offset; offset += kPageSize) {
    if (owned.count(offset) != 0) continue;
    // A page is taken in this index's format, or as an empty page of any
    // format; one that is neither cannot be handled and stays.
    TPage probe;
    bool header_only = false;
    if (!file_.ReadPageBlock(offset, probe, false)) {
      if (!file_.ReadPageBlock(offset, probe, true)) continue;
      header_only = true;
    }
    FreePageAt(offset, header_only, run_writer);
  }
  file_.FlushPages();
}

void TIndexDefinitions::FreePageAt(uint32_t offset, bool header_only, TPageRunWriter& run_writer) {
  bool changed = false;
  TPage* page = file_.FetchPage(offset, header_only, changed);
  if (page == nullptr) RaiseEngineError(kErrIndexPageBuffersCorrupt, file_.FileName(), "", "", "");
  file_.FreePage(*page);
  file_.UnpinPage(page);
  run_writer.PageDone();
}

std::set<uint32_t> TIndexDefinitions::PagesOwnedApartFrom(std::optional<uint8_t> released_tree) {
  std::set<uint32_t> pages;
  for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
    if (!file_.Header().IndexInUse(i)) continue;
    if (i == kSysDeletedIndex && !SysDeletedOwnsPages()) continue;
    if (i != released_tree) CollectTree(i, pages);
    CollectFreeList(i, pages);
  }
  return pages;
}

void TIndexDefinitions::CollectTree(uint8_t index_number, std::set<uint32_t>& pages) {
  file_.SelectIndex(index_number);
  const uint32_t end_offset = file_.Header().EndOffset();
  std::vector<uint32_t> pending{file_.CurrentRoot()};
  while (!pending.empty()) {
    const uint32_t offset = pending.back();
    pending.pop_back();
    // Offsets outside the file, and pages met before (a damaged tree may
    // run in cycles or share pages), lead nowhere.
    if (offset < kPageSize || offset % kPageSize != 0 || offset >= end_offset ||
        !pages.insert(offset).second) {
      continue;
    }
    TPage page;
    if (!file_.ReadPageBlock(offset, page, false) || page.IsLeaf()) continue;
    for (uint16_t i = 1; i <= page.EntryCount(); ++i) pending.push_back(page.Pointer(i));
  }
}

void TIndexDefinitions::CollectFreeList(uint8_t index_number, std::set<uint32_t>& pages) {
  file_.SelectIndex(index_number);
  const uint32_t end_offset = file_.Header().EndOffset();
  uint32_t offset = file_.Header().Descriptor(index_number).free_list_head;
  // A list ends at an offset outside the file, at a page met before (a
  // damaged list may run in a cycle) and at a page that is not free.
  while (offset >= kPageSize && offset % kPageSize == 0 && offset < end_offset &&
         pages.count(offset) == 0) {
    TPage page;
    if (!file_.ReadPageBlock(offset, page, true)) return;
    pages.insert(offset);
    offset = page.RightSibling();
  }
}

void TIndexDefinitions::MoveFreeList(uint8_t from, uint8_t to) {
  std::set<uint32_t> listed;
  CollectFreeList(from, listed);
  // The pages' objects in the lists of both indexes are forgotten, so that
  // each page is read again in the format of the list it goes to.
  file_.FlushPages();
  file_.DiscardPages();
  file_.SelectIndex(to);
  TPageRunWriter run_writer(file_);
  for (const uint32_t offset : listed) {
    FreePageAt(offset, true, run_writer);
  }
  file_.FlushPages();
}

}  // namespace torvik
