// Writes the node and literal areas of an ExprBlob and puts them behind the
// header. A node is reserved before its operands are written, so the root
// lands at offset 0 and every operand after the node that refers to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/expr/expr_blob_format.h"

namespace torvik {

class TExprBlobWriter {
 public:
  // Appends a node of the class with its operands zero; returns its offset in
  // the node area.
  size_t AddNode(TExprNodeClass node_class, TExprOperator op);
  // Sets the 16-bit operand word at the offset within the node. A value past
  // 16 bits only arises in a blob too large for Finish, which refuses it.
  void SetOperand(size_t node, size_t operand_at, size_t value);
  // Appends a value to the literal area; returns its offset there.
  size_t AddLiteral(std::span<const uint8_t> bytes);

  // The whole blob: header, node area, literal area. Nothing when it would
  // reach 65536 bytes, which the format's 16-bit sizes cannot express.
  std::optional<std::vector<uint8_t>> Finish() const;

 private:
  std::vector<uint8_t> nodes_;
  std::vector<uint8_t> literals_;
};

}  // namespace torvik
