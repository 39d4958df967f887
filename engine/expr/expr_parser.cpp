/*
 * Turns filter text into a node tree by recursive descent and then into the blob, all inside the
 * constructor. Each precedence level has its own method, which calls the next tighter one and
 * builds nodes through filter_expr_. The methods share one token of lookahead in tokenizer_: each
 * starts on the first token of its part and stops on the first token after it. The code relies on
 * DatabaseError not returning, since no error branch has a way to recover.
 */
#include "engine/expr/expr_parser.h"

#include "engine/expr/expr_messages.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

constexpr std::string_view kTrueWord = "True";
constexpr std::string_view kFalseWord = "False";

// Parentheses nest at most this deep; each level costs the parser a few
// stack frames, so the depth must not follow the text unbounded.
constexpr int kMaxNesting = 256;

TExprOperator RelationOperator(TExprToken token) {
  switch (token) {
    case tkEQ:
      return opEQ;
    case tkNE:
      return opNE;
    case tkGT:
      return opGT;
    case tkLT:
      return opLT;
    case tkGE:
      return opGE;
    case tkLE:
      return opLE;
    default:
      return opNone;
  }
}

}  // namespace

TExprParser::TExprParser(const TFilterFieldSource& data_set, uint8_t options, std::string_view text)
    : data_set_(data_set), filter_expr_(data_set, options), tokenizer_(data_set, text) {
  tokenizer_.NextToken();
  TExprNode* root = ParseExpression();
  // ParseExpression stops at the first token it cannot use, so "Qty = 5)" gets here with ")" still
  // current and is refused before a blob is built.
  if (tokenizer_.Token() != tkEnd) data_set_.DatabaseError(SExprTermination);
  blob_ = filter_expr_.BuildExprBlob(root);
}

// Only a bare word counts as a keyword; a bracketed [OR] or a quoted 'OR' has another token kind
// and stays a field name or a constant.
bool TExprParser::TokenIsWord(std::string_view word) const {
  return tokenizer_.Token() == tkSymbol &&
         platform::UpperCase(tokenizer_.TokenText()) == platform::UpperCase(word);
}

TExprNode* TExprParser::ParseExpression() {
  TExprNode* expression = ParseAndTerm();
  while (TokenIsWord("OR")) {
    tokenizer_.NextToken();
    expression = filter_expr_.NewExprNode(enOperator, opOR, expression, ParseAndTerm());
  }
  return expression;
}

TExprNode* TExprParser::ParseAndTerm() {
  TExprNode* term = ParseNotTerm();
  while (TokenIsWord("AND")) {
    tokenizer_.NextToken();
    term = filter_expr_.NewExprNode(enOperator, opAND, term, ParseNotTerm());
  }
  return term;
}

TExprNode* TExprParser::ParseNotTerm() {
  if (!TokenIsWord("NOT")) return ParseComparison();
  tokenizer_.NextToken();
  // The operand is a whole comparison, so NOT Qty = 5 negates Qty = 5. A second NOT would be read
  // by ParsePrimary as a field name.
  return filter_expr_.NewExprNode(enOperator, opNOT, ParseComparison(), nullptr);
}

TExprNode* TExprParser::ParseComparison() {
  TExprNode* left = ParsePrimary();
  const TExprOperator op = RelationOperator(tokenizer_.Token());
  if (op == opNone) return left;
  tokenizer_.NextToken();
  return filter_expr_.NewExprNode(enOperator, op, left, ParsePrimary());
}

TExprNode* TExprParser::ParsePrimary() {
  TExprNode* primary = nullptr;
  switch (tokenizer_.Token()) {
    case tkSymbol:
      if (TokenIsWord("NULL")) {
        primary =
            filter_expr_.NewExprNode(enConst, opNone, nullptr, nullptr, platform::Variant::Null());
      } else if (TokenIsWord(kTrueWord) || TokenIsWord(kFalseWord)) {
        primary = filter_expr_.NewExprNode(enConst, opNone, nullptr, nullptr,
                                           int32_t{TokenIsWord(kTrueWord) ? 1 : 0});
      } else {
        primary =
            filter_expr_.NewExprNode(enField, opNone, nullptr, nullptr, tokenizer_.TokenText());
      }
      break;
    case tkName:
      primary = filter_expr_.NewExprNode(enField, opNone, nullptr, nullptr, tokenizer_.TokenText());
      break;
    case tkLiteral:
      primary = filter_expr_.NewExprNode(enConst, opNone, nullptr, nullptr, tokenizer_.TokenText());
      break;
    case tkLParen:
      // Returns at once because the ")" is already consumed; the NextToken below would skip a
      // further token.
      return ParseParenthesized();
    default:
      data_set_.DatabaseError(
          platform::Format(SExprExpected, tokenizer_.TokenForMessage().c_str()));
  }
  tokenizer_.NextToken();
  return primary;
}

TExprNode* TExprParser::ParseParenthesized() {
  if (++nesting_ > kMaxNesting) data_set_.DatabaseError(SExprTooComplex);
  tokenizer_.NextToken();
  TExprNode* inner = ParseExpression();
  if (tokenizer_.Token() != tkRParen) {
    data_set_.DatabaseError(
        platform::Format(SExprRParenExpected, tokenizer_.TokenForMessage().c_str()));
  }
  tokenizer_.NextToken();
  // Counts open parentheses only, so "(A) AND (B)" never goes beyond depth 1, while a 257th open
  // level is refused.
  --nesting_;
  return inner;
}

}  // namespace torvik
