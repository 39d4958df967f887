// The filter operations of a cursor: the index file's filters, given the
// cursor's fields, raised with the cursor's file name, and followed by the
// re-finding of its current record.
//
// A cursor has at most 128 filters. Activating a filter builds its bitmap
// and the view, deactivating or dropping one combines the view again; each
// then finds the cursor's current record again (or the nearest one in view).
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "engine/expr/filter_node.h"
#include "engine/index/filter.h"
#include "engine/index/filter_list.h"

namespace torvik {

class TDataFile;

constexpr size_t kMaxCursorFilters = 128;

class TCursorFilters {
 public:
  explicit TCursorFilters(TDataFile& cursor) : cursor_(cursor) {}

  // Each adds an inactive filter after the cursor's others; 9482 when it
  // has 128 already, 10051 for a blob that is not a valid ExprBlob, an
  // empty tree or an empty callback, 9985 for a field the table does not
  // store.
  TFilter* AddFilter(std::span<const uint8_t> expr_blob);
  // The filter frees the tree.
  TFilter* AddFilter(std::unique_ptr<FilterNode> tree);
  // The tree stays the caller's and must outlive the filter.
  TFilter* AddFilter(FilterNode* tree);
  TFilter* AddFilter(TFilterCallback callback);

  // Null stands for every filter; 10050 for a filter of another cursor.
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);

  // Makes each of this cursor's filters again on the clone (a cursor on
  // the same table), in order, and activates those active here. A tree the
  // filter owns is copied; a tree it shares stays shared.
  void RecreateOn(TDataFile& clone) const;

 private:
  TFilter* Added(const TAttachedFilter& attached) const;
  void RaiseOnFailure(uint16_t code) const;
  void CheckRoom() const;

  TDataFile& cursor_;
};

}  // namespace torvik
