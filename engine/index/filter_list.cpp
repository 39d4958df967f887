/*
 * Manages the filters of an index file by editing the list that its record bitmaps own. The
 * AttachFilter overloads reject missing input, build a TFilter and pass it to Append, which stores
 * it and returns its address as the handle. Detaching, enabling and disabling accept that address,
 * or null for the whole list. Each of these changes ends by recomputing the bitmap mode, but
 * building and combining bitmaps is left to the caller.
 */
#include "engine/index/filter_list.h"

#include <algorithm>
#include <utility>

#include "engine/base/engine_alloc.h"
#include "engine/base/engine_error.h"
#include "engine/index/index_file.h"

namespace torvik {

TAttachedFilter TFilterList::AttachFilter(std::span<const uint8_t> expr_blob,
                                          const TFieldDescriptorLookup& lookup) {
  return AttachFilter(DecodeExprBlob(expr_blob), lookup);
}

TAttachedFilter TFilterList::AttachFilter(std::unique_ptr<FilterNode> tree,
                                          const TFieldDescriptorLookup& lookup) {
  if (tree == nullptr) return {nullptr, kErrInvalidFilterExpression};
  // The filter is complete before Append runs, so an exception from the lookup leaves the list as
  // it was.
  return Append(EngineNew<TFilter>(file_, std::move(tree), lookup));
}

TAttachedFilter TFilterList::AttachFilter(FilterNode* tree, const TFieldDescriptorLookup& lookup) {
  if (tree == nullptr) return {nullptr, kErrInvalidFilterExpression};
  return Append(EngineNew<TFilter>(file_, *tree, lookup));
}

TAttachedFilter TFilterList::AttachFilter(TFilterCallback callback) {
  if (!callback) return {nullptr, kErrInvalidFilterExpression};
  return Append(EngineNew<TFilter>(file_, std::move(callback)));
}

TAttachedFilter TFilterList::Append(std::unique_ptr<TFilter> filter) {
  // Taken before the move, which leaves the unique_ptr empty.
  TFilter* attached = filter.get();
  file_.Bitmaps().Filters().push_back(std::move(filter));
  file_.Bitmaps().UpdateBitmapMode();
  return {attached, 0};
}

uint16_t TFilterList::DetachFilter(const TRecordFilter* filter) {
  std::vector<std::unique_ptr<TRecordFilter>>& filters = file_.Bitmaps().Filters();
  uint16_t code = 0;
  if (filter == nullptr) {
    // Destroys the filters, so every handle given out earlier dangles.
    filters.clear();
  } else {
    // Only addresses are compared; an unknown handle is never dereferenced.
    const auto it =
        std::find_if(filters.begin(), filters.end(),
                     [&](const std::unique_ptr<TRecordFilter>& f) { return f.get() == filter; });
    if (it == filters.end()) {
      code = kErrInvalidFilterHandle;
    } else {
      // Later filters move down one position: the one GetFilter(2) returned is now at 1.
      filters.erase(it);
    }
  }
  file_.Bitmaps().UpdateBitmapMode();
  return code;
}

uint16_t TFilterList::EnableFilter(TRecordFilter* filter) { return SetActive(filter, true); }

uint16_t TFilterList::DisableFilter(TRecordFilter* filter) { return SetActive(filter, false); }

uint16_t TFilterList::SetActive(TRecordFilter* filter, bool active) {
  uint16_t code = 0;
  if (filter == nullptr) {
    // Membership is checked before the flag is touched, so a handle from another index file stays
    // unchanged.
    for (const std::unique_ptr<TRecordFilter>& f : file_.Bitmaps().Filters()) f->SetActive(active);
  } else if (Contains(filter)) {
    filter->SetActive(active);
  } else {
    code = kErrInvalidFilterHandle;
  }
  file_.Bitmaps().UpdateBitmapMode();
  return code;
}

bool TFilterList::Contains(const TRecordFilter* filter) const {
  const std::vector<std::unique_ptr<TRecordFilter>>& filters = file_.Bitmaps().Filters();
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::unique_ptr<TRecordFilter>& f) { return f.get() == filter; });
}

size_t TFilterList::FilterCount() const { return file_.Bitmaps().Filters().size(); }

TFilter* TFilterList::GetFilter(size_t position) const {
  const std::vector<std::unique_ptr<TRecordFilter>>& filters = file_.Bitmaps().Filters();
  if (position >= filters.size()) return nullptr;
  // The list holds the base type, and the cast gives null for an entry that is not a TFilter.
  return dynamic_cast<TFilter*>(filters[position].get());
}

}  // namespace torvik
