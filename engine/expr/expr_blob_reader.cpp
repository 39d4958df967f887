/*
 * Turns the bytes of an ExprBlob into a tree of FilterNode objects, then completes its field nodes
 * from a table's descriptors. DecodeExprBlob checks the header and cuts the blob into a node span
 * and a literal span; TExprBlobReader then descends from the root, reading operands recursively
 * and names and constants from the literals. Failure at any depth returns null through each
 * caller, so a partly read tree is dropped whole. BindFilterFields runs afterwards on a decoded
 * tree, as it looks fields up by the names decoding stored.
 */
#include "engine/expr/expr_blob_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/little_endian.h"

namespace torvik {

namespace {

// Whether a constant of the type can have the size: 1 to 256 bytes for a
// string, the type's width for the other types a filter writes.
bool IsValidConstantSize(uint16_t data_type, uint16_t size) {
  if (data_type == eftString) return size >= 1 && size <= kExprValueCapacity;
  // The range test comes before the cast, which would otherwise turn 0x0103 into type 3. Size 0 is
  // refused explicitly because ExprFixedConstantSize returns 0 for types it does not have, and the
  // two zeros would match.
  return data_type <= UINT8_MAX && size != 0 &&
         size == ExprFixedConstantSize(static_cast<uint8_t>(data_type));
}

class TExprBlobReader {
 public:
  TExprBlobReader(std::span<const uint8_t> nodes, std::span<const uint8_t> literals)
      : nodes_(nodes), literals_(literals), visited_(nodes.size(), false) {}

  // The node at the offset and its operands; none when any of it is damaged.
  // An operand must lie at or beyond `first_allowed`, past the node referring
  // to it, which bounds the recursion by the size of the node area.
  std::unique_ptr<FilterNode> ReadNode(size_t offset, size_t first_allowed);

 private:
  bool ReadOperand(size_t parent_end, size_t operand_at, std::unique_ptr<FilterNode>& operand);
  bool ReadFieldName(size_t literal_offset, std::string& name) const;
  bool ReadConstant(size_t node, TExprValue& value) const;
  // Does no bounds check: ReadNode must have found the whole node inside the area before any
  // operand word is loaded.
  uint16_t Word(size_t at) const { return LoadLittleEndian<uint16_t>(nodes_.data() + at); }

