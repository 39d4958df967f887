// The in-memory condition tree of an engine filter, made from an ExprBlob,
// and the value slot every node carries while it is evaluated.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/expr/expr_blob_format.h"

namespace torvik {

// Room for the longest value: a string constant of 255 characters and its
// zero byte.
constexpr size_t kExprValueCapacity = kExprMaxStringLength + 1;

// A constant's bytes (the encodings of the ExprBlob), a fetched field value
// or a result. A boolean result is a 16-bit value: 0xFFFF true, 0 false; any
// non-zero 16-bit value counts as true wherever a boolean is read.
struct TExprValue {
  std::array<uint8_t, kExprValueCapacity> bytes{};
  uint16_t size = 0;
  // Engine field type code of fields and constants; 0 for operator nodes and
  // their results.
  uint8_t data_type = eftUnknown;
  bool null = false;

  uint16_t Boolean16() const { return LoadLittleEndian<uint16_t>(bytes.data()); }
  bool IsTrue() const { return Boolean16() != 0; }
  void SetBoolean(bool value);
  // The first size bytes (no more than the value holds).
  std::span<const uint8_t> Bytes() const {
    return std::span(bytes).first(std::min<size_t>(size, bytes.size()));
  }
  // The same bytes as the characters of a string value.
  std::string_view Text() const {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), Bytes().size());
  }
};

// Everything of a node except its operands.
struct FilterNodeAttributes {
  int32_t node_class = 0;  // TExprNodeClass
  int32_t op = opNone;     // TExprOperator
  // How the engine filter answers the node: 0 entirely through an index,
  // 1 partly, 2 record by record. Set when the filter classifies its tree.
  uint8_t classification = 2;

  // Field nodes: the name from the ExprBlob; number, type, data size and
  // decimals from the table's descriptor of that name.
  std::string field_name;
  int16_t field_number = 0;
  uint8_t field_type = eftUnknown;
  uint8_t data_size = 0;
  uint8_t decimals = 0;

  // Compare nodes: leading characters compared (0 = all) and letter case.
  uint8_t partial_length = 0;
  bool case_insensitive = false;

  // Constant nodes: type, size and bytes; null for an empty string constant.
  TExprValue value;
};

struct FilterNode : FilterNodeAttributes {
  // Unary nodes have a left operand only; two-operand and compare nodes have
  // both (a compare node holds the field on the left and the constant on the
  // right). The decoder guarantees this, and the evaluator relies on it.
  std::unique_ptr<FilterNode> left;
  std::unique_ptr<FilterNode> right;
};

// A deep copy: every node copied whole, its operands copied the same way;
// none for none.
std::unique_ptr<FilterNode> CopyExprTree(const FilterNode* node);

// Frees the left subtree, the right subtree, then the node.
void FreeExprTree(std::unique_ptr<FilterNode> node);

}  // namespace torvik
