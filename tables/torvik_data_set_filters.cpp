// TTorvikDataSet: Filter and OnFilterRecord as the cursor's filters, and the
// search for the next record that passes them.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/data/cursor_filters.h"
#include "engine/expr/expr_parser.h"
#include "tables/torvik_data_set.h"
#include "tables/torvik_fill_batch.h"
#include "tables/torvik_filter_fields.h"

namespace tables {

using namespace platform::db;

// Points the filter state at the given record, so field reads made in the handler reach it through
// GetActiveRecBuf. The earlier target is kept for the destructor to put back.
TTorvikDataSet::TFilterState::TFilterState(TTorvikDataSet& data_set, uint8_t* record)
    : data_set_(data_set), saved_record_(data_set.filter_target_) {
  data_set_.filter_target_ = record;
  saved_state_ = data_set_.SetTempState(dsFilter);
}

TTorvikDataSet::TFilterState::~TFilterState() {
  data_set_.RestoreState(saved_state_);
  data_set_.filter_target_ = saved_record_;
}

// Gives null for an empty text, meaning no filter. The parser runs before the cursor is touched,
// so a text that fails to parse adds nothing. The new filter still has to be activated.
torvik::TFilter* TTorvikDataSet::MakeExpressionFilter(std::string_view text,
                                                      TFilterOptions options) {
  if (text.empty()) return nullptr;
  const TDataSetFilterFields fields(*this);
  const torvik::TExprParser parser(fields, static_cast<uint8_t>(options), text);
  return torvik::TCursorFilters(RequireCursor()).AddFilter(parser.ExprBlob());
}

// The callback holds a pointer to this data set, so the filter must not be called after the data
// set is gone.
torvik::TFilter* TTorvikDataSet::MakeCallbackFilter() {
  if (!OnFilterRecord()) return nullptr;
  return torvik::TCursorFilters(RequireCursor())
      .AddFilter(
          [this](std::span<const uint8_t> record, uint32_t) { return FilterRecord(record); });
}

bool TTorvikDataSet::FilterRecord(std::span<const uint8_t> record) {
  // The bytes behind the image are cleared as well, so a calculated field reads as null in the
  // handler, not as a leftover of an earlier record.
  std::fill(filter_record_.begin(), filter_record_.end(), uint8_t{0});
  std::copy_n(record.begin(), std::min(record.size(), filter_record_.size()),
              filter_record_.begin());
  // A handler that leaves the flag alone accepts the record.
  bool accept = true;
  const TFilterState filtering(*this, filter_record_.data());
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // The record keeps the verdict the handler had given when it failed.
    InternalHandleException();
  }
  return accept;
}

// Activates a filter that was made earlier, and makes it anew once if that fails. The reference
// lets the caller's member follow the replacement.
void TTorvikDataSet::ActivateOrRemake(torvik::TFilter*& filter, bool expression) {
  if (filter == nullptr) return;
  torvik::TCursorFilters filters(RequireCursor());
  try {
    filters.ActivateFilter(filter);
    return;
  } catch (const std::exception&) {
    // Made again from the current text or handler, and this time the
    // failure passes on.
  }
  torvik::TFilter* old = filter;
  // Cleared before the drop, so that a failure in dropping or remaking leaves null in the member
  // and not a pointer to a dropped filter.
  filter = nullptr;
  filters.DropFilter(old);
  filter = expression ? MakeExpressionFilter(Filter(), FilterOptions()) : MakeCallbackFilter();
  if (filter != nullptr) filters.ActivateFilter(filter);
}

void TTorvikDataSet::ActivateFilters() {
  ActivateOrRemake(expression_filter_, true);
  ActivateOrRemake(callback_filter_, false);
}

// The filters stay with the cursor, switched off, so that ActivateFilters can use them again.
void TTorvikDataSet::DeactivateFilters() {
  torvik::TCursorFilters filters(RequireCursor());
  if (callback_filter_ != nullptr) filters.DeactivateFilter(callback_filter_);
  if (expression_filter_ != nullptr) filters.DeactivateFilter(expression_filter_);
}

