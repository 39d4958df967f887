// How an expression filter's condition tree is answered: which conditions an
// index answers by its key ranges, and which need the records read.
//
// A node classified 0 is answered entirely through indexes, 1 partly (an AND
// with one operand of each kind), 2 record by record. Only comparisons of a
// field that is the first key field of some index with a constant of the
// field's own type qualify, and never in a table without a primary index.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/expr/filter_node.h"
#include "engine/index/index_file.h"

namespace torvik {

// Classification values of FilterNode::classification.
constexpr uint8_t kByIndex = 0;
constexpr uint8_t kPartlyByIndex = 1;
constexpr uint8_t kByRecord = 2;

// The index whose first key field is the field, looking at index 0, then 1
// to 30: the first that accepts any case (any_case), has the wanted
// case-insensitive flag, or whose first field is not a string field. An
// index whose first field alone is descending is passed over: its stored
// bytes of that field are turned around, and a condition's bounds are built
// on plain encodings; so is one whose keys do not fit the 1036-byte key
// buffers. Nothing in a table without a primary index. The caller
// makes the index current (TIndexFile::TTemporaryIndex).
std::optional<uint8_t> SelectIndexForField(const TIndexFile& file, int16_t field_number,
                                           bool case_insensitive, bool any_case);

// For a condition an index can answer (a null test of a field; a comparison
// of a field with a constant of its type; a compare node with its case
// option), the index that answers it; nothing for every other node.
//
// Some comparisons are left to the records although an index exists, since
// key bounds would answer them differently from the evaluator: ordering
// comparisons of booleans (always false there), a string constant longer
// than the field holds (the key would cut it), and a compare node with an
// empty constant.
std::optional<uint8_t> IndexForCondition(const TIndexFile& file, const FilterNode& node);

// Classifies every node of the tree bottom-up, without recursion (a tree
// from a blob may be thousands of levels deep). The operands of an AND are
// exchanged when the left one is classified worse than the right one, so
// that the better-answered operand narrows the records first.
void ClassifyTree(const TIndexFile& file, FilterNode& root);

}  // namespace torvik
