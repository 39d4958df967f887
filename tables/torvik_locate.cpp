/*
 * Finds one record by key values, for Locate to move to or for Lookup to read from. Run chooses
 * the way first, since AssignKey collects the scan's values only when a scan will follow.
 * AssignKey writes the key into the search record and sets the counts by which FindWith or Scan
 * compares. The record found then replaces the key in that same buffer, where Lookup computes its
 * fields without touching the current row.
 */
#include "tables/torvik_locate.h"

#include <algorithm>
#include <cstdint>

#include "engine/base/engine_error.h"
#include "engine/data/cursor_filters.h"
#include "engine/expr/filter_expr.h"
#include "platform/db/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tables/torvik_data_set.h"
#include "tables/torvik_filter_fields.h"

namespace tables {

using namespace platform::db;
using platform::Variant;

namespace {

// The filter of a scan, dropped when the scan ends, also when it fails.
class TScanFilter {
 public:
  TScanFilter(torvik::TCursorFilters& filters, torvik::TFilter* filter)
      : filters_(filters), filter_(filter) {}
  // Destructors are noexcept by default: without noexcept(false), an error from dropping the
  // filter after a good scan would end the program instead of reaching the caller.
  ~TScanFilter() noexcept(false) {
    // The scan's own failure is the one to report.
    if (std::uncaught_exceptions() > failures_) {
      try {
        filters_.DropFilter(filter_);
      } catch (const std::exception&) {
      }
      return;
    }
    filters_.DropFilter(filter_);
  }
  TScanFilter(const TScanFilter&) = delete;
  TScanFilter& operator=(const TScanFilter&) = delete;

  torvik::TFilter* Get() const { return filter_; }

 private:
  torvik::TCursorFilters& filters_;
  torvik::TFilter* filter_;
  // Counted at the start, because a scan may itself run while another exception unwinds: a count
  // of 1 both here and at the end means that this scan did not fail.
  const int failures_ = std::uncaught_exceptions();
};

}  // namespace

TTorvikLocate::TTorvikLocate(TTorvikDataSet& data_set, std::string_view key_fields,
                             const Variant& key_values, TLocateOptions options)
    : data_set_(data_set),
      key_fields_(key_fields),
      key_values_(key_values),
      case_insensitive_((options & loCaseInsensitive) != 0),
      partial_key_((options & loPartialKey) != 0) {}

bool TTorvikLocate::Run(bool move) {
  data_set_.CheckBrowseMode();
  // Comes before the first movement, so that it holds also for a search that finds nothing or
  // raises.
  data_set_.CursorPosChanged();
  search_record_ = data_set_.TempBuffer();
  data_set_.GetFieldList(key_fields_, fields_);
  // No key fields name no record.
  if (fields_.empty()) return false;
  torvik::TDataFile& own = data_set_.RequireCursor();
  torvik::TDataFile* cursor = nullptr;
  if (ActiveIndexFits()) {
    way_ = TLocateWay::OwnCursor;
    cursor = &own;
  } else if ((cursor = data_set_.AcquireSideCursor(key_fields_, case_insensitive_)) != nullptr) {
    way_ = TLocateWay::SideCursor;
  } else {
    way_ = TLocateWay::FilteredScan;
  }
  const std::vector<Variant> assigned = AssignKey();
  if (way_ == TLocateWay::FilteredScan) return Scan(assigned);
  // The clone has its own caches: it must notice what others wrote.
  if (way_ == TLocateWay::SideCursor) cursor->Refresh();
  const bool found = FindWith(*cursor);
  if (found && move && way_ == TLocateWay::SideCursor) {
    // The record was found by the side cursor, but the data set goes on reading from its own,
    // which has to be brought to the same place.
    if (const int code = own.SyncCursor(*cursor); code != 0) torvik::RaiseEngineCode(code);
  }
  return found;
}

bool TTorvikLocate::ActiveIndexFits() const {
  if (data_set_.IndexCaseInsensitive() != case_insensitive_) return false;
  // An index with more fields than the key still fits: one on kodul, dom and korp serves
  // "kodul;dom". The test also keeps the loop below within the index's fields.
  if (fields_.size() > static_cast<size_t>(data_set_.IndexFieldCount())) return false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->FieldNo() != data_set_.IndexFieldNo(static_cast<int>(i))) return false;
  }
  return true;
}

