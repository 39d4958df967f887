/*
 * Builds an ExprBlob in two growing buffers, one for nodes and one for literals, and joins them
 * behind a header. Callers add a node, keep its offset, and fill in operand words once the
 * operands' own offsets are known; Finish comes last and leaves the buffers unchanged.
 */
#include "engine/expr/expr_blob_writer.h"

#include "engine/base/little_endian.h"

namespace torvik {

size_t TExprBlobWriter::AddNode(TExprNodeClass node_class, TExprOperator op) {
  const size_t node = nodes_.size();
  nodes_.resize(node + ExprNodeSize(node_class));
  WriteI32(nodes_, node + kExprNodeClassAt, node_class);
  WriteI32(nodes_, node + kExprNodeOperatorAt, op);
  return node;
}

void TExprBlobWriter::SetOperand(size_t node, size_t operand_at, size_t value) {
  WriteU16(nodes_, node + operand_at, static_cast<uint16_t>(value));
}

size_t TExprBlobWriter::AddLiteral(std::span<const uint8_t> bytes) {
  const size_t literal = literals_.size();
  literals_.insert(literals_.end(), bytes.begin(), bytes.end());
  return literal;
}

std::optional<std::vector<uint8_t>> TExprBlobWriter::Finish() const {
  const size_t total = kExprHeaderSize + nodes_.size() + literals_.size();
  // Tested before the header is written, so the casts to 16 bits below lose nothing.
  if (total > kExprBlobMaxSize) return std::nullopt;
  std::vector<uint8_t> blob(kExprHeaderSize);
  WriteU16(blob, kExprHeaderVersion, kExprBlobVersion);
  WriteU16(blob, kExprHeaderTotalSize, static_cast<uint16_t>(total));
  WriteU16(blob, kExprHeaderNodeCount, kExprBlobUncountedNodes);
  WriteU16(blob, kExprHeaderNodeStart, static_cast<uint16_t>(kExprHeaderSize));
  // For Qty = 5 the nodes take 38 bytes, which puts the literals at 48.
  WriteU16(blob, kExprHeaderLiteralStart, static_cast<uint16_t>(kExprHeaderSize + nodes_.size()));
  blob.insert(blob.end(), nodes_.begin(), nodes_.end());
  blob.insert(blob.end(), literals_.begin(), literals_.end());
  return blob;
}

}  // namespace torvik
