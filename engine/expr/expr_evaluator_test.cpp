/*
 * Checks the evaluator at three levels: trees built by hand from constants, filters parsed from
 * text and run on a record, and string comparisons bound to field descriptors. The small builders
 * make values, wrap them in nodes and pass the tree to EvaluateExpr, which makes a fresh evaluator
 * per call. The record tests share a table and one record that they fill step by step, so the
 * order of stores and expectations matters there. The bound-field tests use that one-shot
 * evaluation as the reference for a TExprEvaluator kept over many records. The last test covers
 * copying and freeing trees.
 */
#include "engine/expr/expr_evaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/expr/expr_test_support.h"
#include "platform/rtl/datetime.h"

namespace torvik {
namespace {

using testing::StandardTable;
using testing::TTestTable;

// A non-zero language id makes the evaluator build a text order for a comparison with a string
// constant. The default locale, with id 0, compares bytes and builds none, so tests need both
// kinds to cover both ways.
constexpr TExprLocale kEnglish{0x0409, 0};
constexpr TExprLocale kRussian{0x0419, 0};

// Constant values of each data type.
template <LittleEndianValue T>
TExprValue Value(uint8_t type, T number) {
  // The size comes from T, so the argument's C++ type must have the width that the data type
  // stores: an int16_t gives 2 bytes, a double 8. The null flag is not touched, which leaves the
  // value non-null even when the number is 0.
  TExprValue value;
  value.data_type = type;
  value.size = sizeof(T);
  StoreLittleEndian<T>(value.bytes.data(), number);
  return value;
}
// The size counts a terminating zero, so "abc" has size 4; the zero itself is not copied but left
// from the value's initial bytes. Empty text gives a null value, as an empty string field does.
// The text and its terminator must fit the value's buffer, since nothing here checks the length.
TExprValue Str(std::string_view text) {
  TExprValue value;
  value.data_type = eftString;
  value.size = static_cast<uint16_t>(text.size() + 1);
  std::copy(text.begin(), text.end(), value.bytes.begin());
  value.null = text.empty();
  return value;
}
// Takes the raw 16 bits rather than a bool, so that tests can pass different encodings of true,
// such as 1, 2 and 0xFFFF.
TExprValue Bool(uint16_t v) { return Value(eftBoolean, v); }
TExprValue I16(int16_t v) { return Value(eftSmallInt, v); }
TExprValue I32(int32_t v) { return Value(eftInteger, v); }
TExprValue W(uint16_t v) { return Value(eftWord, v); }
TExprValue LW(uint32_t v) { return Value(eftLongWord, v); }
TExprValue F(double v) { return Value(eftFloat, v); }
// The last decimal digit is the number of decimals and the digits before it are the number: 12502
// is 1250 with 2 decimals, 12.50, and 1250004 is 125000 with 4 decimals, 12.5000. The two must
// compare equal although their integers differ.
TExprValue Bcd(int64_t scaled) { return Value(eftBCD, scaled); }
TExprValue D(int32_t day) { return Value(eftDate, day); }
TExprValue Tm(int32_t ms) { return Value(eftTime, ms); }
TExprValue Ts(double ms) { return Value(eftTimeStamp, ms); }
TExprValue BlobRef(int32_t v) { return Value(eftBlob, v); }
// The bytes are non-zero on purpose: read as a boolean they would be true, so a result that leaked
// from the operand would not pass for false.
TExprValue Untyped() { return Value(eftUnknown, uint16_t{0xFFFF}); }
// A null value of the type, its bytes as a null field offers them (zero).
TExprValue Null(uint8_t type) {
  // A null string gets size 1, the same as Str("") gives, because the terminator still counts.
  // Other types take their fixed size.
  TExprValue value;
  value.data_type = type;
  value.size = type == eftString ? 1 : static_cast<uint16_t>(ExprFixedConstantSize(type));
  value.null = true;
  return value;
}

std::unique_ptr<FilterNode> ConstNode(const TExprValue& value) {
  auto node = std::make_unique<FilterNode>();
  node->node_class = ncConst;
  node->op = opConst;
  node->value = value;
  return node;
}

// Takes ownership of both operands; a unary node passes nullptr for the right one. The partial
// length and letter case keep their defaults, so a test of a compare node sets them afterwards.
std::unique_ptr<FilterNode> OperatorNode(int32_t node_class, int32_t op,
                                         std::unique_ptr<FilterNode> left,
                                         std::unique_ptr<FilterNode> right) {
  auto node = std::make_unique<FilterNode>();
  node->node_class = node_class;
  node->op = op;
  node->left = std::move(left);
  node->right = std::move(right);
  return node;
}

// The record is empty, so the tree must hold constants only; a field node would reach the fetch
// and fail the test. The result is returned by value, because the evaluator that owns the working
// results is gone when EvaluateExpr returns.
TExprValue Evaluate(const FilterNode& tree, TExprLocale locale = {}) {
  const TFetchField no_fields = [](const FilterNode&, std::span<const uint8_t>, TExprValue&) {
    ADD_FAILURE() << "a constant tree fetched a field";
  };
  return EvaluateExpr(tree, {}, no_fields, locale);
}

const int32_t kDay = 730000;
// Dates count days and time stamps count milliseconds from the same origin, so a day's midnight is
// the day times 86400000. The factor is a double because the product, 63072000000000, does not fit
// in 32 bits; a double still holds it exactly.
const double kMidnight = kDay * 86400000.0;

// The rules by data type and null state, one operator at a time.
TEST(ExprEvaluatorTest, TypeTable) {
  // Some rows pair values with equal bits to pin down signedness: small integer -1 and word 65535
  // are both 0xFFFF, yet they must differ and order as -1 < 65535. Pairs that do not compare have
  // a row for = and one for <>, both false, so <> must not be computed as the negation of =. An
  // untyped value is different: it is unequal to a value, so <> holds.
  const struct {
    const char* what;
    TExprValue left;
    int32_t op;
    TExprValue right;
    bool holds;
  } cases[] = {
      {"strings equal", Str("abc"), opEQ, Str("abc"), true},
      {"strings are case-sensitive", Str("abc"), opNE, Str("ABC"), true},
      {"string order", Str("abc"), opLT, Str("abd"), true},
      {"a prefix sorts first", Str("abc"), opLT, Str("abcd"), true},
      {"longer but greater", Str("b"), opGT, Str("abc"), true},
      {"string >= on equal", Str("abc"), opGE, Str("abc"), true},
      {"string <= fails", Str("abc"), opLE, Str("abb"), false},
      {"booleans both true", Bool(1), opEQ, Bool(0xFFFF), true},
      {"booleans differ", Bool(0), opNE, Bool(1), true},
      {"booleans both false", Bool(0), opEQ, Bool(0), true},
      {"booleans do not order", Bool(1), opGT, Bool(0), false},
      {"small integer -1 is no word 65535", I16(-1), opEQ, W(65535), false},
      {"small integer -1 below word 65535", I16(-1), opLT, W(65535), true},
      {"integer above word", I32(70000), opGT, W(65535), true},
      {"long word and integer", LW(1), opEQ, I32(1), true},
      {"long word 4294967295 is no integer -1", LW(4294967295u), opEQ, I32(-1), false},
      {"long word 4294967295 above integer -1", LW(4294967295u), opGT, I32(-1), true},
      {"long word above integer maximum", LW(2147483648u), opGT, I32(2147483647), true},
      {"long word and word", LW(65535), opEQ, W(65535), true},
      {"long words", LW(2), opLT, LW(4294967295u), true},
      {"long word and float", LW(4294967295u), opEQ, F(4294967295.0), true},
      {"long word and BCD", LW(12), opLT, Bcd(12502), true},
      {"small integer and integer", I16(5), opEQ, I32(5), true},
      {"float and integer", F(2.5), opGT, I32(2), true},
      {"word and float", W(3), opEQ, F(3.0), true},
      {"floats", F(12.5), opLT, F(12.6), true},
      {"float 12.5 and BCD 12.50", F(12.5), opEQ, Bcd(12502), true},
      {"BCD 12.50 and float 12.5", Bcd(12502), opEQ, F(12.5), true},
      {"BCD above integer", Bcd(12502), opGT, I32(12), true},
      {"integer above BCD", I32(13), opGT, Bcd(12502), true},
      {"BCD small integer", Bcd(-72), opLT, I16(0), true},
      {"BCD of different scales", Bcd(12502), opEQ, Bcd(1250004), true},
      {"BCD order", Bcd(-72), opLT, Bcd(0), true},
      {"dates", D(kDay), opLT, D(kDay + 1), true},
      {"date and its midnight", D(kDay), opEQ, Ts(kMidnight), true},
      {"date before ten o'clock", D(kDay), opLT, Ts(kMidnight + 36000000), true},
      {"time stamp after its date", Ts(kMidnight + 36000000), opGT, D(kDay), true},
      {"time stamps", Ts(kMidnight), opGE, Ts(kMidnight), true},
      {"times", Tm(1000), opLT, Tm(2000), true},
      {"untyped against a value", Untyped(), opEQ, I32(5), false},
      {"untyped differs from a value", Untyped(), opNE, I32(5), true},
      {"untyped does not order", Untyped(), opGT, I32(5), false},
      {"value against untyped", I32(5), opNE, Untyped(), true},
      {"string and integer, =", Str("5"), opEQ, I32(5), false},
      {"string and integer, <>", Str("5"), opNE, I32(5), false},
      {"date and integer", D(5), opEQ, I32(5), false},
      {"time and date", Tm(5), opNE, D(5), false},
      {"BCD and date", Bcd(50), opLT, D(5), false},
      {"BLOB references", BlobRef(3), opEQ, BlobRef(3), false},
      {"BLOB references, <>", BlobRef(3), opNE, BlobRef(4), false},
      {"both null", Null(eftInteger), opEQ, Null(eftInteger), true},
      {"both null, <>", Null(eftInteger), opNE, Null(eftInteger), false},
      {"nulls of different types", Null(eftString), opEQ, Null(eftInteger), true},
      {"one null", Null(eftInteger), opEQ, I32(0), false},
      {"one null, <>", I32(0), opNE, Null(eftInteger), true},
      {"null orders by its stored zero", Null(eftInteger), opGT, I32(-1), true},
      {"null string orders as empty", Null(eftString), opLT, Str("a"), true},
  };
  for (const auto& c : cases) {
    const auto tree = OperatorNode(ncBinary, c.op, ConstNode(c.left), ConstNode(c.right));
    const TExprValue result = Evaluate(*tree);
    EXPECT_EQ(result.IsTrue(), c.holds) << c.what;
    // Stricter than IsTrue, which accepts any non-zero value: a comparison must write true as
    // 0xFFFF.
    EXPECT_EQ(result.Boolean16(), c.holds ? 0xFFFF : 0) << c.what;
    // Holds for the rows with null operands too: a comparison with null gives a plain true or
    // false, not a null result.
    EXPECT_FALSE(result.null) << c.what;
  }
}

// The left operand is a constant and not a bound field, so these nodes stay Compare steps and
// reach CompareWithOptions with both values. With a partial length of 3, "Smith" is cut to "Smi"
// and matches, while "Sm" has too few characters and differs. The ordering row is false although
// "b" is greater than "a", since a compare node holds for = and <> only.
TEST(ExprEvaluatorTest, CompareNodes) {
  const TExprLocale bytes{};
  const TExprLocale english{0x0409, 0};
  const struct {
    const char* what;
    TExprValue field;
    int32_t op;
    TExprValue constant;
    uint8_t partial;
    bool case_insensitive;
    TExprLocale locale;
    bool holds;
  } cases[] = {
      {"prefix of a longer value", Str("Smith"), opEQ, Str("Smi"), 3, false, bytes, true},
      {"prefix equal to the value", Str("Smi"), opEQ, Str("Smi"), 3, false, bytes, true},
      {"value shorter than the prefix", Str("Sm"), opEQ, Str("Smi"), 3, false, bytes, false},
      {"prefix, <>", Str("Sm"), opNE, Str("Smi"), 3, false, bytes, true},
      {"whole strings", Str("Smith"), opEQ, Str("Smi"), 0, false, bytes, false},
      {"case-insensitive without a locale", Str("smith"), opEQ, Str("SMITH"), 0, true, bytes, true},
      {"case-sensitive", Str("smith"), opEQ, Str("SMITH"), 0, false, bytes, false},
      {"case-insensitive prefix", Str("SMITHS"), opEQ, Str("smi"), 3, true, bytes, true},
      {"case-insensitive by the locale", Str("smith"), opEQ, Str("SMITH"), 0, true, english, true},
      {"prefix by the locale", Str("Smith"), opEQ, Str("Smi"), 3, false, english, true},
      {"null field", Null(eftString), opEQ, Str("Smi"), 3, false, bytes, false},
      {"null field, <>", Null(eftString), opNE, Str("Smi"), 3, false, bytes, true},
      {"untyped field", Untyped(), opNE, Str("Smi"), 3, false, bytes, true},
      {"not a string", I32(5), opEQ, Str("5"), 0, true, bytes, false},
      {"ordering operator", Str("b"), opGT, Str("a"), 0, true, bytes, false},
  };
  for (const auto& c : cases) {
    auto tree = OperatorNode(ncCompare, c.op, ConstNode(c.field), ConstNode(c.constant));
    tree->partial_length = c.partial;
    tree->case_insensitive = c.case_insensitive;
    EXPECT_EQ(Evaluate(*tree, c.locale).IsTrue(), c.holds) << c.what;
  }
}

TEST(ExprEvaluatorTest, UnaryAndLogicalOperators) {
  const auto is_blank = [](const TExprValue& v) {
    return Evaluate(*OperatorNode(ncUnary, opIsBlank, ConstNode(v), nullptr)).IsTrue();
  };
  EXPECT_TRUE(is_blank(Null(eftInteger)));
  // Blank means the null flag, not a zero value.
  EXPECT_FALSE(is_blank(I32(0)));
  EXPECT_FALSE(
      Evaluate(*OperatorNode(ncUnary, opNotBlank, ConstNode(Null(eftDate)), nullptr)).IsTrue());
  // NOT reads the operand's 16-bit value: any non-zero value is true.
  EXPECT_TRUE(Evaluate(*OperatorNode(ncUnary, opNOT, ConstNode(Bool(0)), nullptr)).IsTrue());
  EXPECT_FALSE(Evaluate(*OperatorNode(ncUnary, opNOT, ConstNode(Bool(2)), nullptr)).IsTrue());
  // Covers both ways through EvaluateBinary. With r = 0 under AND, or r = 1 under OR, the right
  // operand's own value is handed on; otherwise the left one decides. A handed-on true is
  // therefore 1 here and not 0xFFFF, which is why the check uses IsTrue instead of Boolean16.
  for (uint16_t l : {0, 1}) {
    for (uint16_t r : {0, 1}) {
      EXPECT_EQ(
          Evaluate(*OperatorNode(ncBinary, opAND, ConstNode(Bool(l)), ConstNode(Bool(r)))).IsTrue(),
          l && r);
      EXPECT_EQ(
          Evaluate(*OperatorNode(ncBinary, opOR, ConstNode(Bool(l)), ConstNode(Bool(r)))).IsTrue(),
          l || r);
    }
  }
  // Operators the rules do not cover give false and not null.
  const TExprValue other =
      Evaluate(*OperatorNode(ncBinary, opNOT, ConstNode(Bool(1)), ConstNode(Bool(1))));
  // Both operands are true, so false can only come from the node's initial result, which no rule
  // has overwritten.
  EXPECT_FALSE(other.IsTrue());
  EXPECT_FALSE(other.null);
  EXPECT_FALSE(Evaluate(*OperatorNode(ncUnary, opEQ, ConstNode(Bool(1)), nullptr)).IsTrue());
}

class ExprEvaluatorRecordTest : public ::testing::Test {
 protected:
  // Reads record_ as it is at the time of the call, so a test can store a field between two calls
  // and see the same filter change its answer.
  bool Matches(std::string_view filter, uint8_t options = 0) const {
    return table_.Matches(filter, record_, options);
  }

