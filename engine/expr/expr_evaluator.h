// Evaluates a filter's condition tree against record images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/constant_text_order.h"
#include "engine/expr/expr_comparison.h"
#include "engine/expr/filter_node.h"

namespace torvik {

// Reads the field a field node names from a record image into the value:
// the engine filter supplies it over its data file's field read. It fills
// the whole value (every byte, the size, the data type and the null flag),
// as FetchField does.
using TFetchField = std::function<void(const FilterNode& field, std::span<const uint8_t> record,
                                       TExprValue& value)>;

// The data file's field read for the evaluator: the value zero-filled to the
// field's data size, then the field's stored bytes, its null flag, and the
// field's type as the value's data type. A field that does not lie inside
// the image raises 8962.
void FetchField(const TFieldDescriptor& field, std::span<const uint8_t> record, TExprValue& value,
                const TOpenBlobValues* open_blobs = nullptr);

// A condition tree made ready to be evaluated on many records, as a scan
// does: the working results and the text orders of comparisons with string
// constants are set up once, so that a record costs its field reads and
// comparisons only. It keeps the tree's shape as it was when made; the tree
// must outlive it.
//
// No rule raises: mismatched types give false; only the field read can fail.
// Two-operand nodes evaluate their right operand first, and AND and OR skip
// the left operand when the right one decides: the term written last in the
// filter text is evaluated first.
class TExprEvaluator {
 public:
  // Field nodes are read through the fetch; those whose field number is one
  // of the bound fields' are read straight from the record by that
  // descriptor, as FetchField reads them (the fetch must read them so too).
  TExprEvaluator(const FilterNode& root, TFetchField fetch_field, TExprLocale locale,
                 std::span<const TFieldDescriptor> bound_fields = {});
  TExprEvaluator(const TExprEvaluator&) = delete;
  TExprEvaluator& operator=(const TExprEvaluator&) = delete;

  // The result of the tree for the record: its 16-bit value is the boolean
  // the filter reads (TExprValue::IsTrue). Valid until the next evaluation.
  const TExprValue& Evaluate(std::span<const uint8_t> record);

 private:
  static constexpr uint32_t kNoStep = UINT32_MAX;

  // How a step is evaluated, decided once from its node.
  enum class TStepKind : uint8_t {
    // A missing operand, or a node of no class the rules know: its result
    // stays as it started.
    Inert,
    Constant,
    Field,
    Unary,
    Binary,
    Compare,
    // A comparison of a bound string field with a string constant.
    StringField,
  };

  // One node of the tree, its operands by their steps. A missing operand
  // is a step without a node, whose result is false and not null.
  struct TStep {
    explicit TStep(const FilterNode* operand) : node(operand) {}

    const FilterNode* node;
    TStepKind kind = TStepKind::Inert;
    uint32_t left = kNoStep;
    uint32_t right = kNoStep;
    // Comparisons of a string with a string constant on the right.
    std::unique_ptr<TConstantTextOrder> text_order;
    // Field nodes read straight from the record.
    const TFieldDescriptor* field = nullptr;
    std::unique_ptr<TStringFieldComparison> string_field;
  };

  // The node's result: a constant itself, an operand's result where AND or
  // OR takes it whole, else the node's own result. Each node's result
  // starts as a copy of its value, so a result that no rule writes stays
  // false and not null; the rules write the same bytes on every record.
  const TExprValue& EvaluateStep(uint32_t index);
  const TExprValue& EvaluateUnary(TStep& step, TExprValue& result);
  const TExprValue& EvaluateBinary(TStep& step, TExprValue& result);
  const TExprValue& ReadField(const TStep& step, TExprValue& result);
  void AddOperand(uint32_t parent, const FilterNode* operand, bool right);
  void SetUpStep(TStep& step, std::span<const TFieldDescriptor> bound_fields);
  // A comparison whose left operand is a bound string field and whose right
  // one is a string constant is answered from the record directly.
  void SetUpStringField(TStep& step);

  TFetchField fetch_field_;
  TExprLocale locale_;
  std::vector<TStep> steps_;
  std::vector<TExprValue> results_;
  std::span<const uint8_t> record_;
};

// The result of the tree for one record (TExprEvaluator made for it).
TExprValue EvaluateExpr(const FilterNode& node, std::span<const uint8_t> record,
                        const TFetchField& fetch_field, TExprLocale locale);

}  // namespace torvik
