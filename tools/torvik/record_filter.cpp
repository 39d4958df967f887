#include "tools/torvik/record_filter.h"

#include <string>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/locale_settings.h"
#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/filter_field_source.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "tools/torvik/table_access.h"

namespace tools {
namespace {

using torvik::TFieldDescriptor;

const TFieldDescriptor* FindField(const torvik::TFieldDescriptors& fields, std::string_view name) {
  for (const TFieldDescriptor& field : fields) {
    if (platform::AnsiCompareText(field.name, name) == 0) return &field;
  }
  return nullptr;
}

// The table's stored fields as the filter parser sees a data set's fields.
class TableFieldSource : public torvik::TFilterFieldSource {
 public:
  explicit TableFieldSource(const torvik::TFieldDescriptors& fields) : fields_(fields) {}

  torvik::TFilterField FieldByName(std::string_view name) const override {
    const TFieldDescriptor* field = FindField(fields_, name);
    if (field == nullptr) DatabaseError("Field '" + std::string(name) + "' not found");
    return {field->name, field->field_number, torvik::TFilterFieldKind::Data,
            torvik::FilterFieldTypeOf(*field), field->data_decimals};
  }

 protected:
  void RaiseDatabaseError(const std::string& message) const override { throw FilterError(message); }

 private:
  const torvik::TFieldDescriptors& fields_;
};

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

RecordFilter::RecordFilter(const torvik::TFieldDescriptors& fields, uint16_t language_id,
                           uint16_t sort_id, std::string_view text) {
  const TableFieldSource source(fields);
  {
    // The parser turns the constants into values of their fields.
    const ToolFormatsGuard formats;
    const torvik::TExprParser parser(source, 0, text);
    tree_ = torvik::DecodeExprBlob(parser.ExprBlob());
  }
  if (!tree_) throw FilterError("the filter cannot be evaluated");
  torvik::BindFilterFields(*tree_, [&fields](std::string_view name) {
    const TFieldDescriptor* field = FindField(fields, name);
    if (field == nullptr) throw FilterError("Field '" + std::string(name) + "' not found");
    return *field;
  });
  // The fields outlive the filter; a moved filter keeps its evaluator.
  const torvik::TFetchField fetch = [&fields](const torvik::FilterNode& node,
                                              std::span<const uint8_t> image,
                                              torvik::TExprValue& value) {
    torvik::FetchField(fields.at(static_cast<size_t>(node.field_number) - 1), image, value);
  };
  evaluator_ = std::make_unique<torvik::TExprEvaluator>(
      *tree_, fetch, torvik::TExprLocale{language_id, sort_id}, fields);
}

RecordFilter::~RecordFilter() = default;

bool RecordFilter::Matches(std::span<const uint8_t> record) {
  return evaluator_->Evaluate(record).IsTrue();
}

RecordFilter TableFilter(const torvik::TDataFile& table, const TextEncoding& table_text,
                         const std::string& text) {
  return RecordFilter(table.FieldList(), table.Header().language_id, table.Header().sort_id,
                      InTableText(table_text, text, "the filter"));
}

}  // namespace tools