std::vector<Variant> TTorvikLocate::AssignKey() {
  // While this lives, the fields work on the search record, so assigning the key leaves the
  // current row alone.
  const TTorvikDataSet::TFilterState filtering(data_set_, search_record_);
  data_set_.RequireCursor().InitRecord(data_set_.RecordOf(search_record_));
  for (size_t i = 0; i < fields_.size(); ++i) {
    // A single field takes the value as it is, without looking for an array. With several fields,
    // one value too few raises at the first field left without one, and surplus values are not
    // read.
    if (fields_.size() == 1) {
      fields_[i]->SetValue(key_values_);
      continue;
    }
    const std::vector<Variant>& values = key_values_.Elements();
    if (i >= values.size()) {
      throw platform::EListError(
          platform::Format("List index out of bounds (%d)", static_cast<int>(i)));
    }
    fields_[i]->SetValue(values[i]);
  }
  TField& last = *fields_.back();
  const bool prefix_last = partial_key_ && last.DataType() == ftString;
  // Measured after the assignment, so a text cut to its field counts as cut: "20000139" in a field
  // of seven characters gives 7.
  partial_length_ = prefix_last ? static_cast<uint16_t>(last.AsString().size()) : 0;
  // Partial "kodul;dom" with "10001" and "1" gives one whole field and a prefix of 1. The cap
  // keeps 256 fields from wrapping round to 0.
  field_count_ = static_cast<uint8_t>(
      std::min<size_t>(prefix_last ? fields_.size() - 1 : fields_.size(), UINT8_MAX));
  // Every text begins with the empty text: the last field then asks for
  // nothing, in every way of searching.
  compared_fields_ = prefix_last && partial_length_ == 0 ? fields_.size() - 1 : fields_.size();
  // The scan compares the fields with the key as the fields took it.
  std::vector<Variant> assigned;
  if (way_ == TLocateWay::FilteredScan) {
    // Read back from the fields, so that the scan gets the cut and converted values an index
    // search would use.
    for (const TField* field : fields_) assigned.push_back(field->Value());
  }
  return assigned;
}

bool TTorvikLocate::FindWith(torvik::TDataFile& cursor) {
  const std::span<uint8_t> record = data_set_.RecordOf(search_record_);
  // Happens only for a partial key whose single field got an empty text.
  if (compared_fields_ == 0) return ReadFirst(cursor);
  return cursor.FindKey(false, record, record, partial_length_, partial_length_ > 0, field_count_);
}

bool TTorvikLocate::ReadFirst(torvik::TDataFile& cursor) {
  cursor.First();
  // An empty table gives a code other than 0 here, and so counts as not found.
  return cursor.ReadNext(data_set_.RecordOf(search_record_)) == 0;
}

bool TTorvikLocate::Scan(const std::vector<Variant>& values) {
  torvik::TDataFile& own = data_set_.RequireCursor();
  if (compared_fields_ == 0) return ReadFirst(own);
  own.First();
  const TDataSetFilterFields filter_fields(data_set_);
  torvik::TFilterExpr expr(
      filter_fields, static_cast<uint8_t>((case_insensitive_ ? torvik::foCaseInsensitive : 0) |
                                          torvik::foNoPartialCompare));
  torvik::TExprNode* condition = nullptr;
  torvik::TExprNode* last = nullptr;
  for (size_t i = 0; i < compared_fields_; ++i) {
    last = expr.NewFieldEquals(fields_[i]->FieldName(), torvik::opEQ, values[i]);
    // Three fields nest to the left, as (a AND b) AND c.
    condition = condition == nullptr
                    ? last
                    : expr.NewExprNode(torvik::enOperator, torvik::opAND, condition, last);
  }
  // When the last text is empty, the chain ends at the field before it, which must match whole:
  // "kodul;dom" with an empty dom may not turn kodul into a prefix.
  if (partial_key_ && compared_fields_ == fields_.size()) last->partial = true;
  torvik::TCursorFilters filters(own);
  // Declared after the filters object and so destroyed before it, which the drop relies on. The
  // filter is also dropped when activating it or reading raises.
  const TScanFilter filter(filters, filters.AddFilter(expr.BuildExprBlob(condition)));
  filters.ActivateFilter(filter.Get());
  // One read is enough, as the active filter makes the cursor pass over records that do not match.
  return own.ReadNext(data_set_.RecordOf(search_record_)) == 0;
}

// --- The data set's searches ----------------------------------------------------------

bool TTorvikDataSet::Locate(std::string_view key_fields, const Variant& key_values,
                            TLocateOptions options) {
  // Runs before the outcome is known, so a search that finds nothing has called it too;
  // DoAfterScroll follows only a hit.
  DoBeforeScroll();
  TTorvikLocate search(*this, key_fields, key_values, options);
  if (!search.Run(true)) return false;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TTorvikDataSet::Lookup(std::string_view key_fields, const Variant& key_values,
                               std::string_view result_fields) {
  TTorvikLocate search(*this, key_fields, key_values, 0);
  if (!search.Run(false)) return Variant::Null();
  const TTempState calculating(*this, dsCalcFields);
  // Calculated and lookup fields are not part of what the cursor read, so they are filled in
  // before the result fields are fetched.
  CalculateFields(search.SearchRecord());
  return GetFieldValues(result_fields);
}

}  // namespace tables
