#include "engine/expr/expr_evaluator.h"

#include <algorithm>
#include <vector>

namespace torvik {

namespace {

// Levels of the tree below and including the node.
size_t TreeDepth(const FilterNode* node) {
  if (node == nullptr) return 0;
  return 1 + std::max(TreeDepth(node->left.get()), TreeDepth(node->right.get()));
}

// Working results live in slots on the heap, two per level of the tree (one
// for each side of a two-operand node), so that the stack holds no values:
// a blob's tree may be several thousand levels deep.
class TExprEvaluator {
 public:
  TExprEvaluator(const FilterNode& root, std::span<const uint8_t> record,
                 const TFetchField& fetch_field, TExprLocale locale)
      : record_(record), fetch_field_(fetch_field), locale_(locale), slots_(2 * TreeDepth(&root)) {}

  // The node's result: the constant itself, or the slot of the node's level
  // and side. A slot starts as a copy of the node's value, so a result that
  // no rule writes stays false and not null.
  const TExprValue& Evaluate(const FilterNode& node, size_t level, size_t side) {
    if (node.node_class == ncConst) return node.value;
    TExprValue& result = slots_[2 * level + side];
    result = node.value;
    switch (node.node_class) {
      case ncField:
        fetch_field_(node, record_, result);
        break;
      case ncUnary:
        EvaluateUnary(node, level, result);
        break;
      case ncBinary:
        EvaluateBinary(node, level, result);
        break;
      case ncCompare: {
        const TExprValue& field = Evaluate(*node.left, level + 1, kLeft);
        const TExprValue& constant = Evaluate(*node.right, level + 1, kRight);
        result.SetBoolean(CompareWithOptions(node.op, field, constant, node.partial_length,
                                             node.case_insensitive, locale_));
        break;
      }
    }
    return result;
  }

 private:
  static constexpr size_t kLeft = 0;
  static constexpr size_t kRight = 1;

  void EvaluateUnary(const FilterNode& node, size_t level, TExprValue& result) {
    const TExprValue& operand = Evaluate(*node.left, level + 1, kLeft);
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

  void EvaluateBinary(const FilterNode& node, size_t level, TExprValue& result) {
    const TExprValue& right = Evaluate(*node.right, level + 1, kRight);
    if ((node.op == opAND && !right.IsTrue()) || (node.op == opOR && right.IsTrue())) {
      result = right;
      return;
    }
    const TExprValue& left = Evaluate(*node.left, level + 1, kLeft);
    switch (node.op) {
      case opAND:
      case opOR:
        // The right operand did not decide: it is true under AND and false
        // under OR, so the left operand decides.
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
  }

  std::span<const uint8_t> record_;
  const TFetchField& fetch_field_;
  TExprLocale locale_;
  std::vector<TExprValue> slots_;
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
  return TExprEvaluator(node, record, fetch_field, locale).Evaluate(node, 0, 0);
}

}  // namespace torvik
