/*
 * Turns a tree of expression nodes into the binary filter blob. Callers make the nodes children
 * first, and BuildExprBlob then walks the tree from its root. WriteCondition recurses through AND,
 * OR and NOT and hands relations to WriteComparison, which chooses between two fields, a blank
 * test, a text comparison and a typed constant. Each write method adds its own node first, then
 * writes the operands and stores the positions they return in that node. Errors are raised through
 * the data set.
 */
#include "engine/expr/filter_expr.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/expr/expr_messages.h"
#include "platform/rtl/sysutils.h"

namespace torvik {

namespace {

// The operator that holds with the operands exchanged.
TExprOperator MirroredOperator(TExprOperator op) {
  // 5 < Qty is written as Qty > 5; = and <> read the same both ways and are returned unchanged.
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

// Relies on the relational operators lying together in TExprOperator, from opEQ to opLE.
bool IsRelation(TExprOperator op) { return op >= opEQ && op <= opLE; }

// The text of a node's value: a field's name, a constant's literal; empty for
// null and for operator nodes.
std::string ValueText(const TExprNode& node) {
  return node.value.IsNullOrEmpty() ? std::string() : node.value.AsString();
}

bool IsNullConstant(const TExprNode& node) {
  return node.kind == enConst && node.value.IsNullOrEmpty();
}

// The partial length a string comparison asks for: the whole text for a
// node marked partial, else the text before a trailing "*" (unless partial
// comparison is switched off), else 0. Drops that "*" from the text.
size_t PartialLength(const TExprNode& comparison, uint8_t options, std::string& text) {
  // A marked node keeps its text whole, a trailing star included, whatever foNoPartialCompare
  // says. The cap is the one StringConstant cuts the text at, so the length never exceeds the
  // characters stored.
  if (comparison.partial) return std::min(text.size(), kExprMaxStringLength);
  // 'Sm*' becomes "Sm" with length 2, while a lone "*" stays an ordinary character.
  if ((options & foNoPartialCompare) == 0 && text.size() > 1 && text.back() == '*') {
    text.pop_back();
    return std::min(text.size(), kExprMaxStringLength);
  }
  return 0;
}

}  // namespace

TFilterExpr::TFilterExpr(const TFilterFieldSource& data_set, uint8_t options)
    : data_set_(data_set), options_(options) {}

// nodes_ owns each node through a unique_ptr, so the raw pointers in left and right stay valid as
// the vector grows and must not be deleted by callers.
TExprNode* TFilterExpr::NewExprNode(TExprNodeKind kind, TExprOperator op, TExprNode* left,
                                    TExprNode* right, platform::Variant value) {
  auto node = std::make_unique<TExprNode>();
  node->kind = kind;
  node->op = op;
  node->left = left;
  node->right = right;
  node->value = std::move(value);
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

// Builds field, constant and relation for any op, not just equality. A null value is accepted and
// becomes a blank test when the blob is written.
TExprNode* TFilterExpr::NewFieldEquals(std::string_view field_name, TExprOperator op,
                                       const platform::Variant& value) {
  TExprNode* field = NewExprNode(enField, opNone, nullptr, nullptr, std::string(field_name));
  TExprNode* constant = NewExprNode(enConst, opNone, nullptr, nullptr, value);
  return NewExprNode(enOperator, op, field, constant);
}

// Starts from a fresh writer, so it can run again on the same object. The returned span views
// blob_ and must not be used once another build starts or this object is gone.
std::span<const uint8_t> TFilterExpr::BuildExprBlob(const TExprNode* root) {
  writer_ = TExprBlobWriter();
  blob_.clear();
  WriteCondition(Operand(root));
  std::optional<std::vector<uint8_t>> blob = writer_.Finish();
  if (!blob) data_set_.DatabaseError(SExprTooComplex);
  blob_ = std::move(*blob);
  return blob_;
}

// The root and the children pass through here before they are dereferenced, so a missing one
// raises an error instead.
const TExprNode& TFilterExpr::Operand(const TExprNode* operand) const {
  if (operand == nullptr) data_set_.DatabaseError(SExprIncorrect);
  return *operand;
}

size_t TFilterExpr::WriteCondition(const TExprNode& node) {
  switch (node.kind) {
    case enField: {
      // A bare field stands for field = true.
      const TFilterField field = data_set_.FieldByName(ValueText(node));
      if (field.type != TFilterFieldType::Boolean) {
        data_set_.DatabaseError(platform::Format(SExprNotBoolean, field.name.c_str()));
      }
      const size_t at = writer_.AddNode(ncBinary, opEQ);
      writer_.SetOperand(at, kBinaryLeftAt, WriteField(field));
      writer_.SetOperand(at, kBinaryRightAt, WriteConstant(BooleanConstant(kExprImplicitTrue)));
      return at;
    }
    // A constant on its own is no condition and ends in the error below the switch.
    case enConst:
      break;
    case enOperator:
      if (node.op == opAND || node.op == opOR) {
        const size_t at = writer_.AddNode(ncBinary, node.op);
        writer_.SetOperand(at, kBinaryLeftAt, WriteCondition(Operand(node.left)));
        writer_.SetOperand(at, kBinaryRightAt, WriteCondition(Operand(node.right)));
        return at;
      }
      // NOT takes its operand from left; right is not looked at.
      if (node.op == opNOT) {
        const size_t at = writer_.AddNode(ncUnary, opNOT);
        writer_.SetOperand(at, kUnaryOperandAt, WriteCondition(Operand(node.left)));
        return at;
      }
      if (IsRelation(node.op)) return WriteComparison(node);
      break;
  }
  data_set_.DatabaseError(SExprIncorrect);
}

size_t TFilterExpr::WriteComparison(const TExprNode& node) {
  const TExprNode* left = &Operand(node.left);
  const TExprNode* right = &Operand(node.right);
  TExprOperator op = node.op;
  // Puts the field on the left, where the rest of the method expects it; the operator must be
  // mirrored along with the swap or the comparison would change its meaning.
  if (right->kind == enField && left->kind != enField) {
    std::swap(left, right);
    op = MirroredOperator(op);
  }
  const TFilterField field = FilterableField(*left);

  if (right->kind == enField) {
    const TFilterField other = data_set_.FieldByName(ValueText(*right));
    const size_t at = writer_.AddNode(ncBinary, op);
    writer_.SetOperand(at, kBinaryLeftAt, WriteField(field));
    writer_.SetOperand(at, kBinaryRightAt, WriteField(other));
    return at;
  }
  if (right->kind != enConst) data_set_.DatabaseError(SExprIncorrect);

  // Qty = NULL becomes opIsBlank and Qty <> NULL becomes opNotBlank, unary nodes that store no
  // constant. Null has no order, so the other relations are refused.
  if (IsNullConstant(*right)) {
    if (op != opEQ && op != opNE) data_set_.DatabaseError(SExprBadNullTest);
    const size_t at = writer_.AddNode(ncUnary, op == opEQ ? opIsBlank : opNotBlank);
    writer_.SetOperand(at, kUnaryOperandAt, WriteField(field));
    return at;
  }

  // Only = and <> on a string field can ignore case or match a prefix: with no options set, Name =
  // 'Sm*' gives a compare node with partial length 2. Name > 'Sm*' goes on to the plain comparison
  // with its star kept, and so does an empty text.
  if (field.type == TFilterFieldType::String && (op == opEQ || op == opNE)) {
    std::string text = right->value.AsString();
    if (!text.empty()) {
      const bool case_insensitive = (options_ & foCaseInsensitive) != 0;
      const size_t partial_length = PartialLength(node, options_, text);
      if (case_insensitive || partial_length > 0) {
        return WriteCompareNode(op, case_insensitive, partial_length, field, text);
      }
    }
  }

  // Here the constant is encoded in the type of the field, so text that cannot be converted raises
  // during the build, not while records are filtered.
  const size_t at = writer_.AddNode(ncBinary, op);
  writer_.SetOperand(at, kBinaryLeftAt, WriteField(field));
  writer_.SetOperand(at, kBinaryRightAt,
                     WriteConstant(ConvertFilterConstant(data_set_, field, right->value)));
  return at;
}

// Expects the text as PartialLength left it, with the trailing star already dropped, because the
// constant is stored from it.
size_t TFilterExpr::WriteCompareNode(TExprOperator op, bool case_insensitive, size_t partial_length,
                                     const TFilterField& field, std::string_view text) {
  const size_t at = writer_.AddNode(ncCompare, op);
  writer_.SetOperand(at, kCompareCaseInsensitiveAt, case_insensitive ? 1 : 0);
  writer_.SetOperand(at, kComparePartialLengthAt, partial_length);
  writer_.SetOperand(at, kCompareFieldAt, WriteField(field));
  writer_.SetOperand(at, kCompareConstantAt, WriteConstant(StringConstant(text)));
  return at;
}

size_t TFilterExpr::WriteField(const TFilterField& field) {
  const size_t at = writer_.AddNode(ncField, opField);
  writer_.SetOperand(at, kFieldNumberAt, static_cast<uint16_t>(field.field_number));
  std::vector<uint8_t> name(field.name.begin(), field.name.end());
  // The name goes into the literal area with a closing zero, and the node holds what AddLiteral
  // returns for it beside the field number.
  name.push_back(0);
  writer_.SetOperand(at, kFieldNameAt, writer_.AddLiteral(name));
  return at;
}

size_t TFilterExpr::WriteConstant(const TExprConstant& constant) {
  const size_t at = writer_.AddNode(ncConst, opConst);
  writer_.SetOperand(at, kConstTypeAt, constant.data_type);
  // The size counts the closing zero of a string, so "Sm" is stored with size 3.
  writer_.SetOperand(at, kConstSizeAt, constant.bytes.size());
  writer_.SetOperand(at, kConstValueAt, writer_.AddLiteral(constant.bytes));
  return at;
}

// Looks up the field a comparison is made on and refuses kinds other than Data and InternalCalc,
// such as Calculated, before a node is written for it.
TFilterField TFilterExpr::FilterableField(const TExprNode& node) const {
  TFilterField field = data_set_.FieldByName(ValueText(node));
  if (field.kind != TFilterFieldKind::Data && field.kind != TFilterFieldKind::InternalCalc) {
    data_set_.DatabaseError(platform::Format(SExprBadField, field.name.c_str()));
  }
  return field;
}

}  // namespace torvik
