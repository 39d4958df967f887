// Random filter texts over random records: the parsed, written, decoded and
// evaluated filter must agree with a direct reading of the same condition.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/expr_test_support.h"

namespace torvik {
namespace {

using testing::TTestTable;

// One record as the reference sees it: a value or nothing per field.
struct TRow {
  std::optional<std::string> name, city;
  std::optional<int32_t> qty;
  std::optional<int16_t> small;
  std::optional<uint16_t> active;
  std::optional<double> price;
};

// A value of a numeric field with the zero a null field stores.
struct TNumber {
  bool null;
  double value;
};

// Produces records and conditions from one random sequence. Each condition pairs its filter text
// with a function that decides the same condition directly on a TRow, without the parser or the
// evaluator. The functions capture values only, so they stay valid on their own. Every draw
// advances the shared engine, so adding or reordering draws changes all later cases for a given
// seed.
class TRandomFilters {
 public:
  explicit TRandomFilters(uint32_t seed) : random_(seed) {}

  TRow RandomRow() {
    TRow row;
    // Each field is filled in two cases out of three and is null otherwise. A stored text has at
    // least one character, which keeps it distinct from null.
    if (Chance(3)) row.name = RandomText(true);
    if (Chance(3)) row.city = RandomText(true);
    if (Chance(3)) row.qty = Between(-3, 3);
    if (Chance(3)) row.small = static_cast<int16_t>(Between(-3, 3));
    if (Chance(3)) row.active = static_cast<uint16_t>(Between(0, 1));
    // Gives halves from -1.5 to 2.0, which a double holds exactly, so equality with a constant is
    // reliable.
    if (Chance(3)) row.price = Between(-3, 4) * 0.5;
    return row;
  }

  // A random condition: its text, and its value by the reference reading.
  struct TCondition {
    std::string text;
    std::function<bool(const TRow&)> holds;
  };

  // Kinds 0 to 3 are single tests, 4 is NOT, 5 is AND and 6 is OR. At depth 0 only the single
  // tests can be drawn, which ends the recursion.
  TCondition RandomCondition(int depth, uint8_t options) {
    const int kind = depth <= 0 ? Between(0, 3) : Between(0, 6);
    switch (kind) {
      case 0:
        return NumberComparison();
      case 1:
        return StringComparison(options);
      case 2:
        return FieldComparison();
      case 3:
        return NullOrBooleanTest();
      case 4: {
        TCondition operand = Chance(2) ? NumberComparison() : RandomCondition(depth - 1, options);
        // Among the generated texts only the field "Active" has no blank, so this also covers NOT
        // in front of an operand without parentheses.
        const bool bare = operand.text.find(' ') == std::string::npos;
        return {Word("NOT") + " " + (bare ? operand.text : "(" + operand.text + ")"),
                [h = operand.holds](const TRow& r) { return !h(r); }};
      }
      default: {
        // Two statements fix the order of the draws. Inside one expression the compiler could
        // evaluate the operands in either order.
        const TCondition left = RandomCondition(depth - 1, options);
        const TCondition right = RandomCondition(depth - 1, options);
        const bool is_and = kind == 5;
        // Both operands are in parentheses, so the text means the same as the reference function
        // whatever the precedence of AND and OR.
        return {"(" + left.text + ") " + Word(is_and ? "AND" : "OR") + " (" + right.text + ")",
                [is_and, l = left.holds, r = right.holds](const TRow& row) {
                  return is_and ? l(row) && r(row) : l(row) || r(row);
                }};
      }
    }
  }

 private:
  TCondition NumberComparison() {
    const int which = Between(0, 2);
    const char* field = which == 0 ? "Qty" : which == 1 ? "Small" : "Price";
    const double constant = which == 2 ? Between(-4, 4) * 0.5 : Between(-4, 4);
    // Drawing a number relies on the six relations having consecutive values from opEQ to opLE, in
    // the order that OperatorText lists them.
    const int op = Between(opEQ, opLE);
    std::string constant_text = FormatNumber(constant);
    // Half of the texts put the constant first with the relation turned round: Qty < 3 is also
    // written 3 > Qty. The reference keeps the original operator for both.
    std::string text = Chance(2) ? std::string(field) + " " + OperatorText(op) + " " + constant_text
                                 : constant_text + " " + OperatorText(Mirrored(op)) + " " + field;
    return {text, [which, op, constant](const TRow& row) {
              const TNumber value = NumberOf(row, which);
              return NumberHolds(op, value, TNumber{false, constant});
            }};
  }

