/*
 * Builds a cursor's filter and keeps its bitmap of passing records. An expression filter binds its
 * tree to the table's fields and classifies it on construction; a callback filter only stores its
 * routine. Evaluate rebuilds the bitmap from a working set of records, while RecordChanged and
 * RecordDeleted adjust a single bit. Field reads go through fetch_field_, which finds the
 * descriptors gathered during binding.
 */
#include "engine/index/filter.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engine/base/bitmap.h"
#include "engine/base/engine_error.h"
#include "engine/index/filter_classification.h"
#include "engine/index/filter_evaluation.h"
#include "engine/index/index_file.h"

namespace torvik {

TFilter::TFilter(TIndexFile& owner, std::unique_ptr<FilterNode> tree,
                 const TFieldDescriptorLookup& lookup)
    : TFilter(owner, tree.get(), lookup) {
  // Ownership is taken after the shared constructor has run; moving the pointer leaves the node
  // where it is, so tree_ stays valid.
  owned_tree_ = std::move(tree);
}

TFilter::TFilter(TIndexFile& owner, FilterNode& tree, const TFieldDescriptorLookup& lookup)
    : TFilter(owner, &tree, lookup) {}

TFilter::TFilter(TIndexFile& owner, FilterNode* tree, const TFieldDescriptorLookup& lookup)
    : owner_(owner), tree_(tree) {
  BindFilterFields(*tree_, [&](std::string_view name) {
    TFieldDescriptor field = lookup(name);
    // Keeps one descriptor per field number, however often the condition names the field.
    const bool known = std::any_of(fields_.begin(), fields_.end(), [&](const TFieldDescriptor& f) {
      return f.field_number == field.field_number;
    });
    if (!known) fields_.push_back(field);
    return field;
  });
  // The function holds this, so it is good only for this object; the deleted copy operations keep
  // it from reaching another filter.
  fetch_field_ = [this](const FilterNode& field, std::span<const uint8_t> record,
                        TExprValue& value) { FetchBoundField(field, record, value); };
  // Must follow binding, because choosing an index reads the field numbers and types of the field
  // nodes.
  ClassifyTree(owner_, *tree_);
}

TFilter::TFilter(TIndexFile& owner, TFilterCallback callback)
    : owner_(owner), callback_(std::move(callback)) {}

void TFilter::Evaluate(std::span<const uint8_t> working, uint32_t slot_count) {
  EngineRealloc(bitmap_, working.size());
  // Evaluation starts from a copy of the working set and writes into bitmap_, leaving the caller's
  // bits alone.
  std::copy(working.begin(), working.end(), bitmap_.begin());
  TFilterEvaluation evaluation(owner_, slot_count, fetch_field_, fields_);
  if (IsCallbackFilter()) {
    evaluation.ScanRecords(bitmap_, TScanMode::Restricted, callback_);
  } else {
    evaluation.EvaluateNode(bitmap_, TScanMode::Restricted, *tree_);
  }
}

void TFilter::RecordChanged(uint32_t record_number, std::span<const uint8_t> record,
                            uint32_t slot_count) {
  // A record just added may be numbered past the old end, so the size is adjusted before its bit
  // is touched.
  EngineRealloc(bitmap_, BitmapByteLength(slot_count));
  if (Passes(record, record_number)) {
    SetBit(bitmap_, record_number);
  } else {
    ClearBit(bitmap_, record_number);
  }
}

void TFilter::RecordDeleted(uint32_t record_number) {
  // Record numbers start at 1: record 9 is in byte (9 - 1) / 8 = 1 and needs at least two bytes.
  // Zero is tested first because the unsigned subtraction would wrap. A number beyond the bitmap
  // has no bit to clear.
  if (record_number >= 1 && (record_number - 1) / 8 < bitmap_.size()) {
    ClearBit(bitmap_, record_number);
  }
}

bool TFilter::Passes(std::span<const uint8_t> record, uint32_t record_number) const {
  if (IsCallbackFilter()) return callback_(record, record_number);
  // Judges the one record image by the whole tree, whatever the nodes' classifications.
  return EvaluateExpr(*tree_, record, fetch_field_, ExprLocaleOf(owner_.TableLocale())).IsTrue();
}

void TFilter::FetchBoundField(const FilterNode& field, std::span<const uint8_t> record,
                              TExprValue& value) const {
  const auto bound = std::find_if(fields_.begin(), fields_.end(), [&](const TFieldDescriptor& f) {
    return f.field_number == field.field_number;
  });
  if (bound == fields_.end()) {
    RaiseEngineError(kErrInvalidField, owner_.FileName(), field.field_name, "", "");
  }
  FetchField(*bound, record, value);
}

}  // namespace torvik
