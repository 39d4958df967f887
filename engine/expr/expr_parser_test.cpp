/*
 * Checks the filter parser and the expression builder by decoding the blobs they write and
 * comparing the resulting trees, constants and error messages with expected ones. The helpers form
 * a chain: Blob parses a text and copies its bytes, Tree decodes them, and ConstantText reads a
 * string constant out of a decoded node. Most tests go from filter text through that chain; the
 * FilterExprTest cases skip the parser and build conditions node by node, as a locate does.
 * Decoding depends on the blob reader, so one test also pins the exact bytes.
 */
#include "engine/expr/expr_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_messages.h"
#include "engine/expr/expr_test_support.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scoped_format_settings.h"

namespace torvik {
namespace {

using testing::EFakeDatabaseError;
using ::testing::ElementsAreArray;
using testing::StandardTable;
using testing::TTestTable;

// Returns a copy because the parser, and with it the expression its span came from, is gone when
// this function returns.
std::vector<uint8_t> Blob(const TTestTable& table, std::string_view text, uint8_t options = 0) {
  const TExprParser parser(table, options, text);
  EXPECT_EQ(parser.ExprBlobSize(), parser.ExprBlob().size());
  return std::vector<uint8_t>(parser.ExprBlob().begin(), parser.ExprBlob().end());
}

// A failed decode is only recorded here and the null tree is still returned, so the text is in the
// failure output before a caller goes on to use the tree.
std::unique_ptr<FilterNode> Tree(const TTestTable& table, std::string_view text,
                                 uint8_t options = 0) {
  std::unique_ptr<FilterNode> tree = DecodeExprBlob(Blob(table, text, options));
  EXPECT_NE(tree, nullptr) << text;
  return tree;
}

std::string ConstantText(const FilterNode& constant) {
  EXPECT_EQ(constant.node_class, ncConst);
  EXPECT_EQ(constant.value.data_type, eftString);
  return std::string(reinterpret_cast<const char*>(constant.value.bytes.data()));
}

// Fixes the layout byte for byte: 10 header bytes, nodes of 12, 12 and 14 bytes and 8 bytes of
// literals add up to 56. A change in the order of nodes or literals fails here even if the reader
// were changed to match.
TEST(ExprParserTest, QtyEqualsFiveIsTheFiftySixByteBlob) {
  const TTestTable table = StandardTable();
  const std::vector<uint8_t> expected = {
      0x00, 0x00, 0x38, 0x00, 0xFF, 0xFF, 0x0A, 0x00, 0x30, 0x00,              // header
      0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x18, 0x00,  // node 0
      0x04, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // node 12
      0x05, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x06, 0x00, 0x04, 0x00, 0x04, 0x00,  // 24
      'Q',  't',  'y',  0x00, 0x05, 0x00, 0x00, 0x00,  // literal area
  };
  EXPECT_THAT(Blob(table, "Qty = 5"), ElementsAreArray(expected));
  // Blanks, control characters and letter case of the field name change nothing: the
  // data set's own spelling of the name is written.
  EXPECT_THAT(Blob(table, "\t qty\r\n=5 "), ElementsAreArray(expected));
  // The tokenizer reports a bracketed name as another kind of token, but the parser builds the
  // same field node from it.
  EXPECT_THAT(Blob(table, "[Qty]=5"), ElementsAreArray(expected));
}

TEST(ExprParserTest, DoubledQuoteStandsForOneQuote) {
  const TTestTable table = StandardTable();
  const auto tree = Tree(table, "Name = 'O''Brien'");
  ASSERT_EQ(tree->node_class, ncBinary);
  EXPECT_EQ(ConstantText(*tree->right), "O'Brien");
  // Seven characters, with the doubled quote counted once, plus the terminating zero.
  EXPECT_EQ(tree->right->value.size, 8);
}

// The star is a prefix mark only with = or <>, with text in front of it and without
// foNoPartialCompare. Otherwise it stays in the constant as an ordinary character.
TEST(ExprParserTest, TrailingStarMakesAPrefixCompareUnlessSwitchedOff) {
  const TTestTable table = StandardTable();
  const auto partial = Tree(table, "Name = 'Smi*'");
  ASSERT_EQ(partial->node_class, ncCompare);
  EXPECT_EQ(partial->op, opEQ);
  // The length covers "Smi" alone; the star is dropped from both the count and the stored
  // constant.
  EXPECT_EQ(partial->partial_length, 3);
  EXPECT_FALSE(partial->case_insensitive);
  EXPECT_EQ(partial->left->field_name, "Name");
  EXPECT_EQ(ConstantText(*partial->right), "Smi");

  const auto whole = Tree(table, "Name = 'Smi*'", foNoPartialCompare);
  ASSERT_EQ(whole->node_class, ncBinary);
  EXPECT_EQ(ConstantText(*whole->right), "Smi*");

  // With nothing before the star there is no prefix to compare, so the lone star is kept and a
  // plain binary node is written.
  const auto star = Tree(table, "Name <> '*'");
  ASSERT_EQ(star->node_class, ncBinary);
  EXPECT_EQ(star->op, opNE);
  EXPECT_EQ(ConstantText(*star->right), "*");

  // Ordering operators never compare by prefix.
  EXPECT_EQ(Tree(table, "Name > 'Smi*'")->node_class, ncBinary);
}

TEST(ExprParserTest, CaseInsensitiveOptionMakesCompareNodes) {
  const TTestTable table = StandardTable();
  const auto tree = Tree(table, "Name <> 'smith'", foCaseInsensitive);
  ASSERT_EQ(tree->node_class, ncCompare);
  EXPECT_EQ(tree->op, opNE);
  EXPECT_TRUE(tree->case_insensitive);
  // No star was cut from the text, so the node carries no prefix length, unlike the 3 that 'Smi*'
  // gives above.
  EXPECT_EQ(tree->partial_length, 0);
  // Only string fields, and only non-empty texts, are compared with options.
  EXPECT_EQ(Tree(table, "Qty = 5", foCaseInsensitive)->node_class, ncBinary);
  const auto empty = Tree(table, "Name = ''", foCaseInsensitive);
  ASSERT_EQ(empty->node_class, ncBinary);
  EXPECT_TRUE(empty->right->value.null);
}

// The builder puts the field on the left, so swapping the operands must also turn the relation
// round: 5 < Qty becomes Qty > 5, and 5 <= Qty becomes Qty >= 5. Equality and inequality read the
// same from both sides and keep their operator.
TEST(ExprParserTest, ConstantOnTheLeftIsMirrored) {
  const TTestTable table = StandardTable();
  const struct {
    const char* text;
    int32_t op;
  } cases[] = {{"5 < Qty", opGT},  {"5 > Qty", opLT}, {"5 <= Qty", opGE},
               {"5 >= Qty", opLE}, {"5 = Qty", opEQ}, {"5 <> Qty", opNE}};
  for (const auto& c : cases) {
    const auto tree = Tree(table, c.text);
    ASSERT_EQ(tree->node_class, ncBinary) << c.text;
    EXPECT_EQ(tree->op, c.op) << c.text;
    EXPECT_EQ(tree->left->node_class, ncField) << c.text;
    EXPECT_EQ(tree->left->field_name, "Qty") << c.text;
    EXPECT_EQ(tree->right->node_class, ncConst) << c.text;
  }
}

TEST(ExprParserTest, NullComparisonsBecomeBlankTests) {
  const TTestTable table = StandardTable();
  const auto is_blank = Tree(table, "Qty = NULL");
  ASSERT_EQ(is_blank->node_class, ncUnary);
  EXPECT_EQ(is_blank->op, opIsBlank);
  EXPECT_EQ(is_blank->left->field_name, "Qty");
  EXPECT_EQ(is_blank->right, nullptr);
  // NULL is accepted on either side and in any letter case; <> gives the opposite test to =.
  EXPECT_EQ(Tree(table, "null <> Qty")->op, opNotBlank);
  // The header takes 10 bytes, the unary node 10, the field node 12 and the name "Qty" with its
  // zero 4. No constant node is written for NULL, so the total is 36.
  EXPECT_EQ(Blob(table, "Qty = NULL").size(), size_t{10 + 10 + 12 + 4});
}

// A field standing alone as a condition is completed to a comparison with a constant. The
// parentheses after NOT only group: they leave no node of their own, so the comparison hangs
// directly under the negation.
TEST(ExprParserTest, BareBooleanFieldIsComparedWithImplicitTrue) {
  const TTestTable table = StandardTable();
  const auto tree = Tree(table, "Active AND NOT (Qty = 0)");
  ASSERT_EQ(tree->node_class, ncBinary);
  EXPECT_EQ(tree->op, opAND);
  const FilterNode& active = *tree->left;
  ASSERT_EQ(active.node_class, ncBinary);
  EXPECT_EQ(active.op, opEQ);
  EXPECT_EQ(active.left->field_name, "Active");
  EXPECT_EQ(active.right->value.data_type, eftBoolean);
  // The implicit constant is 0xFFFF, whereas the written word True gives 1, so the two forms
  // produce different blobs.
  EXPECT_EQ(active.right->value.Boolean16(), 0xFFFF);
  const FilterNode& negation = *tree->right;
  ASSERT_EQ(negation.node_class, ncUnary);
  EXPECT_EQ(negation.op, opNOT);
  EXPECT_EQ(negation.left->op, opEQ);
  EXPECT_EQ(negation.left->left->field_name, "Qty");
}

TEST(ExprParserTest, AndBindsTighterThanOrAndBothChainToTheLeft) {
  const TTestTable table = StandardTable();
  // The mixed letter case of "or" and "OR" shows as well that both spellings join the same chain.
  const auto tree = Tree(table, "Qty = 1 or Qty = 2 AND Qty = 3 OR Qty = 4");
  // ((1 OR (2 AND 3)) OR 4)
  ASSERT_EQ(tree->op, opOR);
  EXPECT_EQ(tree->right->op, opEQ);
  // The first byte is the low one, which is enough to tell the constants 1 to 4 apart.
  EXPECT_EQ(tree->right->right->value.bytes[0], 4);
  ASSERT_EQ(tree->left->op, opOR);
  EXPECT_EQ(tree->left->left->right->value.bytes[0], 1);
  EXPECT_EQ(tree->left->right->op, opAND);
}

TEST(ExprParserTest, FieldAgainstFieldAndWordsAsFieldNames) {
  TTestTable table({{"Qty", eftInteger},
                    {"Limit", eftInteger},
                    {"\xD6\xE5\xED\xE0", eftInteger},  // a name of Cyrillic letters
                    {"Paid", eftBoolean}});
  const auto fields = Tree(table, "Qty >= [Limit]");
  ASSERT_EQ(fields->node_class, ncBinary);
  EXPECT_EQ(fields->op, opGE);
  EXPECT_EQ(fields->left->field_name, "Qty");
  EXPECT_EQ(fields->right->field_name, "Limit");
  // Field numbers count from 1, so the second field of the table is 2.
  EXPECT_EQ(fields->right->field_number, 2);

  // The brackets are needed: as a bare word this name would end after its first letter and the
  // rest would be left over.
  const auto bracketed = Tree(table, "[\xD6\xE5\xED\xE0] = 5");
  EXPECT_EQ(bracketed->left->field_name, "\xD6\xE5\xED\xE0");

  // The true and false words are the constants 1 and 0, in any letter case.
  EXPECT_EQ(Tree(table, "Paid = TRUE")->right->value.Boolean16(), 1);
  // The word reaches the builder as the integer 0 and is converted to the field's 16-bit Boolean.
  EXPECT_EQ(Tree(table, "Paid = false")->right->value.Boolean16(), 0);
}

// Each case: the filter text and the message of the database error it raises.
TEST(ExprParserTest, ParseAndBuildErrors) {
  // The cases run from tokenizer errors through parser errors to those of the builder. In "(Qty =
  // 5 Name" the word Name neither relates nor joins, so the parser meets it where it needs ")".
  // "NOT NOT Active" takes the second NOT for a field name and has Active left over. "5 = 6" has
  // no field, and its left constant is then looked up as one.
  const TTestTable table = StandardTable();
  // The range cases lie one step outside each limit: 32768 and -32769 for Small, -1 and 65536 for
  // Count. The values just inside are accepted in ConstantsAreConvertedToTheFieldType.
  const struct {
    // A std::string rather than a plain pointer, because the nesting case is put together at run
    // time: its 300 parentheses exceed the parser's limit of 256.
    std::string text;
    std::string message;
  } cases[] = {
      {"Name = 'abc", "Unterminated string constant"},
      {"Name = 'it''", "Unterminated string constant"},
      {"[Name = 'x'", "Unterminated field name"},
      {"Qty # 5", "Invalid filter expression character: '#'"},
      {"Qty = 5 ; ", "Invalid filter expression character: ';'"},
      {"", "Expression expected but nothing found"},
      {"  \t ", "Expression expected but nothing found"},
      {"Qty = )", "Expression expected but ')' found"},
      {"Qty = 5 AND", "Expression expected but nothing found"},
      {"Qty = <= 5", "Expression expected but '<=' found"},
      {"(Qty = 5", "')' expected but nothing found"},
      {"(Qty = 5 Name", "')' expected but 'Name' found"},
      {"(Qty = 5 'x'", "')' expected but 'x' found"},
      {"Name = 'A' Extra", "Filter expression incorrectly terminated"},
      {"Qty = 5)", "Filter expression incorrectly terminated"},
      {"NOT NOT Active", "Filter expression incorrectly terminated"},
      {"Qty = 1 = 2", "Filter expression incorrectly terminated"},
      // A word of Cyrillic letters ends after its first letter.
      {"\xD6\xE5\xED\xE0 = 5", "Filter expression incorrectly terminated"},
      {"Qty", "Field 'Qty' is not of type Boolean"},
      {"Active OR Name", "Field 'Name' is not of type Boolean"},
      {"5", "Incorrectly formed filter expression"},
      {"'x' AND Active", "Incorrectly formed filter expression"},
      {"NOT NULL", "Incorrectly formed filter expression"},
      {"Qty = (Active AND Active)", "Incorrectly formed filter expression"},
      {"Notes = 'x'", "Field 'Notes' cannot be used in a filter expression"},
      {"Total > 5", "Field 'Total' cannot be used in a filter expression"},
      {"Qty > NULL", "NULL only allowed with '=' and '<>'"},
      {"NULL <= Qty", "NULL only allowed with '=' and '<>'"},
      {"Small = 32768", "Constant out of range"},
      {"Small = -32769", "Constant out of range"},
      {"Count = -1", "Constant out of range"},
      {"Count = 65536", "Constant out of range"},
      {"Long = 4294967296", "Constant out of range"},
      {"Long = -2147483649", "Constant out of range"},
      {"Missing = 1", "Field 'Missing' not found"},
      {"5 = 6", "Field '5' not found"},
      {std::string(300, '(') + "Active" + std::string(300, ')'), "Filter expression too complex"},
  };
  for (const auto& c : cases) {
    // Only the database error is caught. An EConvertError leaves the test body and fails the test,
    // so a case also pins which of the two kinds of error is raised.
    try {
      TExprParser parser(table, 0, c.text);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const EFakeDatabaseError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.text;
    }
  }
}

// These texts parse as filters but their constants cannot be read as the field's type, which
// raises EConvertError instead of the database error. The split matters for numbers: 5000000000
// does not even convert to an integer and fails here, while 32768 converts and is then out of
// range for Small.
TEST(ExprParserTest, ConstantsThatDoNotConvertRaiseConversionErrors) {
  const TTestTable table = StandardTable();
  for (const char* text :
       {"Qty = 'abc'", "Qty = 5000000000", "Qty = -", "Price = '1.2.3'", "Active = 'maybe'",
        "Born = '31/31/2000'", "Amount = 'x'", "Stamp = '1/2/2000T'", "Stamp = 'T10:00'",
        "Stamp = '1/2/2000TT10:00'", "Born = '1/2/2000T10:00'"}) {
    // The constructor does all the work, so creating a temporary parser is enough to raise the
    // error.
    EXPECT_THROW(TExprParser(table, 0, text), platform::EConvertError) << text;
  }
}

// Each case: a field, a constant text, and the constant the blob holds.
TEST(ExprParserTest, ConstantsAreConvertedToTheFieldType) {
  // Dates and decimal points are read by the current format settings. Holding the defaults for the
  // whole test makes '1/2/2000' mean January 2, the day encoded below, whatever the machine is set
  // to.
  platform::ScopedFormatSettings settings;  // the defaults: M/d/yyyy, '.'
  const TTestTable table = StandardTable();
  int32_t day = 0;
  ASSERT_TRUE(platform::TryEncodeDayNumber(2000, 1, 2, day));
  // The width follows the argument's type, so the cases spell it out: int16_t{-32768} yields two
  // bytes and int32_t{-7} four. A bare literal could give the wrong length.
  auto bytes_of = [](auto value) {
    std::vector<uint8_t> bytes(sizeof(value));
    StoreLittleEndian(bytes.data(), value);
    return bytes;
  };
  // Times are counted in milliseconds: 10:30 is 10.5 times 3600000, or 37800000, and a timestamp
  // adds such a count to its day number times 86400000. The large floating constants are exact in
  // a double, so they can be compared byte by byte.
  const struct {
    std::string text;
    // The type written to the blob, which can differ from the field's own and even depend on the
    // value, as the cases for Long show.
    uint8_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"Name = 'abc'", eftString, {'a', 'b', 'c', 0}},
      {"Name < 42", eftString, {'4', '2', 0}},
      {"Qty = -7", eftInteger, bytes_of(int32_t{-7})},
      {"Qty = '123'", eftInteger, bytes_of(int32_t{123})},
      {"Small = -32768", eftSmallInt, bytes_of(int16_t{-32768})},
      {"Count = 65535", eftWord, bytes_of(uint16_t{65535})},
      // A long word takes what an integer takes, and above it up to its
      // maximum a floating constant, which holds the number exactly.
      {"Long = -1", eftInteger, bytes_of(int32_t{-1})},
      {"Long = 2147483647", eftInteger, bytes_of(int32_t{2147483647})},
      {"Long = 2147483648", eftFloat, bytes_of(2147483648.0)},
      {"Long = 4294967295", eftFloat, bytes_of(4294967295.0)},
      {"Active = 'true'", eftBoolean, bytes_of(uint16_t{1})},
      {"Active = True", eftBoolean, bytes_of(uint16_t{1})},
      {"Active = False", eftBoolean, bytes_of(uint16_t{0})},
      {"Price = 12.5", eftFloat, bytes_of(12.5)},
      {"Price = 1.5E3", eftFloat, bytes_of(1500.0)},
      {"Price > 5000000000", eftFloat, bytes_of(5e9)},
      {"Price < -18446744073709551616", eftFloat, bytes_of(-18446744073709551616.0)},
      {"Cash = '3'", eftFloat, bytes_of(3.0)},
      {"Amount = 12.5", eftBCD, bytes_of(int64_t{12502})},
      {"Amount = -0.07", eftBCD, bytes_of(int64_t{-72})},
      {"Born = '1/2/2000'", eftDate, bytes_of(day)},
      {"At = '10:30'", eftTime, bytes_of(int32_t{37800000})},
      {"Stamp = '1/2/2000 10:00'", eftTimeStamp,
       bytes_of(static_cast<double>(day) * 86400000.0 + 36000000.0)},
      // A "T" between the date and the time, as in ISO 8601, stands for the blank.
      {"Stamp = '1/2/2000T10:00'", eftTimeStamp,
       bytes_of(static_cast<double>(day) * 86400000.0 + 36000000.0)},
  };
  for (const auto& c : cases) {
    const auto tree = Tree(table, c.text);
    // Stops the test before the null tree is used, since Tree itself only records the failure.
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->node_class, ncBinary) << c.text;
    const TExprValue& constant = tree->right->value;
    EXPECT_EQ(constant.data_type, c.type) << c.text;
    EXPECT_THAT(constant.Bytes(), ElementsAreArray(c.bytes)) << c.text;
  }
}

