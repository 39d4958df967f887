#include "engine/expr/expr_evaluator.h"

namespace torvik {

namespace {

class TExprEvaluator {
 public:
  TExprEvaluator(std::span<const uint8_t> record, const TFetchField& fetch_field,
                 TExprLocale locale)
      : record_(record), fetch_field_(fetch_field), locale_(locale) {}

  // The node's result. It starts as a copy of the node's value slot, so a
  // result no rule writes stays false and not null.
  TExprValue Evaluate(const FilterNode& node) const {
    TExprValue result = node.value;
    switch (node.node_class) {
      case ncField:
        fetch_field_(node, record_, result);
        break;
      case ncConst:
        break;
      case ncUnary:
        EvaluateUnary(node, result);
        break;
      case ncBinary:
        return EvaluateBinary(node, result);
      case ncCompare:
        result.SetBoolean(CompareWithOptions(node.op, Evaluate(*node.left), Evaluate(*node.right),
                                             node.partial_length, node.case_insensitive, locale_));
        break;
    }
    return result;
  }

 private:
  void EvaluateUnary(const FilterNode& node, TExprValue& result) const {
    const TExprValue operand = Evaluate(*node.left);
    switch (node.op) {
      case opIsBlank:
        result.SetBoolean(operand.null);
        break;
      case opNotBlank:
        result.SetBoolean(!operand.null);
        break;
      case opNOT:
        result.SetBoolean(!operand.IsTrue());
        break;
    }
  }

  TExprValue EvaluateBinary(const FilterNode& node, TExprValue& result) const {
    TExprValue right = Evaluate(*node.right);
    if ((node.op == opAND && !right.IsTrue()) || (node.op == opOR && right.IsTrue())) {
      return right;
    }
    const TExprValue left = Evaluate(*node.left);
    switch (node.op) {
      case opAND:
      case opOR:
        // The right operand did not decide, so it is true under AND and
        // false under OR: the left operand decides.
        result.SetBoolean(left.IsTrue());
        break;
      case opEQ:
      case opNE:
      case opGT:
      case opLT:
      case opGE:
      case opLE:
        result.SetBoolean(CompareValues(node.op, left, right, locale_));
        break;
    }
    return result;
  }

  std::span<const uint8_t> record_;
  const TFetchField& fetch_field_;
  TExprLocale locale_;
};

}  // namespace

void FetchField(const TFieldDescriptor& field, std::span<const uint8_t> record, TExprValue& value,
                const TOpenBlobValues* open_blobs) {
  value.bytes.fill(0);
  value.null = GetFieldValue(field, record, value.bytes.data(), open_blobs);
  value.data_type = field.type_code;
  value.size = field.data_size;
}

TExprValue EvaluateExpr(const FilterNode& node, std::span<const uint8_t> record,
                        const TFetchField& fetch_field, TExprLocale locale) {
  return TExprEvaluator(record, fetch_field, locale).Evaluate(node);
}

}  // namespace torvik
