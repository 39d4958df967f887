/*
 * Turns a filter tree into a bitmap of the records that pass it. Evaluate walks the tree: it runs
 * the operands of an AND one after the other on a shrinking set, and hands NOT, OR and single
 * conditions to EvaluateWhole, masking the result when only some records were in question. A
 * single condition becomes a range of index keys in MarkCondition, and ConditionBitmap then
 * corrects for inequality and null fields. What that path declines is decided by reading the
 * records. Bitmaps are overwritten in place, so a step that still needs the old bits copies them
 * first.
 */
#include "engine/index/filter_evaluation.h"

#include <algorithm>
#include <utility>

#include "engine/base/bitmap.h"
#include "engine/base/engine_alloc.h"
#include "engine/base/key_routines.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/record_image.h"
#include "engine/index/filter_classification.h"
#include "engine/index/index_search.h"

namespace torvik {

namespace {

// First byte of a key. Null being the lower flag, null keys lie below the keys with a value, and
// one byte is enough to bound either group.
constexpr uint8_t kNullFlag = 0;
constexpr uint8_t kValueFlag = 1;

bool IsNot(const FilterNode& node) { return node.node_class == ncUnary && node.op == opNOT; }
bool IsAnd(const FilterNode& node) { return node.node_class == ncBinary && node.op == opAND; }
bool IsOr(const FilterNode& node) { return node.node_class == ncBinary && node.op == opOR; }

// A key bound: the first length bytes of the prefix, then fill up to the key
// size.
TKeyBuffer Bound(const uint8_t* prefix, size_t length, uint8_t fill, uint16_t key_size) {
  TKeyBuffer bound{};
  std::fill_n(bound.begin(), key_size, fill);
  // Copied after the fill, because it overwrites the front of it: length 3, key size 8 and fill
  // 0xFF give three prefix bytes and then five of 0xFF.
  std::copy_n(prefix, length, bound.begin());
  return bound;
}

}  // namespace

// The low 16 bits come first, then the next 16: 0x00010409 gives 0x0409 and 0x0001.
TExprLocale ExprLocaleOf(platform::os::LocaleId locale) {
  return TExprLocale{static_cast<uint16_t>(locale & 0xFFFFu), static_cast<uint16_t>(locale >> 16)};
}

// The fetch is kept by reference and the bound fields as a span, so both must outlive this object.
TFilterEvaluation::TFilterEvaluation(TIndexFile& file, uint32_t slot_count,
                                     const TFetchField& fetch_field,
                                     std::span<const TFieldDescriptor> bound_fields)
    : file_(file),
      slot_count_(slot_count),
      fetch_field_(fetch_field),
      bound_fields_(bound_fields),
      locale_(ExprLocaleOf(file.TableLocale())),
      image_size_(file.StoredRecordExtent()) {}

void TFilterEvaluation::EvaluateNode(std::span<uint8_t> bitmap, TScanMode mode,
                                     const FilterNode& node) {
  Evaluate(bitmap, mode, node, 0);
}

void TFilterEvaluation::Evaluate(std::span<uint8_t> bitmap, TScanMode mode, const FilterNode& node,
                                 size_t depth) {
  // A condition needs no recursion; NOT, AND and OR split into their
  // operands only above the depth limit, and are scanned below it.
  const bool splits = IsNot(node) || IsAnd(node) || IsOr(node);
  // The depth limit applies only to nodes that split; a single condition at depth 64 or deeper may
  // still use its index.
  if (node.classification != kByRecord && (!splits || depth < kMaxIndexedDepth)) {
    if (IsAnd(node)) {
      // The right operand examines only what the left one kept.
      EngineBlock left(bitmap.begin(), bitmap.end());
      Evaluate(left, TScanMode::Restricted, *node.left, depth + 1);
      std::copy(left.begin(), left.end(), bitmap.begin());
      Evaluate(bitmap, TScanMode::Restricted, *node.right, depth + 1);
      AndBytes(left, bitmap);
      return;
    }
    // The others compute the records passing among all; restricted, what
    // was not in question stays out.
    EngineBlock in_question;
    if (mode == TScanMode::Restricted) in_question.assign(bitmap.begin(), bitmap.end());
    if (EvaluateWhole(bitmap, node, depth)) {
      if (mode == TScanMode::Restricted) AndBytes(in_question, bitmap);
      return;
    }
  }
  // Made once for the scan: every record then costs its evaluation only.
  TExprEvaluator evaluator(node, fetch_field_, locale_, bound_fields_);
  ScanRecords(bitmap, mode, [&](std::span<const uint8_t> record, uint32_t) {
    return evaluator.Evaluate(record).IsTrue();
  });
}

bool TFilterEvaluation::EvaluateWhole(std::span<uint8_t> bitmap, const FilterNode& node,
                                      size_t depth) {
  if (IsNot(node)) {
    // Starts from the incoming bits because an AND underneath narrows what it is given, even in
    // full mode. Records outside them come out set after the inversion, and the restricted caller
    // masks them off again.
    EngineBlock operand(bitmap.begin(), bitmap.end());
    Evaluate(operand, TScanMode::Full, *node.left, depth + 1);
    NotBytes(operand, bitmap);
    return true;
  }
  if (IsOr(node)) {
    // An operand that needs records would read every live one in full mode, so a single scan for
    // the whole OR costs no more fetches.
    if (node.classification != kByIndex) return false;
    EngineBlock left(bitmap.begin(), bitmap.end());
    Evaluate(left, TScanMode::Full, *node.left, depth + 1);
    SetAllBits(bitmap);
    Evaluate(bitmap, TScanMode::Full, *node.right, depth + 1);
    OrBytes(left, bitmap);
    return true;
  }
  return EvaluateThroughIndex(bitmap, node);
}

bool TFilterEvaluation::EvaluateThroughIndex(std::span<uint8_t> bitmap, const FilterNode& node) {
  const std::optional<uint8_t> index = IndexForCondition(file_, node);
  if (!index) return false;
  // Must stay in scope until the marking is done, since MarkCondition takes its key layout from
  // the current index.
  const TIndexFile::TTemporaryIndex current(file_, *index);
  if (node.node_class == ncUnary) {
    ConditionBitmap(bitmap, *node.left, TExprValue{}, node.op, 0);
  } else {
    const uint8_t partial_length = node.node_class == ncCompare ? node.partial_length : 0;
    ConditionBitmap(bitmap, *node.left, node.right->value, node.op, partial_length);
  }
  return true;
}

void TFilterEvaluation::ConditionBitmap(std::span<uint8_t> bitmap, const FilterNode& field,
                                        const TExprValue& constant, int32_t op,
                                        uint8_t partial_length) {
  // Equality with null is rewritten before any key is built, so a null constant's bytes are not
  // encoded for it.
  if (constant.null && op == opEQ) op = opIsBlank;
  if (constant.null && op == opNE) op = opNotBlank;
  MarkCondition(bitmap, field, constant, op, partial_length);
  // MarkCondition marked the equal keys for opNE. Inverting also sets the null fields, which count
  // as unequal to any constant that is not null.
  if (op == opNE) NotBytes(bitmap, bitmap);
  // The ordering ranges begin at the value flag and so leave out nulls, which need a second
  // marking. For Qty <= 50 a null counts as 0 and is added; for Qty > 50 it is not. The test
  // relies on opGT to opLE being consecutive.
  if (op >= opGT && op <= opLE && NullFieldPasses(field, constant, op)) {
    EngineBlock nulls = EngineAlloc(bitmap.size());
    MarkCondition(nulls, field, constant, opIsBlank, 0);
    OrBytes(nulls, bitmap);
  }
}

void TFilterEvaluation::MarkCondition(std::span<uint8_t> bitmap, const FilterNode& field,
                                      const TExprValue& constant, int32_t op,
                                      uint8_t partial_length) {
  const TKeyLayout& keys = file_.CurrentKeys();
  const uint16_t key_size = keys.KeySize();
  const uint16_t data_size = keys.Field(0).storage_size;
  const bool is_string = keys.Field(0).type_code == eftString;

  // The adjusted constant as the first field's part of a key, and how many
  // of its bytes the bounds keep.
  TKeyBuffer value{};
  // The null tests compare the flag byte alone.
  size_t significant = 1;
  if (op == opIsBlank || op == opNotBlank) {
    value[0] = op == opIsBlank ? kNullFlag : kValueFlag;
  } else {
    std::array<uint8_t, kExprValueCapacity> bytes = constant.bytes;
    // Records store true as 1; a constant's true is any non-zero word.
    if (field.field_type == eftBoolean) {
      StoreLittleEndian<uint16_t>(bytes.data(), constant.IsTrue() ? 1 : 0);
    }
    keys.EncodeLeadingValue(bytes.data(), std::span(value).first(1u + data_size));
    // One byte more than the characters, for the flag: a partial length of 2 keeps three bytes,
    // and the bounds then enclose every key starting with them. The minimum stops a long prefix at
    // the end of the field.
    significant =
        partial_length > 0 ? std::min<size_t>(partial_length + 1u, 1u + data_size) : 1u + data_size;
    // A string's last byte is its terminating zero, which never changes.
    const std::span<uint8_t> encoded(value.data(), is_string ? data_size : data_size + 1u);
    // Stepping the value makes the strict comparisons inclusive, so they share the bounds of opGE
    // and opLE. Keys equal to the constant fall outside, whatever follows their first field.
    if (op == opGT) IncrementKey(encoded);
    if (op == opLT) DecrementKey(encoded);
  }

  const uint8_t any_value = kValueFlag;
  TKeyBuffer low;
  TKeyBuffer high;
  switch (op) {
    case opGT:
    case opGE:
      low = Bound(value.data(), significant, 0x00, key_size);
      high = Bound(&any_value, 1, 0xFF, key_size);
      break;
    case opLT:
    case opLE:
      low = Bound(&any_value, 1, 0x00, key_size);
      high = Bound(value.data(), significant, 0xFF, key_size);
      break;
    default:
      // Equal prefixes with 00 and FF behind them enclose the keys that share the prefix. opNE
      // lands here too, and its caller inverts.
      low = Bound(value.data(), significant, 0x00, key_size);
      high = Bound(value.data(), significant, 0xFF, key_size);
      break;
  }
  // A descending index holds the same keys in the opposite order.
  if (keys.Descending()) std::swap(low, high);

  // Counted before marking, so that the smaller side can be walked: with 150 of 200 keys inside,
  // the 50 outside.
  const uint32_t inside = TTreeSearch(file_).CountKeysInRange(low.data(), high.data());
  file_.Bitmaps().MarkKeysOrComplement(low.data(), high.data(), inside, bitmap);
}

bool TFilterEvaluation::NullFieldPasses(const FilterNode& field, const TExprValue& constant,
                                        int32_t op) const {
  // Type and size come from the field, so that the zero is compared as a value of that type: as 0
  // for an integer, as the empty string for text.
  TExprValue null_field;
  null_field.null = true;
  null_field.data_type = field.field_type;
  null_field.size = field.data_size;
  return CompareValues(op, null_field, constant, locale_);
}

std::span<const uint8_t> TFilterEvaluation::Fetch(uint32_t record_number) {
  const uint8_t* image = file_.FetchRecordForScan(record_number);
  // The exception passes through all levels of the evaluation and can leave a bitmap half cleared,
  // so its contents must not be used afterwards.
  if (image == nullptr) throw TIndexChanged();
  return std::span(image, image_size_);
}

}  // namespace torvik
