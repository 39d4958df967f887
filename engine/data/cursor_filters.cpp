/*
 * Carries a cursor's filter calls to the filter list and the bitmaps of its index file. Adding
 * checks the limit, attaches the filter and turns a failure code into an engine error; no record
 * is tested until activation. The calls that change the view run inside the cursor's bracket in a
 * fixed order: the filter list first, then the bitmaps, then the current record, which is looked
 * up in the finished view.
 */
#include "engine/data/cursor_filters.h"

#include <string_view>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/data/data_file.h"

namespace torvik {

namespace {

// Filters read the fields the data file stores.
TFieldDescriptorLookup StoredFields(const TDataFile& cursor) {
  // The lookup refers to the cursor and does not copy it, so it must not be called after the
  // cursor is gone.
  return [&cursor](std::string_view name) {
    return cursor.GetFieldDescByName(TFieldList::Stored, name);
  };
}

// A next record number of 21 gives 20 slots.
uint32_t SlotCount(const TDataFile& cursor) { return cursor.Header().next_record_number - 1; }

}  // namespace

TFilter* TCursorFilters::AddFilter(std::span<const uint8_t> expr_blob) {
  CheckRoom();
  return Added(cursor_.IndexFile().Filters().AttachFilter(expr_blob, StoredFields(cursor_)));
}

TFilter* TCursorFilters::AddFilter(std::unique_ptr<FilterNode> tree) {
  CheckRoom();
  return Added(cursor_.IndexFile().Filters().AttachFilter(std::move(tree), StoredFields(cursor_)));
}

TFilter* TCursorFilters::AddFilter(FilterNode* tree) {
  CheckRoom();
  return Added(cursor_.IndexFile().Filters().AttachFilter(tree, StoredFields(cursor_)));
}

TFilter* TCursorFilters::AddFilter(TFilterCallback callback) {
  CheckRoom();
  return Added(cursor_.IndexFile().Filters().AttachFilter(std::move(callback)));
}

void TCursorFilters::DropFilter(TFilter* filter) {
  cursor_.Bracketed([&] {
    // A refused handle raises here, before the bitmaps or the position are touched.
    RaiseOnFailure(cursor_.IndexFile().Filters().DetachFilter(filter));
    cursor_.IndexFile().Bitmaps().CombineBitmaps();
    cursor_.RefindCurrent();
  });
}

void TCursorFilters::ActivateFilter(TFilter* filter) {
  cursor_.Bracketed([&] {
    TIndexFile& index_file = cursor_.IndexFile();
    RaiseOnFailure(index_file.Filters().EnableFilter(filter));
    if (filter != nullptr) {
      // One filter needs only its own bitmap built; null stands for every filter and rebuilds them
      // all.
      index_file.Bitmaps().BuildFilterBitmap(*filter, SlotCount(cursor_));
    } else {
      index_file.Bitmaps().RebuildBitmaps(SlotCount(cursor_));
    }
    index_file.Bitmaps().CombineBitmaps();
    cursor_.RefindCurrent();
  });
}

void TCursorFilters::DeactivateFilter(TFilter* filter) {
  cursor_.Bracketed([&] {
    RaiseOnFailure(cursor_.IndexFile().Filters().DisableFilter(filter));
    cursor_.IndexFile().Bitmaps().CombineBitmaps();
    cursor_.RefindCurrent();
  });
}

void TCursorFilters::RecreateOn(TDataFile& clone) const {
  TCursorFilters target(clone);
  const TFilterList& filters = cursor_.IndexFile().Filters();
  for (size_t i = 0; i < filters.FilterCount(); ++i) {
    TFilter* filter = filters.GetFilter(i);
    if (filter == nullptr) continue;
    // The argument's type picks the overload: the copied tree arrives as a unique_ptr and is owned
    // by the new filter, the raw pointer stays shared.
    TFilter* made = filter->IsCallbackFilter() ? target.AddFilter(filter->Callback())
                    : filter->OwnsTree()       ? target.AddFilter(CopyExprTree(filter->Tree()))
                                               : target.AddFilter(filter->Tree());
    if (filter->Active()) target.ActivateFilter(made);
  }
}

TFilter* TCursorFilters::Added(const TAttachedFilter& attached) const {
  RaiseOnFailure(attached.code);
  return attached.filter;
}

void TCursorFilters::RaiseOnFailure(uint16_t code) const {
  if (code != 0) RaiseEngineError(code, cursor_.FileName(), "", "", "");
}

void TCursorFilters::CheckRoom() const {
  // Tested before attaching: with 127 filters one more fits, with 128 the call raises and the list
  // is unchanged.
  if (cursor_.IndexFile().Filters().FilterCount() >= kMaxCursorFilters) {
    RaiseOnFailure(kErrTooManyFilters);
  }
}

}  // namespace torvik
