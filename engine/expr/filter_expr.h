// The builder of filter conditions: parse-tree nodes made by the filter-text
// parser (or directly by Locate and Lookup), checked against the data set's
// fields and written as an ExprBlob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_blob_format.h"
#include "engine/expr/expr_blob_writer.h"
#include "engine/expr/filter_constant.h"
#include "engine/expr/filter_field_source.h"
#include "platform/rtl/variant.h"

namespace torvik {

// Filter options (the data set's FilterOptions).
enum TFilterOption : uint8_t {
  foCaseInsensitive = 1,
  foNoPartialCompare = 2,
};

enum TExprNodeKind : uint8_t {
  enField = 0,
  enConst = 1,
  enOperator = 2,
};

// One node of a parse tree. Nodes belong to the TFilterExpr that made them.
struct TExprNode {
  TExprNodeKind kind = enOperator;
  // Compare the string constant as a prefix of its full length (set only by
  // Locate and Lookup, on the comparison node).
  bool partial = false;
  TExprOperator op = opNone;  // opNone for fields and constants
  // Field: its name as text. Constant: the literal text, the integer 1 or 0
  // (the true and false words) or null.
  platform::Variant value;
  TExprNode* left = nullptr;  // NOT has only a left operand
  TExprNode* right = nullptr;
};

class TFilterExpr {
 public:
  // An empty builder over the data set's fields with the options (a
  // combination of TFilterOption).
  TFilterExpr(const TFilterFieldSource& data_set, uint8_t options);
  TFilterExpr(const TFilterExpr&) = delete;
  TFilterExpr& operator=(const TFilterExpr&) = delete;

  TExprNode* NewExprNode(TExprNodeKind kind, TExprOperator op, TExprNode* left, TExprNode* right,
                         platform::Variant value = {});
  // The comparison op of the named field (left) with a constant holding the
  // value (right).
  TExprNode* NewFieldEquals(std::string_view field_name, TExprOperator op,
                            const platform::Variant& value);

  // Checks the tree against the data set's fields, converts its constants
  // and writes the ExprBlob, which stays owned by the builder. Raises the data
  // set's database error for a tree that does not make a filter, and
  // EConvertError for a constant that does not convert.
  std::span<const uint8_t> BuildExprBlob(const TExprNode* root);

 private:
  size_t WriteCondition(const TExprNode& node);
  size_t WriteComparison(const TExprNode& node);
  size_t WriteCompareNode(TExprOperator op, bool case_insensitive, size_t partial_length,
                          const TFilterField& field, std::string_view text);
  size_t WriteField(const TFilterField& field);
  size_t WriteConstant(const TExprConstant& constant);
  // The data set's field the node names, which must be usable in a filter.
  TFilterField FilterableField(const TExprNode& node) const;
  const TExprNode& Operand(const TExprNode* operand) const;

  const TFilterFieldSource& data_set_;
  uint8_t options_;
  std::vector<std::unique_ptr<TExprNode>> nodes_;
  TExprBlobWriter writer_;
  std::vector<uint8_t> blob_;
};

}  // namespace torvik
