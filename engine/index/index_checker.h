// Checks the structure of one index file as it stands on disk: every tree,
// every free list and the space between them.
//
// The file must be flushed first (pages and header), since the pages are read
// straight from the file. Problems are returned as texts, one per problem;
// an empty list means the file is sound. Nothing is thrown for a damaged
// file and nothing in it is changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/index/index_file.h"

namespace torvik {

class TIndexChecker {
 public:
  explicit TIndexChecker(TIndexFile& file) : file_(file) {}

  // The current index and the navigation's place stay as they are, so a
  // check may run in the middle of a walk.
  std::vector<std::string> Check();

 private:
  // What the walk learned of one subtree.
  struct TSubtree {
    bool sound = false;
    uint32_t entries = 0;
    std::vector<uint8_t> first_key;
  };

  void CheckIndex(uint8_t index_number);
  // "Sys Deleted" of a table without a primary index, which keeps no
  // entries: no tree, and a free list only while no secondary index exists.
  void CheckUnkeptSysDeleted(const TIndexDescriptor& descriptor);
  TSubtree CheckSubtree(uint32_t offset, size_t depth);
  void CheckLeafEntries(const TPage& page, size_t depth);
  void CheckLevelChains();
  void CheckFreeList(uint8_t index_number);
  void CheckSpace();
  // Records that the page belongs to where; false (with a problem) when it
  // is already somewhere else or is not a page offset of the file.
  bool Claim(uint32_t offset, const std::string& where);
  void Problem(const std::string& text);
  // Problems of single entries: the first few of a page one by one, the
  // rest as one count, so that a page of garbage gives a short report.
  void EntryProblem(const std::string& page_name, uint16_t entry, const std::string& what,
                    size_t& count);
  void MoreEntryProblems(const std::string& page_name, size_t count);

  TIndexFile& file_;
  std::vector<std::string> problems_;
  // Owner of every page seen: which tree or free list.
  std::map<uint32_t, std::string> owners_;

  // State of the index being checked.
  std::string index_name_;
  // Pages of each level, left to right, as the tree's pointers reach them.
  std::vector<std::vector<uint32_t>> levels_;
  // Sibling links of each page reached.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> links_;
  // The last leaf key seen, in tree order.
  std::vector<uint8_t> previous_key_;
  // Depth of the first leaf reached; every leaf must lie there.
  std::optional<size_t> leaf_depth_;
};

}  // namespace torvik
