// Reads a data set's filter text and builds its ExprBlob.
//
//   Expression = AndTerm { "OR" AndTerm }
//   AndTerm    = NotTerm { "AND" NotTerm }
//   NotTerm    = "NOT" Comparison | Comparison
//   Comparison = Primary [ relation Primary ]
//   Primary    = NULL | True | False | word | [name] | literal
//              | "(" Expression ")"
//
// Words compare case-insensitively; OR and AND take the expression so far as
// their left operand; NOT applies to a comparison, not to another NOT term.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/expr/expr_tokenizer.h"
#include "engine/expr/filter_expr.h"
#include "engine/expr/filter_field_source.h"

namespace torvik {

class TExprParser {
 public:
  // Parses the text and builds its ExprBlob. Raises the data set's database
  // error for a text that is not a filter over its fields, and EConvertError
  // for a constant that does not convert to its field's type.
  TExprParser(const TFilterFieldSource& data_set, uint8_t options, std::string_view text);

  std::span<const uint8_t> ExprBlob() const { return blob_; }
  size_t ExprBlobSize() const { return blob_.size(); }

 private:
  TExprNode* ParseExpression();
  TExprNode* ParseAndTerm();
  TExprNode* ParseNotTerm();
  TExprNode* ParseComparison();
  TExprNode* ParsePrimary();
  TExprNode* ParseParenthesized();
  // The current token is the word, in any letter case.
  bool TokenIsWord(std::string_view word) const;

  const TFilterFieldSource& data_set_;
  TFilterExpr filter_expr_;
  TExprTokenizer tokenizer_;
  int nesting_ = 0;
  std::span<const uint8_t> blob_;
};

}  // namespace torvik
