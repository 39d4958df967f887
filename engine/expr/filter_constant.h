// The constant a filter condition compares a field with, converted to the
// field's type and encoded as the ExprBlob's literal area stores it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/expr/filter_field_source.h"
#include "platform/rtl/variant.h"

namespace torvik {

struct TExprConstant {
  uint8_t data_type = 0;  // engine field type code
  std::vector<uint8_t> bytes;
};

// A string constant: at most 255 characters of the text, then a zero byte.
TExprConstant StringConstant(std::string_view text);
// A 16-bit boolean constant.
TExprConstant BooleanConstant(uint16_t value);

// The value converted to the type of the field it is compared with. A text
// value is read with the text conversions under the process-wide format
// settings of the moment; any other value (the true and false words, values
// passed by Locate) goes through the variant conversions. Conversion failures
// raise EConvertError; a small integer or word out of range raises "Constant
// out of range" and a field type filters cannot compare "Field '%s' cannot be
// used in a filter expression", both through the data set.
TExprConstant ConvertFilterConstant(const TFilterFieldSource& data_set, const TFilterField& field,
                                    const platform::Variant& value);

}  // namespace torvik
