#include "engine/expr/expr_evaluator.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace torvik {

namespace {

bool HasOperands(const FilterNode& node) {
  return node.node_class == ncUnary || node.node_class == ncBinary || node.node_class == ncCompare;
}

// A comparison whose right operand is a string constant with a value: its
// strings order against that constant.
std::unique_ptr<TConstantTextOrder> TextOrderFor(const FilterNode& node, TExprLocale locale) {
  // Without a language id strings compare as bytes, which costs no more
  // than a lookup would.
  if (locale.language_id == 0 || !ComparesWithStringConstant(node)) return nullptr;
  const bool compare_node = node.node_class == ncCompare;
  return std::make_unique<TConstantTextOrder>(locale, node.right->value.Text(),
                                              compare_node ? node.partial_length : 0,
                                              compare_node && node.case_insensitive);
}

}  // namespace

TExprEvaluator::TExprEvaluator(const FilterNode& root, TFetchField fetch_field, TExprLocale locale,
                               std::span<const TFieldDescriptor> bound_fields)
    : fetch_field_(std::move(fetch_field)), locale_(locale) {
  // Breadth first, without recursion: a blob's tree may be several thousand
  // levels deep.
  steps_.emplace_back(&root);
  for (uint32_t i = 0; i < steps_.size(); ++i) {
    const FilterNode* node = steps_[i].node;
    if (node == nullptr || !HasOperands(*node)) continue;
    AddOperand(i, node->left.get(), false);
    if (node->node_class != ncUnary) AddOperand(i, node->right.get(), true);
  }
  results_.resize(steps_.size());
  // Operands come after their node: from the last step back, the field a
  // comparison reads is bound before the comparison is set up.
  for (size_t i = steps_.size(); i-- > 0;) {
    TStep& step = steps_[i];
    SetUpStep(step, bound_fields);
    // A field read writes the field's data size of bytes only: the rest
    // stays zero.
    if (step.node != nullptr && step.kind != TStepKind::Field) results_[i] = step.node->value;
    SetUpStringField(step);
  }
}

void TExprEvaluator::SetUpStep(TStep& step, std::span<const TFieldDescriptor> bound_fields) {
  if (step.node == nullptr) return;
  const FilterNode& node = *step.node;
  switch (node.node_class) {
    case ncConst:
      step.kind = TStepKind::Constant;
      break;
    case ncField: {
      step.kind = TStepKind::Field;
      const auto bound = std::find_if(
          bound_fields.begin(), bound_fields.end(),
          [&](const TFieldDescriptor& f) { return f.field_number == node.field_number; });
      if (bound != bound_fields.end()) step.field = &*bound;
      break;
    }
    case ncUnary:
      step.kind = TStepKind::Unary;
      break;
    case ncBinary:
      step.kind = TStepKind::Binary;
      break;
    case ncCompare:
      step.kind = TStepKind::Compare;
      break;
    default:
      return;
  }
  step.text_order = TextOrderFor(node, locale_);
}

void TExprEvaluator::SetUpStringField(TStep& step) {
  if (step.kind != TStepKind::Binary && step.kind != TStepKind::Compare) return;
  const TFieldDescriptor* field = steps_[step.left].field;
  if (field == nullptr || !TStringFieldComparison::Applies(*step.node, *field)) return;
  step.string_field = std::make_unique<TStringFieldComparison>(*step.node, *field, locale_,
                                                               std::move(step.text_order));
  step.kind = TStepKind::StringField;
}

const TExprValue& TExprEvaluator::ReadField(const TStep& step, TExprValue& result) {
  if (step.field == nullptr) {
    fetch_field_(*step.node, record_, result);
    return result;
  }
  // What FetchField does, but the bytes past the field's data size are
  // still zero from the start.
  result.null = GetFieldValue(*step.field, record_, result.bytes.data());
  result.data_type = step.field->type_code;
  result.size = step.field->data_size;
  return result;
}

void TExprEvaluator::AddOperand(uint32_t parent, const FilterNode* operand, bool right) {
  (right ? steps_[parent].right : steps_[parent].left) = static_cast<uint32_t>(steps_.size());
  steps_.emplace_back(operand);
}

const TExprValue& TExprEvaluator::Evaluate(std::span<const uint8_t> record) {
  record_ = record;
  return EvaluateStep(0);
}

const TExprValue& TExprEvaluator::EvaluateStep(uint32_t index) {
  TStep& step = steps_[index];
  TExprValue& result = results_[index];
  switch (step.kind) {
    case TStepKind::StringField:
      result.SetBoolean(step.string_field->Holds(record_));
      return result;
    case TStepKind::Constant:
      return step.node->value;
    case TStepKind::Field:
      return ReadField(step, result);
    case TStepKind::Unary:
      return EvaluateUnary(step, result);
    case TStepKind::Binary:
      return EvaluateBinary(step, result);
    case TStepKind::Compare: {
      const FilterNode& node = *step.node;
      const TExprValue& field = EvaluateStep(step.left);
      const TExprValue& constant = EvaluateStep(step.right);
      result.SetBoolean(CompareWithOptions(node.op, field, constant, node.partial_length,
                                           node.case_insensitive, locale_, step.text_order.get()));
      return result;
    }
    case TStepKind::Inert:
      break;
  }
  return result;
}

const TExprValue& TExprEvaluator::EvaluateUnary(TStep& step, TExprValue& result) {
  const TExprValue& operand = EvaluateStep(step.left);
  switch (step.node->op) {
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
  return result;
}

const TExprValue& TExprEvaluator::EvaluateBinary(TStep& step, TExprValue& result) {
  const int32_t op = step.node->op;
  const TExprValue& right = EvaluateStep(step.right);
  // The right operand's result stays as it is until this node is evaluated
  // again, so the node can hand it on instead of copying it.
  if ((op == opAND && !right.IsTrue()) || (op == opOR && right.IsTrue())) return right;
  const TExprValue& left = EvaluateStep(step.left);
  switch (op) {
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
      result.SetBoolean(CompareValues(op, left, right, locale_, step.text_order.get()));
      break;
  }
  return result;
}

void FetchField(const TFieldDescriptor& field, std::span<const uint8_t> record, TExprValue& value,
                const TOpenBlobValues* open_blobs) {
  value.bytes.fill(0);
  value.null = GetFieldValue(field, record, value.bytes.data(), open_blobs);
  value.data_type = field.type_code;
  value.size = field.data_size;
}

TExprValue EvaluateExpr(const FilterNode& node, std::span<const uint8_t> record,
                        const TFetchField& fetch_field, TExprLocale locale) {
  return TExprEvaluator(node, fetch_field, locale).Evaluate(record);
}

}  // namespace torvik
