/*
 * Walks the trees and free lists of an index file and gathers a text for each inconsistency met.
 * Check runs CheckIndex for each index in use and then CheckSpace, which has to come last because
 * it reports the pages that nothing before it entered in owners_. Within one index, CheckSubtree
 * descends from the root and fills levels_ and links_, which CheckLevelChains compares afterwards.
 * owners_ spans the whole check, so a page shared by two indexes is noticed, while the other walk
 * state is reset for each index.
 */
#include "engine/index/index_checker.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"

namespace torvik {

namespace {

// Bounds the recursion of CheckSubtree: depths 0 to 63 are walked, and a page at depth 64 is
// reported instead of read. Claim already stops cycles, so this catches long chains of distinct
// pages.
constexpr size_t kMaxCheckedDepth = 64;
constexpr size_t kMaxEntryProblemsPerPage = 8;

std::string PageName(uint32_t offset) { return "page " + std::to_string(offset); }

}  // namespace

std::vector<std::string> TIndexChecker::Check() {
  problems_.clear();
  owners_.clear();
  try {
    for (uint8_t i = 0; i < kIndexDescriptorCount; ++i) {
      if (file_.Header().IndexInUse(i)) CheckIndex(i);
    }
    CheckSpace();
  } catch (const ETorvikEngineError& error) {
    // Problems found before the error are still returned. CheckSpace is skipped then, as owners_
    // is incomplete and would make pages not yet reached look ownerless.
    Problem(std::string("reading the file failed: ") + error.what());
  }
  return problems_;
}

void TIndexChecker::Problem(const std::string& text) { problems_.push_back(text); }

void TIndexChecker::EntryProblem(const std::string& page_name, uint16_t entry,
                                 const std::string& what, size_t& count) {
  // The count goes on past the limit, because MoreEntryProblems needs the total: 11 problems on a
  // page give 8 texts and then "3 more entry problems".
  if (++count <= kMaxEntryProblemsPerPage) {
    Problem(page_name + " entry " + std::to_string(entry) + ": " + what);
  }
}

void TIndexChecker::MoreEntryProblems(const std::string& page_name, size_t count) {
  if (count > kMaxEntryProblemsPerPage) {
    Problem(page_name + ": " + std::to_string(count - kMaxEntryProblemsPerPage) +
            " more entry problems");
  }
}

bool TIndexChecker::Claim(uint32_t offset, const std::string& where) {
  if (offset < kPageSize || offset % kPageSize != 0 || offset >= file_.Header().EndOffset()) {
    Problem(where + ": " + PageName(offset) + " lies outside the pages of the file");
    return false;
  }
  // emplace leaves an existing entry alone, so the first owner is kept and named. A cycle within
  // one tree or list also ends here, with the same place named twice.
  const auto [it, inserted] = owners_.emplace(offset, where);
  if (!inserted) {
    Problem(PageName(offset) + " is both in " + it->second + " and in " + where);
    return false;
  }
  return true;
}

void TIndexChecker::CheckIndex(uint8_t index_number) {
  // The cursor keeps its place: checking may run in the middle of a walk.
  const TIndexFile::TTemporaryIndex checked(file_, index_number);
  index_name_ = "index " + std::to_string(index_number);
  levels_.clear();
  links_.clear();
  previous_key_.clear();
  leaf_depth_.reset();
  const TIndexDescriptor& descriptor = file_.Header().Descriptor(index_number);
  if (index_number == kSysDeletedIndex && file_.HasNoPrimaryIndex()) {
    CheckUnkeptSysDeleted(descriptor);
    return;
  }
  if (descriptor.root_page != 0) {
    CheckSubtree(descriptor.root_page, 0);
    CheckLevelChains();
  }
  CheckFreeList(index_number);
}

void TIndexChecker::CheckUnkeptSysDeleted(const TIndexDescriptor& descriptor) {
  // The tree's pages are claimed by nothing: the walk of the space names
  // each as belonging to no tree.
  if (descriptor.root_page != 0) {
    Problem(index_name_ + " has a tree at " + PageName(descriptor.root_page) +
            ", which a table without a primary index does not keep");
  }
  // Its free list is where pages wait only while no secondary index could
  // take them.
  if (descriptor.free_list_head != 0 && file_.SecondaryIndexCount() > 0) {
    Problem(index_name_ + " has a free list, whose pages a table without a primary index never " +
            "takes while it has secondary indexes");
  }
  // The list is walked even if it was just reported, so that its pages have an owner and
  // CheckSpace does not name them again.
  CheckFreeList(kSysDeletedIndex);
}

// Visits the page before its children and the children from left to right, which gives levels_ and
// previous_key_ their order. The result stays unsound if the page is too deep, cannot be claimed
// or decoded, or is empty; the parent then skips its comparisons with it. Sound means only that
// first_key and entries can be compared, not that the subtree is free of problems.
TIndexChecker::TSubtree TIndexChecker::CheckSubtree(uint32_t offset, size_t depth) {
  TSubtree result;
  const std::string where = index_name_ + " tree";
  if (depth == kMaxCheckedDepth) {
    Problem(where + " is deeper than " + std::to_string(kMaxCheckedDepth) + " levels");
    return result;
  }
  if (!Claim(offset, where)) return result;
  TPage page;
  if (!file_.ReadPageBlock(offset, page, false)) {
    Problem(where + ": " + PageName(offset) + " cannot be decoded");
    return result;
  }
  const std::string name = where + ": " + PageName(offset);
  if (levels_.size() <= depth) levels_.resize(depth + 1);
  levels_[depth].push_back(offset);
  links_[offset] = {page.LeftSibling(), page.RightSibling()};
  // The root type is required at depth 0 and refused below it, whether or not the page is a leaf,
  // so a tree of a single page passes as a root that is also a leaf.
  if (page.IsRoot() != (depth == 0)) {
    Problem(name + " has type " + std::to_string(static_cast<int>(page.Type())) +
            (depth == 0 ? ", which is not a root type" : ", a root type below the root"));
  }
  // Returning here keeps Key(1) below from being asked of a page without entries. The page is
  // already in levels_, so its sibling links are still checked.
  if (page.EntryCount() == 0) {
    Problem(name + " holds no entries");
    return result;
  }
  result.first_key.assign(page.Key(1), page.Key(1) + page.Format().key_size);
  if (page.IsLeaf()) {
    CheckLeafEntries(page, depth);
    result.entries = page.EntryCount();
    result.sound = true;
    return result;
  }
  size_t entry_problems = 0;
  for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
    const TSubtree child = CheckSubtree(page.Pointer(i), depth + 1);
    if (!child.sound) continue;
    // The bytes must match exactly; keys that merely compare as equal under the index's ordering
    // do not pass.
    if (std::memcmp(page.Key(i), child.first_key.data(), child.first_key.size()) != 0) {
      EntryProblem(name, i, "key differs from the first key of its child", entry_problems);
    }
    // Counts add up from the leaves: above two leaves of 40 and 35 entries, the counts must be 40
    // and 35, and this page returns 75 for its own parent to compare.
    if (page.SubtreeCount(i) != child.entries) {
      EntryProblem(name, i,
                   "subtree count " + std::to_string(page.SubtreeCount(i)) + ", but " +
                       std::to_string(child.entries) + " leaf entries below",
                   entry_problems);
    }
    result.entries += child.entries;
  }
  MoreEntryProblems(name, entry_problems);
  result.sound = true;
  return result;
}