  TCondition StringComparison(uint8_t options) {
    const bool city = Chance(2);
    const int op = Between(opEQ, opLE);
    std::string constant = RandomText(false);
    // The star may follow an empty text, which yields the lone '*' that must be taken literally.
    if ((op == opEQ || op == opNE) && Chance(2)) constant += "*";
    const std::string text =
        std::string(city ? "City" : "[Name]") + " " + OperatorText(op) + " '" + constant + "'";
    return {
        text, [=](const TRow& row) {
          const std::optional<std::string>& field = city ? row.city : row.name;
          const std::string stored = field.value_or("");
          // Ordering ignores both options and treats a null field as an empty text, so it is
          // settled before the rules for equality.
          if (op != opEQ && op != opNE) return StringHolds(op, stored, constant);
          // Comparing with an empty constant is a null test: = holds for a null field and <> for a
          // filled one.
          if (constant.empty()) return (op == opEQ) == !field.has_value();
          std::string wanted = constant;
          bool prefix = false;
          if ((options & foNoPartialCompare) == 0 && wanted.size() > 1 && wanted.back() == '*') {
            wanted.pop_back();
            prefix = true;
          }
          // A null field differs from every non-empty constant, so <> holds and = does not, with
          // or without a prefix.
          if (!field) return op == opNE;
          std::string value = *field;
          if (options & foCaseInsensitive) {
            value = platform::UpperCase(value);
            wanted = platform::UpperCase(wanted);
          }
          const bool equal = prefix ? value.starts_with(wanted) : value == wanted;
          // Equality answers = directly and <> in reverse. With 'ab*' and the stored value "abA",
          // equal is true, so = holds and <> fails.
          return (op == opEQ) == equal;
        }};
  }

  // Takes no options, because two fields are compared in full and with regard to case under every
  // option set.
  TCondition FieldComparison() {
    const int op = Between(opEQ, opLE);
    const int pair = Between(0, 2);
    const char* texts[] = {"Qty %s Small", "Name %s City", "Price %s Qty"};
    const std::string text = platform::Format(texts[pair], OperatorText(op));
    return {text, [pair, op](const TRow& row) {
              if (pair == 1) {
                if ((op == opEQ || op == opNE) && (!row.name || !row.city)) {
                  // Two nulls are equal; a null and a text are not.
                  return (op == opEQ) == (!row.name && !row.city);
                }
                return StringHolds(op, row.name.value_or(""), row.city.value_or(""));
              }
              // Index 0 is Qty, 1 is Small and 2 is Price, as NumberOf reads them, so the pairs
              // are Qty with Small and Price with Qty.
              const TNumber left = NumberOf(row, pair == 0 ? 0 : 2);
              const TNumber right = NumberOf(row, pair == 0 ? 1 : 0);
              return NumberHolds(op, left, right);
            }};
  }

  TCondition NullOrBooleanTest() {
    switch (Between(0, 2)) {
      case 0:
        return {"Qty = " + Word("NULL"), [](const TRow& r) { return !r.qty; }};
      case 1:
        return {Word("NULL") + " <> Name", [](const TRow& r) { return r.name.has_value(); }};
      default:
        // A null Boolean counts as false.
        return {"Active", [](const TRow& r) { return r.active.value_or(0) != 0; }};
    }
  }

  static TNumber NumberOf(const TRow& row, int which) {
    if (which == 0) return {!row.qty, static_cast<double>(row.qty.value_or(0))};
    if (which == 1) return {!row.small, static_cast<double>(row.small.value_or(0))};
    return {!row.price, row.price.value_or(0.0)};
  }

  // Only = and <> look at null: null equals null alone; ordering compares
  // the stored zero.
  static bool NumberHolds(int op, TNumber left, TNumber right) {
    if ((op == opEQ || op == opNE) && (left.null || right.null)) {
      return (op == opEQ) == (left.null && right.null);
    }
    // Nulls get here only with an ordering operator, or not at all: a null Qty satisfies Qty < 1
    // because its stored 0 is less than 1.
    return Holds(op, left.value < right.value ? -1 : left.value > right.value ? 1 : 0);
  }

  static bool StringHolds(int op, const std::string& left, const std::string& right) {
    // Compares by character code, so "A" sorts before "a". This matches an evaluation without a
    // locale, not one under kEnglish.
    const int order = left.compare(right);
    return Holds(op, order < 0 ? -1 : order > 0 ? 1 : 0);
  }

  // The order is negative, zero or positive as the left side is less than, equal to or greater
  // than the right.
  static bool Holds(int op, int order) {
    switch (op) {
      case opEQ:
        return order == 0;
      case opNE:
        return order != 0;
      case opGT:
        return order > 0;
      case opLT:
        return order < 0;
      case opGE:
        return order >= 0;
      default:
        return order <= 0;
    }
  }

  static const char* OperatorText(int op) {
    const char* texts[] = {"=", "<>", ">", "<", ">=", "<="};
    return texts[op - opEQ];
  }

  static int Mirrored(int op) {
    switch (op) {
      case opGT:
        return opLT;
      case opLT:
        return opGT;
      case opGE:
        return opLE;
      case opLE:
        return opGE;
      default:
        return op;
    }
  }