  std::span<const uint8_t> nodes_;
  std::span<const uint8_t> literals_;
  // Offsets already taken by a node: a tree refers to each node once.
  std::vector<bool> visited_;
};

std::unique_ptr<FilterNode> TExprBlobReader::ReadNode(size_t offset, size_t first_allowed) {
  // The class decides the node's size, so the 8 bytes of class and operator are checked first and
  // the full size once it is known.
  if (offset < first_allowed || !IsRangeInside(nodes_.size(), offset, kExprNodeOperandsAt)) {
    return nullptr;
  }
  const int32_t node_class = LoadLittleEndian<int32_t>(nodes_.data() + offset + kExprNodeClassAt);
  const size_t size = ExprNodeSize(node_class);
  if (size == 0 || !IsRangeInside(nodes_.size(), offset, size) || visited_[offset]) return nullptr;
  visited_[offset] = true;

  auto node = std::make_unique<FilterNode>();
  node->node_class = node_class;
  node->op = LoadLittleEndian<int32_t>(nodes_.data() + offset + kExprNodeOperatorAt);
  const size_t end = offset + size;
  switch (node_class) {
    case ncUnary:
      // Passing this node's end as the lowest allowed offset makes each step down move forward. A
      // unary node at 0 ends at 10, so an operand offset of 0 to 9 is refused.
      if (!ReadOperand(end, offset + kUnaryOperandAt, node->left)) return nullptr;
      break;
    case ncBinary:
      if (!ReadOperand(end, offset + kBinaryLeftAt, node->left) ||
          !ReadOperand(end, offset + kBinaryRightAt, node->right)) {
        return nullptr;
      }
      break;
    case ncCompare: {
      const uint16_t partial_length = Word(offset + kComparePartialLengthAt);
      // Checked before the narrowing to 8 bits, where 256 would become 0 and read as no partial
      // length.
      if (partial_length > kExprMaxStringLength) return nullptr;
      node->case_insensitive = Word(offset + kCompareCaseInsensitiveAt) != 0;
      node->partial_length = static_cast<uint8_t>(partial_length);
      if (!ReadOperand(end, offset + kCompareFieldAt, node->left) ||
          !ReadOperand(end, offset + kCompareConstantAt, node->right)) {
        return nullptr;
      }
      break;
    }
    case ncField:
      node->field_number = static_cast<int16_t>(Word(offset + kFieldNumberAt));
      if (!ReadFieldName(Word(offset + kFieldNameAt), node->field_name)) return nullptr;
      break;
    case ncConst:
      if (!ReadConstant(offset, node->value)) return nullptr;
      break;
  }
  return node;
}

bool TExprBlobReader::ReadOperand(size_t parent_end, size_t operand_at,
                                  std::unique_ptr<FilterNode>& operand) {
  operand = ReadNode(Word(operand_at), parent_end);
  return operand != nullptr;
}

bool TExprBlobReader::ReadFieldName(size_t literal_offset, std::string& name) const {
  if (literal_offset >= literals_.size()) return false;
  const std::span<const uint8_t> rest = literals_.subspan(literal_offset);
  // The search stops at the end of the literal area, so a name without its zero byte is refused
  // rather than read past the area.
  const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
  if (zero == rest.end()) return false;
  const size_t length = static_cast<size_t>(zero - rest.begin());
  if (length > kExprMaxFieldNameLength) return false;
  name.assign(rest.begin(), zero);
  return true;
}

bool TExprBlobReader::ReadConstant(size_t node, TExprValue& value) const {
  const uint16_t data_type = Word(node + kConstTypeAt);
  const uint16_t size = Word(node + kConstSizeAt);
  const uint16_t literal_offset = Word(node + kConstValueAt);
  if (!IsValidConstantSize(data_type, size) ||
      !IsRangeInside(literals_.size(), literal_offset, size)) {
    return false;
  }
  value.data_type = static_cast<uint8_t>(data_type);
  value.size = size;
  // An empty string constant (its zero byte alone) stands for null.
  value.null = data_type == eftString && size == 1;
  // For a null the literal byte is not copied; readers of the value must look at the null flag.
  if (!value.null) std::memcpy(value.bytes.data(), literals_.data() + literal_offset, size);
  return true;
}

void BindFields(FilterNode* node, const TFieldDescriptorLookup& descriptor_by_name) {
  if (node == nullptr) return;
  if (node->node_class == ncField) {
    const TFieldDescriptor field = descriptor_by_name(node->field_name);
    node->field_number = field.field_number;
    node->field_type = field.type_code;
    node->data_size = field.data_size;
    node->decimals = field.data_decimals;
  }
  BindFields(node->left.get(), descriptor_by_name);
  BindFields(node->right.get(), descriptor_by_name);
}

}  // namespace

std::unique_ptr<FilterNode> DecodeExprBlob(std::span<const uint8_t> blob) {
  if (blob.size() < kExprHeaderSize) return nullptr;
  const uint16_t version = ReadU16(blob, kExprHeaderVersion);
  const size_t total = ReadU16(blob, kExprHeaderTotalSize);
  const size_t node_start = ReadU16(blob, kExprHeaderNodeStart);
  const size_t literal_start = ReadU16(blob, kExprHeaderLiteralStart);
  // Together these tests give 10 <= node_start <= literal_start <= total <= blob.size(), so the
  // subtractions below cannot wrap around. The node count word is not looked at.
  if (version != kExprBlobVersion || total > blob.size() || node_start < kExprHeaderSize ||
      literal_start < node_start || literal_start > total) {
    return nullptr;
  }
  TExprBlobReader reader(blob.subspan(node_start, literal_start - node_start),
                         blob.subspan(literal_start, total - literal_start));
  // Only the root may sit at offset 0: every operand's lower limit is its parent's end, at least
  // 10.
  return reader.ReadNode(0, 0);
}

void BindFilterFields(FilterNode& tree, const TFieldDescriptorLookup& descriptor_by_name) {
  BindFields(&tree, descriptor_by_name);
}

}  // namespace torvik
