// The filters of one index file (one cursor), in the order they were
// attached: making, freeing, enabling and disabling them.
//
// The filters themselves live in the record bitmaps' list, which builds and
// combines their bitmaps. Every change of the list or of a filter's active
// flag recomputes the bitmap mode: on while some filter is active (or in
// natural order). After enabling a filter the cursor builds its bitmap
// (TRecordBitmaps::BuildFilterBitmap) and combines the view; after disabling
// or detaching one it combines the view; each time it then finds its current
// record again.
//
// The operations report their outcome as an engine code (0 = done), which
// the cursor raises with its own file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/filter_node.h"
#include "engine/index/filter.h"

namespace torvik {

class TIndexFile;
class TRecordFilter;

// A filter attached, or none with the code that says why not.
struct TAttachedFilter {
  TFilter* filter = nullptr;
  uint16_t code = 0;
};

class TFilterList {
 public:
  explicit TFilterList(TIndexFile& file) : file_(file) {}
  TFilterList(const TFilterList&) = delete;
  TFilterList& operator=(const TFilterList&) = delete;

  // Each makes an inactive filter at the end of the list. 10051 for a blob
  // that is not a valid ExprBlob, a missing tree or an empty callback. The
  // lookup finds the table's field of a name and raises when there is none.
  TAttachedFilter AttachFilter(std::span<const uint8_t> expr_blob,
                               const TFieldDescriptorLookup& lookup);
  // The filter frees the tree.
  TAttachedFilter AttachFilter(std::unique_ptr<FilterNode> tree,
                               const TFieldDescriptorLookup& lookup);
  // The tree stays the caller's and must outlive the filter.
  TAttachedFilter AttachFilter(FilterNode* tree, const TFieldDescriptorLookup& lookup);
  TAttachedFilter AttachFilter(TFilterCallback callback);

  // Null stands for every filter. 10050 for a filter that is not in the
  // list; the bitmap mode is recomputed all the same.
  uint16_t DetachFilter(const TRecordFilter* filter);
  uint16_t EnableFilter(TRecordFilter* filter);
  uint16_t DisableFilter(TRecordFilter* filter);

  size_t FilterCount() const;
  // The filter at the position (0-based) as attached here; null for a
  // position beyond the list or a filter put in the bitmaps' list by other
  // means.
  TFilter* GetFilter(size_t position) const;

 private:
  TAttachedFilter Append(std::unique_ptr<TFilter> filter);
  // Whether the filter is one of the list.
  bool Contains(const TRecordFilter* filter) const;
  uint16_t SetActive(TRecordFilter* filter, bool active);

  TIndexFile& file_;
};

}  // namespace torvik