  // Must be declared before record_, whose initializer asks this table for a new record; members
  // are initialized in declaration order. Each test gets its own fixture, so stores do not carry
  // over.
  TTestTable table_ = StandardTable();
  std::vector<uint8_t> record_ = table_.NewRecord();
};

TEST_F(ExprEvaluatorRecordTest, NullFieldsAgainstNullAndValues) {
  // Qty has not been stored yet, so it is null. With both sides null = holds and <> does not.
  EXPECT_TRUE(Matches("Qty = NULL"));
  EXPECT_FALSE(Matches("Qty <> NULL"));
  // Ordering compares the zero bytes stored for a null field.
  EXPECT_FALSE(Matches("Qty > 0"));
  EXPECT_TRUE(Matches("Qty >= 0"));
  EXPECT_TRUE(Matches("Qty < 1"));
  EXPECT_FALSE(Matches("Qty = 0"));
  EXPECT_TRUE(Matches("Qty <> 0"));
  // An empty string is stored as null and written as a null constant.
  EXPECT_TRUE(Matches("Name = ''"));
  table_.PutText(record_, "Name", "Smith");
  // Stores the same zero bytes that a null field offers, so only the null flag changes; that alone
  // turns Qty = 0 from false to true and Qty = NULL from true to false.
  table_.PutNumber(record_, "Qty", int32_t{0});
  EXPECT_FALSE(Matches("Name = ''"));
  EXPECT_FALSE(Matches("Qty = NULL"));
  EXPECT_TRUE(Matches("Qty = 0"));
}

TEST_F(ExprEvaluatorRecordTest, FieldsAgainstFields) {
  int32_t day = 0;
  ASSERT_TRUE(platform::TryEncodeDayNumber(2000, 1, 2, day));
  // -1 and 65535 have the same 16 stored bits, so the comparison has to widen each by its own type
  // before it compares them.
  table_.PutNumber(record_, "Small", int16_t{-1});
  table_.PutNumber(record_, "Count", uint16_t{65535});
  table_.PutNumber(record_, "Price", 12.5);
  // 12502 stands for 12.50, which must equal the float 12.5 in Price.
  table_.PutNumber(record_, "Amount", int64_t{12502});
  table_.PutNumber(record_, "Born", day);
  table_.PutNumber(record_, "Stamp", day * 86400000.0);
  table_.PutText(record_, "Name", "5");
  table_.PutNumber(record_, "Qty", int32_t{5});
  EXPECT_FALSE(Matches("Small = Count"));
  EXPECT_TRUE(Matches("Small < Count"));
  EXPECT_TRUE(Matches("Price = Amount"));
  EXPECT_TRUE(Matches("Born = Stamp"));
  // Adds 36000000 ms, ten hours, so the stamp is still on the same day but no longer equals the
  // date, which counts as its midnight.
  table_.PutNumber(record_, "Stamp", day * 86400000.0 + 36000000.0);
  EXPECT_TRUE(Matches("Born < Stamp"));
  // A string and an integer do not compare, so both operators give false even though the text
  // reads as the same number.
  EXPECT_FALSE(Matches("Name = Qty"));
  EXPECT_FALSE(Matches("Name <> Qty"));
}

TEST_F(ExprEvaluatorRecordTest, PrefixAndCaseOptionsOnRecords) {
  for (const char* name : {"Smith", "Smi"}) {
    table_.PutText(record_, "Name", name);
    EXPECT_TRUE(Matches("Name = 'Smi*'")) << name;
    // With the option the asterisk is an ordinary character, so neither name equals the
    // four-character constant. The stored text "Smi*" below does.
    EXPECT_FALSE(Matches("Name = 'Smi*'", foNoPartialCompare)) << name;
  }
  table_.PutText(record_, "Name", "Sm");
  EXPECT_FALSE(Matches("Name = 'Smi*'"));
  table_.PutText(record_, "Name", "Smi*");
  EXPECT_TRUE(Matches("Name = 'Smi*'", foNoPartialCompare));
  table_.PutText(record_, "Name", "smith");
  EXPECT_TRUE(Matches("Name = 'SMITH'", foCaseInsensitive));
  EXPECT_FALSE(Matches("Name = 'SMITH'"));
  table_.PutNumber(record_, "Active", uint16_t{1});
  // Qty is still null, so Qty = 0 is false and NOT makes it true; Active then decides the AND.
  EXPECT_TRUE(Matches("Active AND NOT (Qty = 0)"));
  EXPECT_TRUE(Matches("Active = True"));
  EXPECT_FALSE(Matches("NOT Active"));
}

// The right operand is evaluated first; when it decides AND or OR, the left
// one is not, and its field not fetched.
TEST_F(ExprEvaluatorRecordTest, RightOperandFirstWithShortCircuit) {
  std::vector<std::string> fetched;
  const TFetchField base = table_.Fetcher();
  // Notes each field name in the order of reading and passes the read on, so the filter still sees
  // real values and the list shows which operands were evaluated.
  const TFetchField counting = [&](const FilterNode& node, std::span<const uint8_t> record,
                                   TExprValue& value) {
    fetched.push_back(node.field_name);
    base(node, record, value);
  };
  const auto run = [&](std::string_view filter) {
    fetched.clear();
    const TExprParser parser(table_, 0, filter);
    // No fields are bound here. Bound fields are read straight from the record without calling the
    // fetch, and the list would miss them. The decoded tree is a temporary, so it has to be
    // evaluated within this expression.
    return EvaluateExpr(*table_.Decode(parser.ExprBlob()), record_, counting, {}).IsTrue();
  };
  table_.PutNumber(record_, "Qty", int32_t{3});
  table_.PutText(record_, "Name", "X");
  // Qty is 3, so the right term is false and settles the AND; Name must not be read, although its
  // term would hold.
  EXPECT_FALSE(run("Name = 'X' AND Qty > 5"));
  EXPECT_EQ(fetched, std::vector<std::string>({"Qty"}));
  EXPECT_TRUE(run("Name = 'Y' OR Qty < 5"));
  EXPECT_EQ(fetched, std::vector<std::string>({"Qty"}));
  // With 7 the right term is true and leaves the AND open, so Name is read second.
  table_.PutNumber(record_, "Qty", int32_t{7});
  EXPECT_TRUE(run("Name = 'X' AND Qty > 5"));
  EXPECT_EQ(fetched, std::vector<std::string>({"Qty", "Name"}));
}

std::unique_ptr<FilterNode> FieldNode(const TFieldDescriptor& field) {
  auto node = std::make_unique<FilterNode>();
  node->node_class = ncField;
  node->op = opField;
  node->field_name = field.name;
  // The evaluator matches this number against the bound descriptors; a node whose number is not
  // among them is read through the fetch instead.
  node->field_number = field.field_number;
  node->field_type = field.type_code;
  node->data_size = field.data_size;
  return node;
}

// The field goes left and the constant right, the one arrangement that can be answered from the
// record directly. The constant must not be empty: Str would make it null, and the direct
// comparison needs a constant that has a value. The partial length and letter case count for
// compare nodes only.
std::unique_ptr<FilterNode> StringFieldComparison(int32_t node_class, int32_t op,
                                                  const TFieldDescriptor& field,
                                                  std::string_view constant, uint8_t partial,
                                                  bool case_insensitive) {
  auto tree = OperatorNode(node_class, op, FieldNode(field), ConstNode(Str(constant)));
  tree->partial_length = partial;
  tree->case_insensitive = case_insensitive;
  return tree;
}

// String fields shorter and longer than eight bytes, the head by which a
// text order remembers a text.
TTestTable StringFieldTable() {
  return TTestTable({{"One", eftString, 1},
                     {"Five", eftString, 5},
                     {"Seven", eftString, 7},
                     {"Eight", eftString, 8},
                     {"Long", eftString, 12}});
}

// A bound string field compared with a string constant is read where it
// lies in the record; that must answer as the tree does over the values the
// fetch fills, for every operator, null field, field length, partial length,
// letter case and locale, on every record and again from memory.
TEST(ExprEvaluatorStringFieldTest, AgreesWithTheFetchedValues) {
  const TTestTable table = StringFieldTable();
  const std::vector<std::string> texts = {"",
                                          "1",
                                          "12",
                                          "120",
                                          "2",
                                          "Smith",
                                          "smith",
                                          "SMITHS",
                                          "Smithson",
                                          "SmithsonIAN",
                                          "smithsonian1",
                                          "\xC8\xE2\xE0\xED",
                                          "\xE8\xE2\xE0\xED\xEE\xE2\xE8\xF7",
                                          "a\xAD"
                                          "b"};
  std::vector<std::vector<uint8_t>> records;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::vector<uint8_t> record = table.NewRecord();
    for (size_t k = 0; k < table.Descriptors().size(); ++k) {
      // Shifting by three texts per field gives the fields of one record different contents:
      // record 0 gets texts 0, 3, 6, 9 and 12. Over the 14 records each field is still given every
      // text once.
      table.PutText(record, table.Descriptors()[k].name, texts[(i + 3 * k) % texts.size()]);
    }
    records.push_back(record);
  }
  // A damaged record: null flags over stored characters, which the
  // ordering operators still compare.
  std::vector<uint8_t> damaged = records[5];
  // The byte at a field's offset is its null flag, and zero marks the field null. The characters
  // after it stay, so = and <> see a null while the ordering operators see text.
  for (const TFieldDescriptor& field : table.Descriptors()) damaged[field.offset] = 0;
  records.push_back(damaged);

