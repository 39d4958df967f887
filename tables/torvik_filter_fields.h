// The filter-text parser's view of a data set's fields: names are found the
// data set's way (its field objects), and errors are the data set's
// database errors, named after it.
#pragma once

#include <string>
#include <string_view>

#include "engine/expr/filter_field_source.h"
#include "platform/db/data_set.h"

namespace tables {

class TDataSetFilterFields final : public torvik::TFilterFieldSource {
 public:
  explicit TDataSetFilterFields(const platform::db::TDataSet& data_set) : data_set_(data_set) {}

  torvik::TFilterField FieldByName(std::string_view name) const override;

 protected:
  void RaiseDatabaseError(const std::string& message) const override;

 private:
  const platform::db::TDataSet& data_set_;
};

// What a filter tells apart of a data-set field type.
torvik::TFilterFieldType FilterFieldTypeOf(platform::db::TFieldType type);

}  // namespace tables
