// A filter text (the data sets' filter language) tested against record
// images of a table, with the engine's parser and evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/data/data_file.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/filter_node.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

// A filter text that is not a filter over the table's fields.
class FilterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecordFilter {
 public:
  // The text is in the table's code page, like the field names and string
  // values it compares; dates, times and numbers in it are written as CSV
  // cells write them ('2024-02-29', '13:05:00', '2024-02-29 13:05:00',
  // 1.5). Raises FilterError for a text that is no filter over the fields,
  // platform::EConvertError for a constant that does not convert to its
  // field's type.
  RecordFilter(const torvik::TFieldDescriptors& fields, uint16_t language_id, uint16_t sort_id,
               std::string_view text);
  RecordFilter(RecordFilter&&) noexcept = default;
  ~RecordFilter();

  bool Matches(std::span<const uint8_t> record);

 private:
  std::unique_ptr<torvik::FilterNode> tree_;
  // Made once: the filter is asked of every record of a table.
  std::unique_ptr<torvik::TExprEvaluator> evaluator_;
};

// The filter text (UTF-8) over the open table's fields, in the table's code
// page; ToolError when the code page lacks one of its characters.
RecordFilter TableFilter(const torvik::TDataFile& table, const TextEncoding& table_text,
                         const std::string& text);

}  // namespace tools