  const std::vector<std::string> constants = {"1",        "12",          "Smith",
                                              "SMITHSON", "Smithsonian", "\xE8\xE2\xE0\xED"};
  // Each field and constant gives 6 two-operand trees and 3 x 5 x 2 = 30 compare trees, so 5
  // fields and 6 constants make 1080 trees. Partial lengths 8 and 9 lie at and just past the
  // eight-byte head.
  std::vector<std::unique_ptr<FilterNode>> trees;
  for (const TFieldDescriptor& field : table.Descriptors()) {
    for (const std::string& constant : constants) {
      for (const int32_t op : {opEQ, opNE, opGT, opLT, opGE, opLE}) {
        trees.push_back(StringFieldComparison(ncBinary, op, field, constant, 0, false));
      }
      // A compare node holds for = and <> only.
      for (const int32_t op : {opEQ, opNE, opGT}) {
        for (const uint8_t partial : {0, 1, 3, 8, 9}) {
          for (const bool case_insensitive : {false, true}) {
            trees.push_back(
                StringFieldComparison(ncCompare, op, field, constant, partial, case_insensitive));
          }
        }
      }
    }
  }
  int held = 0;
  int evaluated = 0;
  for (const TExprLocale locale : {TExprLocale{}, kEnglish, kRussian}) {
    for (const std::unique_ptr<FilterNode>& tree : trees) {
      // Binding the descriptors turns the root into a single string field step that reads the
      // record itself. One evaluator serves all records, so its text order carries over from
      // record to record.
      TExprEvaluator bound(*tree, table.Fetcher(), locale, table.Descriptors());
      std::vector<bool> expected;
      for (const std::vector<uint8_t>& record : records) {
        // The reference binds no fields and uses a new evaluator for each record, so nothing
        // remembered from an earlier record can affect it.
        expected.push_back(EvaluateExpr(*tree, record, table.Fetcher(), locale).IsTrue());
      }
      // The second pass repeats texts the text order has already met; an answer taken from memory
      // must equal the one worked out first.
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < records.size(); ++i) {
          ASSERT_EQ(bound.Evaluate(records[i]).IsTrue(), expected[i])
              << "field " << tree->left->field_name << " class " << tree->node_class << " op "
              << tree->op << " constant '" << tree->right->value.bytes.data() << "' partial "
              << int{tree->partial_length} << " case-insensitive " << tree->case_insensitive
              << " locale " << locale.language_id << " record " << i << " pass " << pass;
          held += expected[i] ? 1 : 0;
          ++evaluated;
        }
      }
    }
  }
  // Agreement would mean little if nearly all answers were the same. Of 1080 trees x 3 locales x
  // 15 records x 2 passes = 97200 evaluations, more than 9720 and fewer than 87480 must hold.
  EXPECT_GT(held, evaluated / 10);
  EXPECT_LT(held, evaluated - evaluated / 10);
}

