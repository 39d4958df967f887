// The table the filter targets parse against and the records they evaluate
// on: the expression tests' standard table, and records with every field
// null, with ordinary values, and with every field set to arbitrary bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/expr/expr_test_support.h"
#include "engine/expr/filter_node.h"

namespace torvik::fuzzing {

const testing::TTestTable& FilterTable();

// Options byte of a filter input: the parser options it carries.
constexpr uint8_t kFilterOptionMask = foCaseInsensitive | foNoPartialCompare;

// Evaluates the bound tree on each record, without a locale and with the
// Russian one. Evaluation raises nothing for a tree the decoder accepted;
// anything it raises escapes as a finding.
void EvaluateOnRecords(const FilterNode& tree);

}  // namespace torvik::fuzzing
