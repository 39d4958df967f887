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

// Whether `left op right` holds for a two-operand comparison (opEQ to opLE).
// Only opEQ and opNE look at null flags; the ordering operators compare the
// values as fetched. Pairs of types that do not compare give false for every
// operator, opNE included.
bool CompareValues(int32_t op, const TExprValue& left, const TExprValue& right, TExprLocale locale);

// Whether a compare node (opEQ or opNE of a string field with a string
// constant) holds: the strings compared over partial_length characters (0 =
// whole strings), case-insensitively when asked.
bool CompareWithOptions(int32_t op, const TExprValue& field, const TExprValue& constant,
                        size_t partial_length, bool case_insensitive, TExprLocale locale);

}  // namespace torvik