void TIndexChecker::CheckLeafEntries(const TPage& page, size_t depth) {
  const std::string name = index_name_ + " tree: " + PageName(page.Offset());
  if (!leaf_depth_) {
    leaf_depth_ = depth;
  } else if (depth != *leaf_depth_) {
    Problem(name + " is a leaf at depth " + std::to_string(depth) + ", other leaves at " +
            std::to_string(*leaf_depth_));
  }
  const TKeyLayout& keys = file_.CurrentKeys();
  // Keys are unique in every index; a non-unique secondary index may only
  // hold equal keys when its suffix does not tell them apart.
  const bool strict = !keys.HasRecordIdSuffix();
  const uint16_t key_size = page.Format().key_size;
  size_t entry_problems = 0;
  for (uint16_t i = 1; i <= page.EntryCount(); ++i) {
    const uint8_t* key = page.Key(i);
    if (page.Pointer(i) == 0) EntryProblem(name, i, "record number 0", entry_problems);
    // previous_key_ carries over from the leaf before, so the order is also checked across page
    // borders. It is empty only before the first key of the index.
    if (!previous_key_.empty()) {
      const int order = keys.CompareKeys(previous_key_.data(), key);
      if (order > 0 || (strict && order == 0)) {
        EntryProblem(name, i, "key out of order", entry_problems);
      }
    }
    // Taken over even after a problem, so one misplaced key is not reported again for its
    // successors: of 5, 9, 7, 8 only 7 is out of order.
    previous_key_.assign(key, key + key_size);
  }
  MoreEntryProblems(name, entry_problems);
}

