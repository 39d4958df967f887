// The index definitions of one index file and the operations that change
// them: adding an index over the existing records, dropping a secondary
// index, and rebuilding an index from the records.
//
// These operations renumber indexes and move pages between free lists, so
// they need the file to themselves: it must be open exclusively (10253
// otherwise). Each starts by writing every unpinned dirty page and ends with
// the header written and the page cache emptied, so that the cursor's
// current page, if any, is dropped.
//
// Pages never leak. A rebuild first releases every page of the index's old
// tree onto its own free list, together with any page that belongs to no
// index at all, and builds the new tree from that list. A dropped index's
// tree and free list go to the free list of "Sys Deleted", the one index
// every file has; it takes one entry per record slot and so grows with the
// table, reusing them.
//
// A table without a primary index keeps no "Sys Deleted" entries, so there
// "Sys Deleted" owns no page: a dropped index's pages go to another
// secondary index, and only while none is left do they wait on the free
// list of "Sys Deleted", which the next index added takes over. Whatever
// its root or free list names otherwise (files written before this rule)
// is gathered with the pages that belong to no index.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/index_builder.h"
#include "engine/index/index_descriptor.h"
#include "engine/index/index_file.h"
#include "engine/index/index_host.h"

namespace torvik {

// The indexes a table has, as a new index is checked against them: whether
// it has a primary index, and the names of its secondary indexes.
struct TDefinedIndexes {
  bool has_primary = false;
  std::string primary_name;  // may be empty
  std::vector<std::string> secondary_names;

  static TDefinedIndexes Of(const TIndexFileHeader& header);
};

// The descriptor a new index is stored with, after the checks a definition
// must pass (table fields as TIndexHost::TableFields gives them):
// - 9993: a primary index when the table has one;
// - 9487: a secondary index beyond the 30th, no key field or more than 16;
// - 10010: a secondary index without a name;
// - 10022: a name longer than 30 characters;
// - 10027: a name an index in use already carries, letters compared without
//   regard to case; a secondary index may not be called "Sys Deleted" or
//   "Primary" either (the names the system index and index 0 answer to);
// - 10023: a key field number that is not one of the table's fields;
// - 12292: a key field the index cannot order: an eftBlob field (its record
//   holds a reference into the BLOB file that changes whenever the value is
//   written again, not the value) or a calculated field (not in the record);
// - 10026: a key of more than 1036 bytes (the navigation's key buffers), or a
//   compression mode other than 0 to 3.
// The key size is computed from the fields; whatever the definition says
// about it, its root and its free list is ignored. The name is trimmed of
// blanks. Messages name the given file and, for index 0, "Primary".
TIndexDescriptor CheckNewIndexDefinition(std::span<const TFieldDescriptor> table_fields,
                                         const TDefinedIndexes& defined, bool primary,
                                         const TIndexDescriptor& definition,
                                         std::string_view file_name);
// The same checks against the indexes the file has.
TIndexDescriptor CheckNewIndexDefinition(const TIndexFile& file,
                                         std::span<const TFieldDescriptor> table_fields,
                                         bool primary, const TIndexDescriptor& definition);

class TIndexDefinitions {
 public:
  // The host is the cursor the file belongs to; it gives the table's fields.
  TIndexDefinitions(TIndexFile& file, const TIndexHost& host) : file_(file), host_(host) {}

  // Defines the index (the primary index of a table that has none, else the
  // next secondary index) and builds its tree from the records. Adding the
  // primary index also rebuilds "Sys Deleted", which a table without a
  // primary index does not keep. Errors of CheckNewIndexDefinition, or 9729
  // for records with equal keys, leave the file unchanged.
  void AddIndex(bool primary, const TIndexDescriptor& definition, const TRecordSource& records);
  // Removes a secondary index; the indexes after it move down one number.
  // 10055 for the primary index ("Primary" or its own name), 10022 for a
  // name no secondary index carries.
  void DropIndex(std::string_view name);
  // Builds the tree of an index in use again from the records: the primary
  // index ("Primary" or its own name), a secondary index or "Sys Deleted"
  // (which, in a table without a primary index, gives its pages away and
  // keeps no tree). 10022 for an unknown name; 9729 for records with equal
  // keys, the file unchanged. Pages of the old tree that cannot be read
  // (damaged beyond decoding) are left where they are.
  void RebuildIndex(std::string_view name, const TRecordSource& records);

 private:
  // The index named, any index in use; nothing when none carries the name.
  std::optional<uint8_t> FindIndex(std::string_view name) const;
  void RequireExclusive() const;
  void BeginChange();
  void EndChange();
  // Descriptors 0 to N as DefineIndexes takes them.
  std::vector<TIndexDescriptor> DefinedDescriptors() const;

  // "Sys Deleted" owns its pages only in a table with a primary index.
  bool SysDeletedOwnsPages() const;
  // It names pages although it owns none.
  bool SysDeletedHoldsSparePages() const;
  // The free list that takes the pages of the dropped secondary index.
  uint8_t ListForPagesOfDropped(uint8_t dropped) const;

  // Puts every page no index owns on the index's own free list, and with
  // them the pages of its tree when it is released (its root becomes 0).
  void GatherPages(uint8_t index_number, bool release_tree);
  // The same in one pass, for pages that decode in the index's format or
  // hold no entries.
  void FreeUnownedPages(uint8_t index_number, bool release_tree);
  // Puts the page into the current index's free list, written in the run.
  void FreePageAt(uint32_t offset, bool header_only, TPageRunWriter& run_writer);
  // Every page of the trees and free lists of the indexes in use that own
  // pages, except the tree of the index given, if any (its free list counts).
  std::set<uint32_t> PagesOwnedApartFrom(std::optional<uint8_t> released_tree);
  void CollectTree(uint8_t index_number, std::set<uint32_t>& pages);
  void CollectFreeList(uint8_t index_number, std::set<uint32_t>& pages);
  // Moves every page of one index's free list onto another's.
  void MoveFreeList(uint8_t from, uint8_t to);

  TIndexFile& file_;
  const TIndexHost& host_;
};

}  // namespace torvik