TEST(ExprParserTest, StringLiteralsAreCutTo255Characters) {
  const TTestTable table = StandardTable();
  const std::string long_text(300, 'x');
  const auto tree = Tree(table, "Name = '" + long_text + "'");
  // The 255 characters that are kept, plus the terminating zero.
  EXPECT_EQ(tree->right->value.size, 256);
  EXPECT_EQ(ConstantText(*tree->right), std::string(255, 'x'));
  // A prefix of the literal's 256 kept characters loses its "*" and fits.
  const auto prefix = Tree(table, "Name = '" + std::string(255, 'y') + "*'");
  ASSERT_EQ(prefix->node_class, ncCompare);
  // The literal is 255 characters and a star, 256 in all. It has to keep the star long enough for
  // the prefix to be recognised; cut to 255 beforehand, it would turn into a plain comparison.
  EXPECT_EQ(prefix->partial_length, 255);
}

TEST(ExprParserTest, FilterTooLargeForTheBlobFormatIsRefused) {
  const TTestTable table = StandardTable();
  // The loop ends with 267 conditions. Their constants alone hold 66750 characters, more than the
  // 65535 bytes that a 16-bit size can express.
  std::string text = "Name = '" + std::string(250, 'a') + "'";
  while (text.size() < 70000) text += " OR Name = '" + std::string(250, 'a') + "'";
  try {
    TExprParser parser(table, 0, text);
    FAIL() << "a blob of more than 65535 bytes was written";
  } catch (const EFakeDatabaseError& error) {
    // Too deep nesting raises the same message, but this text has no parentheses, so only the size
    // can be the cause.
    EXPECT_EQ(error.Message(), SExprTooComplex);
  }
}

