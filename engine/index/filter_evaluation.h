// Evaluating a filter into a record bitmap: conditions answered by marking
// key ranges of an index, the rest by reading records.
//
// A bitmap handed in holds the records still in question; evaluating a node
// replaces it by the records passing the node. In restricted mode (at the
// top of the tree and below an AND) only records in question can pass, so
// each operand of an AND narrows what the next one examines. In full mode
// (below a NOT or an OR) every record is in question; records that are not
// live may end up set then, and the view drops them, since it is the
// intersection with the live bitmap.
//
// Every evaluation runs within a rebuild of the bitmaps: a change by another
// user, found while marking keys or fetching a record, throws TIndexChanged
// and the rebuild starts again.
#pragma once

#include <cstdint>
#include <span>

#include "engine/base/bitmap.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/expr_comparison.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/filter_node.h"
#include "engine/index/index_file.h"

namespace torvik {

// Which records a scan examines.
enum class TScanMode : uint8_t {
  // Only those set in the bitmap; a failing one is cleared.
  Restricted,
  // Every live record: the bitmap is set whole first, and a failing record
  // cleared; slots that are not live keep their bit.
  Full,
};

// The evaluator's view of the table's locale.
TExprLocale ExprLocaleOf(platform::os::LocaleId locale);

// Below this depth of the tree a NOT, AND or OR is scanned instead of split
// into its operands, so that evaluation never recurses deeper than this.
constexpr size_t kMaxIndexedDepth = 64;

class TFilterEvaluation {
 public:
  // slot_count is the number of record slots (S) the bitmaps are sized for;
  // the live bitmap of the rebuild under way must exist already. The fetch
  // reads a field node's value from a record image; the bound fields, which
  // it reads by FetchField, a scan reads straight from the records.
  TFilterEvaluation(TIndexFile& file, uint32_t slot_count, const TFetchField& fetch_field,
                    std::span<const TFieldDescriptor> bound_fields = {});

  // Replaces the bitmap by the records passing the node, in the mode: by
  // key ranges where the node's classification allows it and an index
  // still answers it, else by reading records.
  void EvaluateNode(std::span<uint8_t> bitmap, TScanMode mode, const FilterNode& node);

  // Tests records one by one, read in ascending record order: test(record
  // image, record number) is true when the record passes. A template, so
  // that the test of each record is a direct call.
  template <typename Test>
  void ScanRecords(std::span<uint8_t> bitmap, TScanMode mode, const Test& test);

  // The records whose field meets the condition, marked from the current
  // index, whose first key field is the field: op is opIsBlank, opNotBlank
  // or a comparison opEQ to opLE with the constant (a null constant makes
  // opEQ the null test and opNE the non-null test); partial_length compares
  // that many leading characters. When the condition holds for more than
  // half of the records the rest is marked and the bitmap inverted.
  void ConditionBitmap(std::span<uint8_t> bitmap, const FilterNode& field,
                       const TExprValue& constant, int32_t op, uint8_t partial_length);

 private:
  void Evaluate(std::span<uint8_t> bitmap, TScanMode mode, const FilterNode& node, size_t depth);
  // A NOT, an OR answered by indexes, or a condition an index answers: the
  // bitmap becomes the records passing among all. False (the bitmap
  // unchanged) for any other node.
  bool EvaluateWhole(std::span<uint8_t> bitmap, const FilterNode& node, size_t depth);
  // False when no index answers the node now (the indexes may have changed
  // since the tree was classified); the bitmap is unchanged then.
  bool EvaluateThroughIndex(std::span<uint8_t> bitmap, const FilterNode& node);
  void MarkCondition(std::span<uint8_t> bitmap, const FilterNode& field, const TExprValue& constant,
                     int32_t op, uint8_t partial_length);
  // Whether the evaluator lets a null field pass the ordering comparison: it
  // compares the bytes a null field stores, which are zero.
  bool NullFieldPasses(const FilterNode& field, const TExprValue& constant, int32_t op) const;
  // The record image of the slot for a scan; TIndexChanged when the fetch
  // found a change by another user.
  std::span<const uint8_t> Fetch(uint32_t record_number);

  TIndexFile& file_;
  uint32_t slot_count_;
  const TFetchField& fetch_field_;
  std::span<const TFieldDescriptor> bound_fields_;
  TExprLocale locale_;
  size_t image_size_;
};

template <typename Test>
void TFilterEvaluation::ScanRecords(std::span<uint8_t> bitmap, TScanMode mode, const Test& test) {
  if (mode == TScanMode::Full) {
    SetAllBits(bitmap);
    ForEachSetBit(file_.Bitmaps().LiveBitmap(), slot_count_, [&](uint32_t record_number) {
      const std::span<const uint8_t> record = Fetch(record_number);
      if (RecordStatusByte(record) == 0 && !test(record, record_number)) {
        ClearBit(bitmap, record_number);
      }
    });
    return;
  }
  // A slot that is not live leaves the view whatever its record says.
  const std::span<const uint8_t> live = file_.Bitmaps().LiveBitmap();
  KeepSetBits(bitmap, slot_count_, [&](uint32_t record_number) {
    return HasBit(live, record_number) && test(Fetch(record_number), record_number);
  });
}

}  // namespace torvik
