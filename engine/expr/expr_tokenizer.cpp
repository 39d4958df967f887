/*
 * Cuts a filter text into tokens in one forward pass. NextToken skips blanks and control
 * characters and picks a reader by the first character. The reader moves position_ past the token
 * and sets token_ and token_text_, which describe that token until the next call. Malformed text
 * is reported through the data set's DatabaseError, and the readers rely on that call not
 * returning.
 */
#include "engine/expr/expr_tokenizer.h"

#include "engine/expr/expr_messages.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// A string literal keeps at most this many characters.
constexpr size_t kMaxLiteralLength = 256;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool StartsWord(unsigned char c) {
  return IsAsciiLetter(c) || c == '_' || (c >= 0x81 && c <= 0xFE);
}
// Only ASCII letters continue a word: a word of other letters is written in
// brackets.
bool ContinuesWord(unsigned char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '_'; }

bool StartsNumber(unsigned char c) { return IsDigit(c) || c == '-'; }
// Signs count anywhere after the first character, so 1.5E-3 is one literal and so is 5-3; the form
// of the number is not checked here.
bool ContinuesNumber(unsigned char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

}  // namespace

// Keeps only a view of the text and a reference to the data set, so both must outlive the
// tokenizer. Nothing is read until the first NextToken.
TExprTokenizer::TExprTokenizer(const TFilterFieldSource& data_set, std::string_view text)
    : data_set_(data_set), text_(text) {}

void TExprTokenizer::NextToken() {
  while (!AtEnd() && Current() < 0x21) ++position_;
  token_start_ = position_;
  token_text_.clear();
  if (AtEnd()) {
    token_ = tkEnd;
    return;
  }
  const unsigned char c = Current();
  if (c == '\'') {
    ReadStringLiteral();
  } else if (StartsNumber(c)) {
    ReadNumberLiteral();
  } else if (StartsWord(c)) {
    ReadWord();
  } else if (c == '[') {
    ReadFieldName();
  } else {
    ReadOperator();
  }
}

std::string TExprTokenizer::TokenForMessage() const {
  return token_ == tkEnd ? std::string(SExprNothing) : "'" + token_text_ + "'";
}

void TExprTokenizer::ReadStringLiteral() {
  ++position_;  // the opening quote
  for (;;) {
    if (AtEnd()) data_set_.DatabaseError(SExprUnterminatedString);
    const char c = text_[position_++];
    if (c == '\'') {
      if (AtEnd() || Current() != '\'') break;
      ++position_;  // two quotes stand for one
    }
    // Characters past the limit are dropped but still consumed, so the scan goes on to the closing
    // quote.
    if (token_text_.size() < kMaxLiteralLength) token_text_.push_back(c);
  }
  token_ = tkLiteral;
}

void TExprTokenizer::ReadNumberLiteral() {
  do {
    ++position_;
  } while (!AtEnd() && ContinuesNumber(Current()));
  token_text_ = text_.substr(token_start_, position_ - token_start_);
  token_ = tkLiteral;
}

void TExprTokenizer::ReadWord() {
  do {
    ++position_;
  } while (!AtEnd() && ContinuesWord(Current()));
  token_text_ = text_.substr(token_start_, position_ - token_start_);
  token_ = tkSymbol;
}

void TExprTokenizer::ReadFieldName() {
  // With position_ at 0, [Unit Price] closes at 11 and yields the 10 characters between, so a
  // bracketed name may hold blanks but no closing bracket.
  const size_t close = text_.find(']', position_ + 1);
  if (close == std::string_view::npos) data_set_.DatabaseError(SExprUnterminatedName);
  token_text_ = text_.substr(position_ + 1, close - position_ - 1);
  position_ = close + 1;
  token_ = tkName;
}

void TExprTokenizer::ReadOperator() {
  const char c = text_[position_++];
  const char next = AtEnd() ? '\0' : text_[position_];
  switch (c) {
    case '(':
      token_ = tkLParen;
      break;
    case ')':
      token_ = tkRParen;
      break;
    case '=':
      token_ = tkEQ;
      break;
    case '<':
      // Looks one character ahead so that <= and <> become one token; after a lone < the next
      // character is left for the following call.
      token_ = next == '=' ? tkLE : next == '>' ? tkNE : tkLT;
      if (token_ != tkLT) ++position_;
      break;
    case '>':
      token_ = next == '=' ? tkGE : tkGT;
      if (token_ == tkGE) ++position_;
      break;
    default:
      data_set_.DatabaseError(platform::Format(SExprInvalidChar, std::string(1, c).c_str()));
  }
  token_text_ = text_.substr(token_start_, position_ - token_start_);
}

}  // namespace torvik
