// The comparison rules of the evaluator: how two values of given data types
// and null states relate under an operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/expr/filter_node.h"

namespace torvik {

// The table's locale, which selects the collation of string comparisons
// (language id 0 compares bytes).
struct TExprLocale {
  uint16_t language_id = 0;
  uint16_t sort_id = 0;
};

class TConstantTextOrder;

// Whether `left op right` holds for a two-operand comparison (opEQ to opLE).
// Only opEQ and opNE look at null flags; the ordering operators compare the
// values as fetched. Pairs of types that do not compare give false for every
// operator, opNE included.
//
// A text order, when given, answers how two strings order; its constant is
// the right value's text (the evaluator makes one for a comparison with a
// constant).
bool CompareValues(int32_t op, const TExprValue& left, const TExprValue& right, TExprLocale locale,
                   TConstantTextOrder* text_order = nullptr);

// Whether a compare node (opEQ or opNE of a string field with a string
// constant) holds: the strings compared over partial_length characters (0 =
// whole strings), case-insensitively when asked. A text order, when given,
// is one over this constant, partial length and letter case.
bool CompareWithOptions(int32_t op, const TExprValue& field, const TExprValue& constant,
                        size_t partial_length, bool case_insensitive, TExprLocale locale,
                        TConstantTextOrder* text_order = nullptr);

// Whether the node compares its two operands: a two-operand node with opEQ
// to opLE, or a compare node.
bool IsComparison(const FilterNode& node);
// Whether it is such a comparison whose right operand is a string constant
// that has a value.
bool ComparesWithStringConstant(const FilterNode& node);

// A comparison of a string field with a string constant that has a value,
// made for one field and evaluated on many record images: a two-operand
// comparison (opEQ to opLE) or a compare node, the field on the left. The
// field's bytes are compared where they lie in the record, without being
// read into a value first. It answers as CompareValues or
// CompareWithOptions answer for the field read by FetchField and the
// constant, and raises where that read raises.
class TStringFieldComparison {
 public:
  // Whether the node is such a comparison of the field (the descriptor of
  // its left operand), whose data size is the one its type gives.
  static bool Applies(const FilterNode& node, const TFieldDescriptor& field);

  // A text order, when given, is one over the node's constant, partial
  // length and letter case.
  TStringFieldComparison(const FilterNode& node, const TFieldDescriptor& field, TExprLocale locale,
                         std::unique_ptr<TConstantTextOrder> text_order);
  ~TStringFieldComparison();
  TStringFieldComparison(const TStringFieldComparison&) = delete;
  TStringFieldComparison& operator=(const TStringFieldComparison&) = delete;

  bool Holds(std::span<const uint8_t> record) const;

 private:
  const TFieldDescriptor& field_;
  // The end of the field's value in the record: a shorter image does not
  // hold the field.
  size_t value_end_;
  int32_t op_;
  // A compare node holds for opEQ and opNE only.
  bool compare_node_;
  size_t partial_length_;
  bool case_insensitive_;
  std::string_view constant_;
  TExprLocale locale_;
  std::unique_ptr<TConstantTextOrder> text_order_;
};

}  // namespace torvik