// Locate and Lookup: field = value AND field = value, case option and
// partial comparison of the last condition.
TEST(FilterExprTest, LocateConditionsJoinLeftToRight) {
  const TTestTable table = StandardTable();
  // The two options act separately: case is ignored for string conditions, and a star in a value
  // is not read as a prefix mark. A prefix comparison must then be asked for on the node itself.
  TFilterExpr expr(table, foCaseInsensitive | foNoPartialCompare);
  TExprNode* condition = expr.NewFieldEquals("Qty", opEQ, platform::Variant(int32_t{7}));
  condition = expr.NewExprNode(enOperator, opAND, condition,
                               expr.NewFieldEquals("Price", opEQ, platform::Variant(2.5)));
  TExprNode* last = expr.NewFieldEquals("name", opEQ, platform::Variant("Smi*"));
  // Has to be set before BuildExprBlob, which turns it into a partial length.
  last->partial = true;
  condition = expr.NewExprNode(enOperator, opAND, condition, last);
  const std::span<const uint8_t> blob = expr.BuildExprBlob(condition);

  const auto tree = DecodeExprBlob(blob);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->op, opAND);
  // Each further condition takes the chain so far as its left operand, giving (Qty AND Price) AND
  // Name, the same shape the parser gives a chain of ANDs.
  ASSERT_EQ(tree->left->op, opAND);
  EXPECT_EQ(tree->left->left->left->field_name, "Qty");
  EXPECT_EQ(tree->left->left->right->value.data_type, eftInteger);
  EXPECT_EQ(tree->left->right->right->value.data_type, eftFloat);
  const FilterNode& name = *tree->right;
  ASSERT_EQ(name.node_class, ncCompare);
  EXPECT_TRUE(name.case_insensitive);
  EXPECT_EQ(name.partial_length, 4);  // the whole text, "*" included
  EXPECT_EQ(ConstantText(*name.right), "Smi*");
  // The condition was given "name"; the blob carries the spelling of the data set.
  EXPECT_EQ(name.left->field_name, "Name");
}

