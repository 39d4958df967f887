/*
 * Checks the descriptor-backed field source alone and then under the filter-text parser. All tests
 * share one static set of descriptors, covering each kind of field they need. The parser tests
 * follow a text through the constructor, either to the error it raises or to the ExprBlob, which
 * is decoded again to look at the field names inside it.
 */
#include "engine/expr/filter_field_source.h"

#include <gtest/gtest.h>

#include "engine/base/field_types.h"
#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_parser.h"

namespace torvik {
namespace {

TFieldDescriptor Field(int16_t number, std::string name, uint8_t type_code,
                       uint8_t subtype_code = estNone, uint8_t decimals = 0) {
  TFieldDescriptor field;
  field.field_number = number;
  field.name = std::move(name);
  field.type_code = type_code;
  field.subtype_code = subtype_code;
  field.declared_decimals = decimals;
  // Runs last, once the type, subtype and decimals it may depend on are set.
  field.RecomputeDataSize();
  return field;
}

const TFieldDescriptors& Fields() {
  // Static because TTableFieldSource keeps only a span: the descriptors have to outlive each
  // source made over them.
  static const TFieldDescriptors fields = {
      Field(1, "Id", eftInteger, estAutoInc),
      Field(2, "Name", eftString),
      Field(3, "Cash", eftFloat, estMoney),
      Field(4, "Ratio", eftFloat),
      Field(5, "Amount", eftBCD, estNone, 2),
      Field(6, "Big", eftLongWord),
      Field(7, "Notes", eftBlob),
  };
  return fields;
}

// The names are asked for in mixed letter case, while the expected name is always the descriptor's
// spelling. Id and Cash also show that the subtype decides between types sharing one type code.
TEST(TableFieldSourceTest, EveryStoredFieldIsADataFieldOfItsFilterType) {
  const TTableFieldSource source(Fields());
  struct Case {
    std::string_view asked;
    std::string name;
    int32_t number;
    TFilterFieldType type;
    int decimals;
  };
  const Case cases[] = {
      {"ID", "Id", 1, TFilterFieldType::AutoInc, 0},
      {"name", "Name", 2, TFilterFieldType::String, 0},
      {"Cash", "Cash", 3, TFilterFieldType::Currency, 0},
      {"ratio", "Ratio", 4, TFilterFieldType::Float, 0},
      {"AMOUNT", "Amount", 5, TFilterFieldType::BCD, 2},
      {"big", "Big", 6, TFilterFieldType::LongWord, 0},
      {"Notes", "Notes", 7, TFilterFieldType::Other, 0},
  };
  for (const Case& c : cases) {
    const TFilterField field = source.FieldByName(c.asked);
    EXPECT_EQ(field.name, c.name) << c.asked;
    EXPECT_EQ(field.field_number, c.number) << c.asked;
    EXPECT_EQ(field.kind, TFilterFieldKind::Data) << c.asked;
    EXPECT_EQ(field.type, c.type) << c.asked;
    EXPECT_EQ(field.decimals, c.decimals) << c.asked;
  }
}

// The first message comes from FieldByName, the other two from the parser itself; all must arrive
// as EFilterTextError. An exception of another type is not caught here and fails the test.
TEST(TableFieldSourceTest, TheParserFailsWithItsMessageAsAFilterTextError) {
  const TTableFieldSource source(Fields());
  struct Case {
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"Colour = 1", "Field 'Colour' not found"},
      {"Name = 'a')", "Filter expression incorrectly terminated"},
      {"Name", "Field 'Name' is not of type Boolean"},
  };
  for (const Case& c : cases) {
    try {
      // Parsing happens in the constructor, so reaching the next line means the text was accepted.
      const TExprParser parser(source, 0, c.text);
      ADD_FAILURE() << c.text << " parsed";
    } catch (const EFilterTextError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.text;
    }
  }
}

TEST(TableFieldSourceTest, AParsedTreeNamesTheTablesFields) {
  const TTableFieldSource source(Fields());
  // Both names differ in case from the descriptors, so the test fails if the blob keeps the text's
  // spelling.
  const TExprParser parser(source, 0, "name = 'Ann*' and AMOUNT > 1.5");
  const std::unique_ptr<FilterNode> tree = DecodeExprBlob(parser.ExprBlob());
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->left, nullptr);
  ASSERT_NE(tree->left->left, nullptr);
  // The root is the AND; its left operand is the comparison, whose own left operand is the field.
  EXPECT_EQ(tree->left->left->field_name, "Name");
  ASSERT_NE(tree->right, nullptr);
  ASSERT_NE(tree->right->left, nullptr);
  EXPECT_EQ(tree->right->left->field_name, "Amount");
}

}  // namespace
}  // namespace torvik
