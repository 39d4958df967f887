/*
 * Decides for each node of a condition tree whether indexes or record reads answer it.
 * ClassifyTree walks the operands before their logical parent, IndexForCondition recognises the
 * conditions key ranges can answer, and SelectIndexForField looks for a fitting index. AND, OR and
 * NOT then combine what their operands were given. The walk writes the classifications into the
 * tree and may exchange the operands of an AND.
 */
#include "engine/index/filter_classification.h"

#include <utility>
#include <vector>

namespace torvik {

namespace {

bool IsField(const FilterNode* node) { return node != nullptr && node->node_class == ncField; }
bool IsConstant(const FilterNode* node) { return node != nullptr && node->node_class == ncConst; }

// A constant that key bounds compare the way the evaluator compares it with
// the field: of the field's own type, and (strings) no longer than the
// field's characters.
bool BoundableConstant(const FilterNode& field, const FilterNode& constant) {
  const TExprValue& value = constant.value;
  if (value.data_type != field.field_type) return false;
  if (value.data_type != eftString || value.null) return true;
  // A string constant's size counts its zero byte; so does the field's.
  return value.size <= field.data_size;
}

// Relies on the operators from opGT to opLE being consecutive in TExprOperator.
bool IsOrderingOperator(int32_t op) { return op >= opGT && op <= opLE; }

// The classification a node gets from its operands' classifications.
uint8_t ClassifyAnd(FilterNode& node) {
  // Operands classified 2 and 0 become 0 and 2, and the AND gets 1. Exchanging them does not
  // change which records meet the condition.
  if (node.left->classification > node.right->classification) std::swap(node.left, node.right);
  const uint8_t left = node.left->classification;
  const uint8_t right = node.right->classification;
  if (left == kByIndex && right == kByIndex) return kByIndex;
  if (left == kByRecord && right == kByRecord) return kByRecord;
  // Reached by every other pair, such as 0 with 2 or 1 with 1.
  return kPartlyByIndex;
}

uint8_t ClassifyNode(const TIndexFile& file, FilterNode& node) {
  if (IndexForCondition(file, node)) return kByIndex;
  if (node.node_class == ncUnary && node.op == opNOT) return node.left->classification;
  if (node.node_class == ncBinary && node.op == opAND) return ClassifyAnd(node);
  if (node.node_class == ncBinary && node.op == opOR) {
    const bool both =
        node.left->classification == kByIndex && node.right->classification == kByIndex;
    // An OR is never partly answered: a record outside the indexed operand's ranges may still meet
    // the other one, so it has to be read. Operands of 0 and 1 therefore give 2.
    return both ? kByIndex : kByRecord;
  }
  return kByRecord;
}

// NOT, AND and OR take their classification from their operands.
bool IsLogical(const FilterNode& node) {
  return (node.node_class == ncUnary && node.op == opNOT) ||
         (node.node_class == ncBinary && (node.op == opAND || node.op == opOR));
}

}  // namespace

std::optional<uint8_t> SelectIndexForField(const TIndexFile& file, int16_t field_number,
                                           bool case_insensitive, bool any_case) {
  if (file.HasNoPrimaryIndex() || field_number <= 0) return std::nullopt;
  // Goes upwards, so the lowest-numbered suitable index wins.
  for (uint8_t i = kPrimaryIndex; i <= kLastSecondaryIndex; ++i) {
    const TKeyLayout* keys = file.KeysOf(i);
    if (keys == nullptr || keys->FieldCount() == 0) continue;
    const TIndexDescriptor& descriptor = keys->Descriptor();
    const TKeyField& first = keys->Field(0);
    if (descriptor.field_numbers[0] != field_number) continue;
    if (first.descending && !descriptor.descending) continue;
    // Bounds are built in the navigation's key buffers.
    if (keys->KeySize() > kKeyBufferSize) continue;
    // The case flag matters only for a string key; an index led by a number serves either setting.
    if (any_case || descriptor.case_insensitive == case_insensitive ||
        first.type_code != eftString) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<uint8_t> IndexForCondition(const TIndexFile& file, const FilterNode& node) {
  const FilterNode* field = node.left.get();
  const FilterNode* constant = node.right.get();
  switch (node.node_class) {
    case ncUnary:
      if ((node.op != opIsBlank && node.op != opNotBlank) || !IsField(field)) return std::nullopt;
      // Letter case has no bearing on whether a field is blank, so any index led by the field will
      // do.
      return SelectIndexForField(file, field->field_number, false, true);
    case ncBinary:
      // The operator range also turns away AND and OR, which share this node class. Booleans may
      // still use an index for equality.
      if (node.op < opEQ || node.op > opLE || !IsField(field) || !IsConstant(constant) ||
          !BoundableConstant(*field, *constant) ||
          (field->field_type == eftBoolean && IsOrderingOperator(node.op))) {
        return std::nullopt;
      }
      // A plain comparison of strings needs a case-sensitive index.
      return SelectIndexForField(file, field->field_number, false, false);
    case ncCompare:
      if ((node.op != opEQ && node.op != opNE) || !IsField(field) || !IsConstant(constant) ||
          constant->value.null || !BoundableConstant(*field, *constant)) {
        return std::nullopt;
      }
      return SelectIndexForField(file, field->field_number, node.case_insensitive, false);
    default:
      return std::nullopt;
  }
}

void ClassifyTree(const TIndexFile& file, FilterNode& root) {
  // Post-order: a logical node is classified once both its operands are.
  struct TPending {
    FilterNode* node;
    bool operands_done;
  };
  std::vector<TPending> pending{{&root, false}};
  while (!pending.empty()) {
    TPending& top = pending.back();
    FilterNode& node = *top.node;
    if (!top.operands_done && IsLogical(node)) {
      // Set before the pushes, which may reallocate the vector and leave top dangling. The node
      // reference stays good, since it refers to the tree and not to the vector.
      top.operands_done = true;
      pending.push_back({node.left.get(), false});
      if (node.right) pending.push_back({node.right.get(), false});
      continue;
    }
    // For A AND B, the AND stays on the stack while B and then A are classified; on its second
    // visit both results are ready for ClassifyNode.
    pending.pop_back();
    node.classification = ClassifyNode(file, node);
  }
}

}  // namespace torvik
