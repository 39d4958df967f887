// The comparison rules of the evaluator: how two values of given data types
// and null states relate under an operator.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace torvik
