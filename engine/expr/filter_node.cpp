/*
 * Writes boolean results as 16-bit values, and copies and frees condition trees by recursion, one
 * call level for each level of the tree.
 */
#include "engine/expr/filter_node.h"

#include "engine/base/little_endian.h"

namespace torvik {

void TExprValue::SetBoolean(bool value) {
  StoreLittleEndian<uint16_t>(bytes.data(), value ? kExprImplicitTrue : 0);
}

std::unique_ptr<FilterNode> CopyExprTree(const FilterNode* node) {
  if (node == nullptr) return nullptr;
  auto copy = std::make_unique<FilterNode>();
  // Assigns only the attributes part, since the unique_ptr operands make a whole FilterNode
  // uncopyable.
  static_cast<FilterNodeAttributes&>(*copy) = *node;
  copy->left = CopyExprTree(node->left.get());
  copy->right = CopyExprTree(node->right.get());
  return copy;
}

void FreeExprTree(std::unique_ptr<FilterNode> node) {
  if (node == nullptr) return;
  FreeExprTree(std::move(node->left));
  FreeExprTree(std::move(node->right));
}

}  // namespace torvik
