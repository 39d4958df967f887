// A filter text (the data sets' filter language) over a table's fields, made
// the cursor's own filter: the cursor's walks reach only the records it
// accepts, and a condition that an index answers reads no other record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/data/data_file.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/expr/filter_field_source.h"
#include "engine/expr/filter_node.h"
#include "engine/index/filter.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

// A filter text that is not a filter over the table's fields.
using FilterError = torvik::EFilterTextError;

// The condition tree of a filter text over the fields. The text is in the
// table's code page, like the field names and string values it compares;
// dates, times and numbers in it are written as CSV cells write them
// ('2024-02-29', '13:05:00', '2024-02-29 13:05:00', 1.5). Raises
// FilterError for a text that is no filter over the fields,
// platform::EConvertError for a constant that does not convert to its
// field's type.
std::unique_ptr<torvik::FilterNode> ParseFilterText(const torvik::TFieldDescriptors& fields,
                                                    std::string_view text);

// The filter text (UTF-8) over the open table's fields, in the table's code
// page; ToolError when the code page lacks one of its characters.
std::unique_ptr<torvik::FilterNode> TableFilterTree(const torvik::TDataFile& table,
                                                    const TextEncoding& table_text,
                                                    const std::string& text);

// A condition tree that is the table's active filter until it is dropped or
// the object ends.
class RecordFilter {
 public:
  // Makes the index with the number (or torvik::kNaturalOrder) the table's
  // order, then the tree its active filter. The order comes first because a
  // change of order builds the filter's view again, which reads every record
  // once more when no index answers the filter.
  RecordFilter(torvik::TDataFile& table, uint8_t order, std::unique_ptr<torvik::FilterNode> tree);

  // Takes the filter off the table: its walks reach every record again.
  void Drop() { added_.Drop(); }

 private:
  // A filter added to the table, dropped when it ends unless Drop() did.
  class AddedFilter {
   public:
    AddedFilter(torvik::TDataFile& table, std::unique_ptr<torvik::FilterNode> tree);
    ~AddedFilter();
    AddedFilter(const AddedFilter&) = delete;
    AddedFilter& operator=(const AddedFilter&) = delete;

    torvik::TFilter* Get() const { return filter_; }
    void Drop();

   private:
    torvik::TDataFile& table_;
    torvik::TFilter* filter_;
  };

  AddedFilter added_;
};

}  // namespace tools