// The comparison raises where the field read raises: for an image that ends
// inside the field, and for a locale the system does not know, on every
// record, even one equal to the constant.
TEST(ExprEvaluatorStringFieldTest, RaisesAsTheFieldRead) {
  const TTestTable table = StringFieldTable();
  const TFieldDescriptor& five = table.Descriptor("Five");
  std::vector<uint8_t> record = table.NewRecord();
  table.PutText(record, "Five", "12");
  // The field takes its null flag byte and then data_size bytes of value, so an image ending at
  // offset + data_size lacks the value's last byte.
  const std::vector<uint8_t> cut(record.begin(), record.begin() + five.offset + five.data_size);
  // Returns 0 when nothing is raised, so a missing error shows up as a wrong code. Exceptions of
  // other types pass through and fail the test.
  const auto error_code = [](const auto& evaluate) -> int {
    try {
      evaluate();
    } catch (const ETorvikEngineError& error) {
      return error.Code();
    }
    return 0;
  };
  for (const int32_t node_class : {ncBinary, ncCompare}) {
    const auto tree = StringFieldComparison(node_class, opEQ, five, "12", 0, false);
    TExprEvaluator bound(*tree, table.Fetcher(), kRussian, table.Descriptors());
    EXPECT_EQ(error_code([&] { bound.Evaluate(cut); }), kErrRecordBuffersCorrupt);
    EXPECT_EQ(error_code([&] { EvaluateExpr(*tree, cut, table.Fetcher(), kRussian); }),
              kErrRecordBuffersCorrupt);
    // The same evaluator must still answer after a failed read, so an error may not leave state
    // behind that spoils the next record.
    EXPECT_TRUE(bound.Evaluate(record).IsTrue());

    const TExprLocale unknown{0x0999, 0};
    // Making the evaluator is outside error_code: an unknown locale must not raise here, but when
    // a record is evaluated.
    TExprEvaluator unknown_bound(*tree, table.Fetcher(), unknown, table.Descriptors());
    // Run twice because the failed comparison must not be remembered as an answer; the second try
    // has to raise again.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(error_code([&] { unknown_bound.Evaluate(record); }), kErrLanguageDriverMissing);
    }
    EXPECT_EQ(error_code([&] { EvaluateExpr(*tree, record, table.Fetcher(), unknown); }),
              kErrLanguageDriverMissing);
  }
}

