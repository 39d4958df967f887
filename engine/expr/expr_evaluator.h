// Evaluates a filter's condition tree against one record image.
#pragma once

#include <functional>
#include <span>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/expr_comparison.h"
#include "engine/expr/filter_node.h"

namespace torvik {

// Reads the field a field node names from a record image into the value:
// the engine filter supplies it over its data file's field read.
using TFetchField = std::function<void(const FilterNode& field, std::span<const uint8_t> record,
                                       TExprValue& value)>;

// The data file's field read for the evaluator: the value zero-filled to the
// field's data size, then the field's stored bytes, its null flag, and the
// field's type as the value's data type. A field that does not lie inside
// the image raises 8962.
void FetchField(const TFieldDescriptor& field, std::span<const uint8_t> record, TExprValue& value,
                const TOpenBlobValues* open_blobs = nullptr);

// The result of the tree for the record: its 16-bit value is the boolean the
// filter reads (TExprValue::IsTrue). No rule raises: mismatched types give
// false; only the field read can fail.
//
// Two-operand nodes evaluate their right operand first, and AND and OR skip
// the left operand when the right one decides: the term written last in the
// filter text is evaluated first.
TExprValue EvaluateExpr(const FilterNode& node, std::span<const uint8_t> record,
                        const TFetchField& fetch_field, TExprLocale locale);

}  // namespace torvik