void TIndexChecker::CheckLevelChains() {
  for (size_t depth = 0; depth < levels_.size(); ++depth) {
    const std::vector<uint32_t>& level = levels_[depth];
    for (size_t j = 0; j < level.size(); ++j) {
      // Both containers were filled together in CheckSubtree, so the lookup finds an entry. For a
      // level of pages p, q, r, page q must link to p and r, while p has 0 on its left and r has 0
      // on its right.
      const auto [left, right] = links_[level[j]];
      const uint32_t expected_left = j == 0 ? 0 : level[j - 1];
      const uint32_t expected_right = j + 1 == level.size() ? 0 : level[j + 1];
      const std::string name =
          index_name_ + " level " + std::to_string(depth) + ": " + PageName(level[j]);
      if (left != expected_left) {
        Problem(name + " links left to " + std::to_string(left) + " instead of " +
                std::to_string(expected_left));
      }
      if (right != expected_right) {
        Problem(name + " links right to " + std::to_string(right) + " instead of " +
                std::to_string(expected_right));
      }
    }
  }
}

void TIndexChecker::CheckFreeList(uint8_t index_number) {
  const std::string where = "the free list of " + index_name_;
  uint32_t offset = file_.Header().Descriptor(index_number).free_list_head;
  // Free pages are chained through their right sibling link, and 0 ends the list. Claiming before
  // reading ends a list that runs in a circle or into a tree.
  while (offset != 0 && Claim(offset, where)) {
    TPage page;
    if (!file_.ReadPageBlock(offset, page, true)) {
      Problem(where + ": " + PageName(offset) + " holds entries or cannot be read");
      return;
    }
    offset = page.RightSibling();
  }
}

void TIndexChecker::CheckSpace() {
  const uint32_t end_offset = file_.Header().EndOffset();
  const int64_t size = file_.GetSize();
  // Only the pages the file holds are walked: a damaged end offset far
  // beyond the file is one problem, not one per page it claims.
  const int64_t last = std::min<int64_t>(end_offset, size);
  // A partial page at the end is not walked. The 64-bit offset keeps the sum from wrapping when
  // the end offset is near the 32-bit limit.
  for (int64_t offset = kPageSize; offset + kPageSize <= last; offset += kPageSize) {
    if (owners_.count(static_cast<uint32_t>(offset)) == 0) {
      Problem(PageName(static_cast<uint32_t>(offset)) + " belongs to no tree and no free list");
    }
  }
  if (size != end_offset) {
    Problem("the end offset is " + std::to_string(end_offset) + " but the file holds " +
            std::to_string(size) + " bytes");
  }
}

}  // namespace torvik