  // Whole values are written without a decimal point, as the integer fields need: 2.0 gives "2"
  // and -1.5 gives "-1.5". One decimal is exact because the generator makes no fraction other than
  // a half.
  static std::string FormatNumber(double value) {
    return value == static_cast<int>(value) ? std::to_string(static_cast<int>(value))
                                            : platform::Format("%.1f", value);
  }

  // A keyword in random letter case.
  std::string Word(std::string word) {
    for (char& c : word) {
      if (Chance(2)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
  }

  std::string RandomText(bool stored) {
    std::string text;
    const int length = Between(stored ? 1 : 0, 3);
    // Three letters and at most three characters make equal texts, shared prefixes and differences
    // in case alone frequent.
    for (int i = 0; i < length; ++i) text.push_back("abA"[Between(0, 2)]);
    return text;
  }

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // True except once in one_in draws: Chance(3) holds two times out of three, Chance(2) half the
  // time.
  bool Chance(int one_in) { return Between(1, one_in) != 1; }

  std::mt19937 random_;
};

constexpr TExprLocale kEnglish{0x0409, 0};

TEST(ExprRandomTest, EvaluatedBlobsAgreeWithTheReference) {
  const TTestTable table({{"Name", eftString, 10},
                          {"City", eftString, 10},
                          {"Qty", eftInteger},
                          {"Small", eftSmallInt},
                          {"Active", eftBoolean},
                          {"Price", eftFloat}});
  TRandomFilters generator(5551212);
  std::vector<TRow> rows;
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 24; ++i) {
    // The row for the reference and the record for the evaluator are filled side by side and kept
    // at the same index. Fields that the row leaves out are not written, so the record has to read
    // them as null.
    const TRow row = generator.RandomRow();
    std::vector<uint8_t> record = table.NewRecord();
    if (row.name) table.PutText(record, "Name", *row.name);
    if (row.city) table.PutText(record, "City", *row.city);
    if (row.qty) table.PutNumber(record, "Qty", *row.qty);
    if (row.small) table.PutNumber(record, "Small", *row.small);
    if (row.active) table.PutNumber(record, "Active", *row.active);
    if (row.price) table.PutNumber(record, "Price", *row.price);
    rows.push_back(row);
    records.push_back(record);
  }
  const uint8_t option_sets[] = {0, foCaseInsensitive, foNoPartialCompare,
                                 foCaseInsensitive | foNoPartialCompare};
  int matched = 0;
  int evaluated = 0;
  for (int round = 0; round < 1500; ++round) {
    // Takes the option sets in turn, 375 rounds each. The same options go to the generator and the
    // parser, since the reference for string comparisons depends on them.
    const uint8_t options = option_sets[round % 4];
    const auto condition = generator.RandomCondition(3, options);
    const TExprParser parser(table, options, condition.text);
    const std::unique_ptr<FilterNode> tree = table.Decode(parser.ExprBlob());
    ASSERT_NE(tree, nullptr) << condition.text;
    // One evaluator each over all the records, as a scan uses it: reading
    // the fields straight from the records, and, under a locale, answering
    // repeated texts from what its text orders remember. Each must agree
    // with a fresh evaluation of the record, which asks the locale itself.
    TExprEvaluator by_bytes(*tree, table.Fetcher(), {}, table.Descriptors());
    TExprEvaluator by_locale(*tree, table.Fetcher(), kEnglish, table.Descriptors());
    for (size_t i = 0; i < rows.size(); ++i) {
      const bool result = EvaluateExpr(*tree, records[i], table.Fetcher(), {}).IsTrue();
      // The reference compares plain bytes, so it is checked only against the evaluation without a
      // locale.
      ASSERT_EQ(result, condition.holds(rows[i]))
          << condition.text << " options " << int{options} << " record " << i;
      ASSERT_EQ(by_bytes.Evaluate(records[i]).IsTrue(), result)
          << condition.text << " record " << i;
      // Under a locale, texts may order differently from their bytes, so the reused evaluator is
      // compared with a fresh one under the same locale and not with the reference.
      ASSERT_EQ(by_locale.Evaluate(records[i]).IsTrue(),
                EvaluateExpr(*tree, records[i], table.Fetcher(), kEnglish).IsTrue())
          << condition.text << " options " << int{options} << " record " << i;
      matched += result ? 1 : 0;
      ++evaluated;
    }
  }
  // Both outcomes occur often enough for the comparison to mean something.
  EXPECT_GT(matched, evaluated / 10);
  // With 1500 rounds over 24 records, evaluated ends at 36000, so matched must lie between 3600
  // and 32400, both excluded.
  EXPECT_LT(matched, evaluated - evaluated / 10);
}

}  // namespace
}  // namespace torvik