TEST(FilterExprTest, LocateValuesConvertAsVariants) {
  const TTestTable table = StandardTable();
  // One expression object serves all the builds below; each blob is decoded before the next one is
  // built.
  TFilterExpr expr(table, foNoPartialCompare);
  // Returns the constant by value, because the decoded tree is destroyed on return. A result other
  // than a binary node, such as a blank test, yields an empty value.
  const auto value_of = [&](std::string_view field, const platform::Variant& value) {
    const auto tree = DecodeExprBlob(expr.BuildExprBlob(expr.NewFieldEquals(field, opEQ, value)));
    return tree->node_class == ncBinary ? tree->right->value : TExprValue{};
  };
  EXPECT_EQ(LoadLittleEndian<int32_t>(value_of("Qty", int32_t{-3}).bytes.data()), -3);
  EXPECT_EQ(LoadLittleEndian<uint16_t>(value_of("Active", true).bytes.data()), 1);
  // The raw currency 125000 ends up as the same 12502 that the filter text 12.5 gives for this
  // field.
  EXPECT_EQ(LoadLittleEndian<int64_t>(
                value_of("Amount", platform::Currency::FromRaw(125000)).bytes.data()),
            12502);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value_of("Name", int32_t{12}).bytes.data())),
            "12");
  // A null value becomes a blank test, just as "Qty = NULL" does in filter text, so it is decoded
  // here directly and not through value_of.
  const auto null_test = DecodeExprBlob(
      expr.BuildExprBlob(expr.NewFieldEquals("Qty", opEQ, platform::Variant::Null())));
  EXPECT_EQ(null_test->op, opIsBlank);
  // 70000 is a valid 32-bit integer but above the 32767 a small integer holds, so it is a range
  // error and not a conversion error.
  EXPECT_THROW(value_of("Small", int32_t{70000}), EFakeDatabaseError);
}

}  // namespace
}  // namespace torvik
