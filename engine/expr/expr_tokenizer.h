// Splits a filter text into tokens, one at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/expr/filter_field_source.h"

namespace torvik {

enum TExprToken {
  tkEnd,
  tkSymbol,   // a word: a field name or NULL, AND, OR, NOT, True, False
  tkName,     // a field name in brackets
  tkLiteral,  // a string or number literal
  tkLParen,
  tkRParen,
  tkEQ,
  tkNE,
  tkGT,
  tkLT,
  tkGE,
  tkLE,
};

class TExprTokenizer {
 public:
  // Errors in the text are raised through the data set's database error.
  TExprTokenizer(const TFilterFieldSource& data_set, std::string_view text);

  // Reads the next token.
  void NextToken();

  TExprToken Token() const { return token_; }
  // A word or name as written, a literal's value (a string literal without
  // its quotes), or the operator's characters.
  const std::string& TokenText() const { return token_text_; }
  // The token as messages show it: its text in single quotes, or "nothing"
  // at the end of the text.
  std::string TokenForMessage() const;

 private:
  void ReadStringLiteral();
  void ReadNumberLiteral();
  void ReadWord();
  void ReadFieldName();
  void ReadOperator();
  bool AtEnd() const { return position_ >= text_.size(); }
  unsigned char Current() const { return static_cast<unsigned char>(text_[position_]); }

  const TFilterFieldSource& data_set_;
  std::string_view text_;
  size_t position_ = 0;
  size_t token_start_ = 0;
  TExprToken token_ = tkEnd;
  std::string token_text_;
};

}  // namespace torvik
