#include "tools/torvik/record_filter.h"

#include <string>
#include <utility>

#include "engine/base/locale_settings.h"
#include "engine/data/cursor_filters.h"
#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_parser.h"
#include "platform/rtl/format_settings.h"
#include "tools/torvik/table_access.h"

namespace tools {
namespace {

// Installs the tool's one form of dates and numbers while a filter's
// constants are read: ISO 8601 dates ("2024-02-29"), 24-hour times with a
// point before the milliseconds, and a point before decimals, whatever the
// process's or the table's locale.
class ToolFormatsGuard {
 public:
  ToolFormatsGuard() : saved_(torvik::SaveFormatSettings()) {
    platform::FormatSettings settings;
    settings.decimal_separator = '.';
    settings.thousand_separator = ',';
    settings.date_separator = '-';
    settings.short_date_format = "yyyy-MM-dd";
    settings.time_separator = ':';
    settings.short_time_format = "hh:nn";
    settings.long_time_format = "hh:nn:ss";
    torvik::InstallFormatSettings(std::move(settings));
  }
  ~ToolFormatsGuard() { torvik::InstallFormatSettings(std::move(saved_)); }
  ToolFormatsGuard(const ToolFormatsGuard&) = delete;
  ToolFormatsGuard& operator=(const ToolFormatsGuard&) = delete;

 private:
  platform::FormatSettings saved_;
};

}  // namespace

std::unique_ptr<torvik::FilterNode> ParseFilterText(const torvik::TFieldDescriptors& fields,
                                                    std::string_view text) {
  const torvik::TTableFieldSource source(fields);
  std::unique_ptr<torvik::FilterNode> tree;
  {
    // The parser turns the constants into values of their fields.
    const ToolFormatsGuard formats;
    const torvik::TExprParser parser(source, 0, text);
    tree = torvik::DecodeExprBlob(parser.ExprBlob());
  }
  if (!tree) throw FilterError("the filter cannot be evaluated");
  return tree;
}

std::unique_ptr<torvik::FilterNode> TableFilterTree(const torvik::TDataFile& table,
                                                    const TextEncoding& table_text,
                                                    const std::string& text) {
  return ParseFilterText(table.FieldList(), InTableText(table_text, text, "the filter"));
}

RecordFilter::AddedFilter::AddedFilter(torvik::TDataFile& table,
                                       std::unique_ptr<torvik::FilterNode> tree)
    : table_(table), filter_(torvik::TCursorFilters(table).AddFilter(std::move(tree))) {}

RecordFilter::AddedFilter::~AddedFilter() {
  try {
    Drop();
  } catch (...) {
    // A failure to combine the view again is the table's to report when it
    // is read again or closed.
  }
}

void RecordFilter::AddedFilter::Drop() {
  if (filter_ == nullptr) return;
  torvik::TFilter* const filter = filter_;
  filter_ = nullptr;
  torvik::TCursorFilters(table_).DropFilter(filter);
}

// A filter added but not active has no view yet. One whose activation fails
// is dropped with its member.
RecordFilter::RecordFilter(torvik::TDataFile& table, uint8_t order,
                           std::unique_ptr<torvik::FilterNode> tree)
    : added_(table, std::move(tree)) {
  table.SelectIndex(order);
  torvik::TCursorFilters(table).ActivateFilter(added_.Get());
}

}  // namespace tools