// Takes ready-made filters: callers build the new one first, so a failure there leaves the old one
// in force. A null made just removes the old filter. While Filtered is off, the new one waits
// unactivated.
void TTorvikDataSet::ReplaceFilter(torvik::TFilter*& filter, torvik::TFilter* made) {
  torvik::TCursorFilters filters(RequireCursor());
  torvik::TFilter* old = filter;
  filter = made;
  if (Filtered()) {
    CursorPosChanged();
    ReleaseSideCursor();
    // Old out before new in, so the two do not apply together.
    if (old != nullptr) filters.DropFilter(old);
    if (made != nullptr) filters.ActivateFilter(made);
  } else if (old != nullptr) {
    filters.DropFilter(old);
  }
}

// The base class gets the text last, because the comparison needs the old one and a parse failure
// must leave it as it was.
void TTorvikDataSet::SetFilterText(std::string_view text) {
  if (Active()) {
    CheckBrowseMode();
    if (text != Filter())
      ReplaceFilter(expression_filter_, MakeExpressionFilter(text, FilterOptions()));
  }
  TDataSet::SetFilterText(text);
  if (Active() && Filtered()) First();
}

void TTorvikDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active()) {
    CheckBrowseMode();
    if (options != FilterOptions()) {
      ReplaceFilter(expression_filter_, MakeExpressionFilter(Filter(), options));
    }
  }
  TDataSet::SetFilterOptions(options);
  if (Active() && Filtered()) First();
}

void TTorvikDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    TDataSet::SetFiltered(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    ReleaseSideCursor();
    if (filtered) {
      ActivateFilters();
    } else {
      DeactivateFilters();
    }
    // The flag changes after the cursor has, so if activation throws, Filtered() keeps its old
    // value.
    TDataSet::SetFiltered(filtered);
  }
  First();
}

void TTorvikDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Stored first, unlike the filter text, because MakeCallbackFilter reads the handler from the
  // data set. A null handler makes no filter, and ReplaceFilter then drops the old one.
  TDataSet::SetOnFilterRecord(std::move(handler));
  ReplaceFilter(callback_filter_, MakeCallbackFilter());
  if (Filtered()) First();
}

bool TTorvikDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // Declared up front because the search moves the cursor off the active record. After a failed
  // search the next one thus starts from the active record again, not from where the cursor ran
  // out.
  CursorPosChanged();
  torvik::TDataFile& cursor = RequireCursor();
  // While Filtered is off the filters still choose the record found; they
  // are switched off again whatever the search gives.
  class TFiltersForSearch {
   public:
    explicit TFiltersForSearch(TTorvikDataSet& data_set)
        : data_set_(data_set), failures_(std::uncaught_exceptions()) {
      if (!data_set_.Filtered()) data_set_.ActivateFilters();
    }
    TFiltersForSearch(const TFiltersForSearch&) = delete;
    TFiltersForSearch& operator=(const TFiltersForSearch&) = delete;
    // Declared noexcept(false) so that a failure to switch the filters off can reach the caller; a
    // destructor that throws without it ends the program.
    ~TFiltersForSearch() noexcept(false) {
      if (data_set_.Filtered()) return;
      if (std::uncaught_exceptions() == failures_) {
        data_set_.DeactivateFilters();
        return;
      }
      // The search failed: its failure is the one to report.
      try {
        data_set_.DeactivateFilters();
      } catch (const std::exception&) {
      }
    }

   private:
    TTorvikDataSet& data_set_;
    const int failures_;
  };
  // The search and the rows read around the record found, with their
  // lookups: one read bracket per table.
  TFillBatch batch(*this, cursor);
  int code = 0;
  {
    // The block ends before Resync, so with Filtered off the rows around the found record are read
    // without the filters.
    const TFiltersForSearch filters(*this);
    if (go_forward) {
      if (restart) cursor.First();
      code = cursor.ReadNext({});
    } else {
      // Last leaves the cursor behind the last record, so ReadPrior can still return that record.
      if (restart) cursor.Last();
      code = cursor.ReadPrior({});
    }
  }
  if (code != 0) return false;
  Resync(rmExact | rmCenter);
  // Ended before DoAfterScroll, so the handler does not run inside the read bracket.
  batch.End();
  SetFound(true);
  DoAfterScroll();
  return Found();
}

}  // namespace tables
