// One filter of a cursor: the condition a record must meet to be in view,
// and the bitmap of the records that meet it.
//
// An expression filter holds a condition tree (from an ExprBlob, or a tree
// handed over ready), bound to the table's fields and classified when it is
// made; it answers what it can through indexes and reads records for the
// rest. A callback filter holds a routine that is asked about every record
// in question. A new filter is inactive; its bitmap is built when it is
// enabled and kept up to date for the records written through the cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/engine_alloc.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/filter_node.h"
#include "engine/index/record_bitmaps.h"

namespace torvik {

class TIndexFile;

// A callback filter's routine: true when the record image (of the record
// with the number) passes. What it needs besides, such as the data set that
// made it, it carries with it.
using TFilterCallback =
    std::function<bool(std::span<const uint8_t> record, uint32_t record_number)>;

class TFilter final : public TRecordFilter {
 public:
  // An expression filter over the tree, which it frees with itself. Every
  // field node is bound to the table's field of its name by the lookup
  // (which raises for a name the table does not have), and the tree is
  // classified against the owner's indexes.
  TFilter(TIndexFile& owner, std::unique_ptr<FilterNode> tree,
          const TFieldDescriptorLookup& lookup);
  // The same over a tree that stays the caller's and must outlive the
  // filter; binding and classification write into it.
  TFilter(TIndexFile& owner, FilterNode& tree, const TFieldDescriptorLookup& lookup);
  // A callback filter.
  TFilter(TIndexFile& owner, TFilterCallback callback);
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  bool IsCallbackFilter() const { return tree_ == nullptr; }
  bool OwnsTree() const { return owned_tree_ != nullptr; }
  // The condition tree; null for a callback filter.
  const FilterNode* Tree() const { return tree_; }
  FilterNode* Tree() { return tree_; }
  // Empty for an expression filter.
  const TFilterCallback& Callback() const { return callback_; }

  // TRecordFilter.
  bool Active() const override { return active_; }
  void SetActive(bool active) override { active_ = active; }
  std::span<const uint8_t> Bitmap() const override { return bitmap_; }
  void Evaluate(std::span<const uint8_t> working, uint32_t slot_count) override;
  void RecordChanged(uint32_t record_number, std::span<const uint8_t> record,
                     uint32_t slot_count) override;
  void RecordDeleted(uint32_t record_number) override;

 private:
  TFilter(TIndexFile& owner, FilterNode* tree, const TFieldDescriptorLookup& lookup);

  // The record passes the whole condition, or the callback.
  bool Passes(std::span<const uint8_t> record, uint32_t record_number) const;
  // The field read of the evaluator, by the descriptors bound.
  void FetchBoundField(const FilterNode& field, std::span<const uint8_t> record,
                       TExprValue& value) const;

  TIndexFile& owner_;
  std::unique_ptr<FilterNode> owned_tree_;
  FilterNode* tree_ = nullptr;
  // The table's descriptors of the fields the tree reads.
  std::vector<TFieldDescriptor> fields_;
  TFetchField fetch_field_;
  TFilterCallback callback_;
  EngineBlock bitmap_;
  bool active_ = false;
};

}  // namespace torvik
