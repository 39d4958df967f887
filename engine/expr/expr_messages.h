// The message texts of filter-text parse and build errors. They are raised
// as the data set's database error; the ones with %s are formatted first.
#pragma once

namespace torvik {

inline constexpr char SExprUnterminatedString[] = "Unterminated string constant";
inline constexpr char SExprUnterminatedName[] = "Unterminated field name";
inline constexpr char SExprInvalidChar[] = "Invalid filter expression character: '%s'";
inline constexpr char SExprExpected[] = "Expression expected but %s found";
inline constexpr char SExprRParenExpected[] = "')' expected but %s found";
inline constexpr char SExprTermination[] = "Filter expression incorrectly terminated";
inline constexpr char SExprNotBoolean[] = "Field '%s' is not of type Boolean";
inline constexpr char SExprIncorrect[] = "Incorrectly formed filter expression";
inline constexpr char SExprBadField[] = "Field '%s' cannot be used in a filter expression";
inline constexpr char SExprBadNullTest[] = "NULL only allowed with '=' and '<>'";
inline constexpr char SExprRangeError[] = "Constant out of range";
// The text in place of a token at the end of the filter text.
inline constexpr char SExprNothing[] = "nothing";
// A filter whose ExprBlob would not fit the format's 16-bit sizes, or whose
// parentheses nest deeper than the parser follows.
inline constexpr char SExprTooComplex[] = "Filter expression too complex";

}  // namespace torvik