TEST(ExprTreeTest, CopyIsDeepAndIndependent) {
  EXPECT_EQ(CopyExprTree(nullptr), nullptr);
  const TTestTable table = StandardTable();
  // The root is OR. Its left child is the compare node for Name with partial length 3, and its
  // right child is NOT, whose left child is Qty = 5. The member chains below follow this shape.
  const TExprParser parser(table, 0, "Name = 'Smi*' OR NOT (Qty = 5)");
  const auto tree = table.Decode(parser.ExprBlob());
  auto copy = CopyExprTree(tree.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->left.get(), tree->left.get());
  EXPECT_EQ(copy->left->partial_length, 3);
  EXPECT_EQ(copy->left->left->field_name, "Name");
  EXPECT_EQ(copy->right->left->right->value.bytes[0], 5);
  // Writes to a value and a name deep in the copy; the original would change as well if the two
  // trees shared nodes.
  copy->right->left->right->value.bytes[0] = 6;
  copy->left->left->field_name = "Other";
  EXPECT_EQ(tree->right->left->right->value.bytes[0], 5);
  EXPECT_EQ(tree->left->left->field_name, "Name");
  // Takes the copy over by move, so copy must not be used afterwards. The original tree is
  // released separately by its own owner.
  FreeExprTree(std::move(copy));
}

}  // namespace
}  // namespace torvik
