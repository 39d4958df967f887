/*
 * Decides whether a comparison operator holds between two typed values, for the evaluation of
 * filter trees. CompareValues picks a common form by the pair of data types, CompareWithOptions
 * serves string equality with partial length and case options, and both settle nulls first and end
 * in OperatorHolds. TStringFieldComparison is a shortcut for a string field against a string
 * constant: Applies must accept the node before one is constructed, and Holds then tests record
 * after record without building a value for the field. A pair of types with no rule gives false,
 * even for "not equal".
 */
#include "engine/expr/expr_comparison.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/base/little_endian.h"
#include "engine/base/value_conversions.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/constant_text_order.h"
#include "engine/expr/expr_blob_format.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

namespace torvik {

namespace {

// String orders come through here too, as the order against 0: an order of -1 makes opLT, opLE and
// opNE hold. An operator that is no comparison gives false.
template <typename T>
bool OperatorHolds(int32_t op, T left, T right) {
  switch (op) {
    case opEQ:
      return left == right;
    case opNE:
      return left != right;
    case opGT:
      return left > right;
    case opLT:
      return left < right;
    case opGE:
      return left >= right;
    case opLE:
      return left <= right;
    default:
      return false;
  }
}

template <LittleEndianValue T>
T Load(const TExprValue& value) {
  return LoadLittleEndian<T>(value.bytes.data());
}

// How a string orders against another: through the text order when given
// (one over the other string as its constant), else by the locale.
int OrderOfStrings(std::string_view text, std::string_view other, size_t partial_length,
                   bool case_insensitive, TExprLocale locale, TConstantTextOrder* text_order) {
  // A given text order receives just the text, so it must have been made for the same constant,
  // locale, partial length and case option; the other arguments then go unused.
  return text_order != nullptr ? text_order->Order(text)
                               : CompareTextLocale(locale.language_id, locale.sort_id, text, other,
                                                   partial_length, case_insensitive);
}

bool IsIntegerType(uint8_t type) {
  return type == eftSmallInt || type == eftInteger || type == eftWord || type == eftLongWord;
}

// Small integers, integers, words and long words by value, widened: a long
// word is unsigned, so 4294967295 is no integer -1.
int64_t IntegerValue(const TExprValue& value) {
  switch (value.data_type) {
    case eftSmallInt:
      return Load<int16_t>(value);
    case eftWord:
      return Load<uint16_t>(value);
    case eftLongWord:
      return Load<uint32_t>(value);
    // Any other type is read as a 32-bit integer, so callers test IsIntegerType first.
    default:
      return Load<int32_t>(value);
  }
}

double FloatValue(const TExprValue& value) {
  // The integer types have at most 32 bits, which a double holds exactly.
  return value.data_type == eftFloat ? Load<double>(value)
                                     : static_cast<double>(IntegerValue(value));
}

// A BCD value in ten-thousandths; none for a stored form that leaves the
// currency range (only a damaged record holds one).
std::optional<int64_t> BcdTenThousandths(const TExprValue& value) {
  try {
    return ScaledToCurrency(Load<int64_t>(value)).raw;
  } catch (const platform::EConvertError&) {
    return std::nullopt;
  }
}

// A BCD value against a number of another type, in ten-thousandths.
bool CompareBcdWithNumber(int32_t op, const TExprValue& left, const TExprValue& right) {
  // Remembers which side the BCD value was on, because swapping sides would turn 5 > x into x > 5.
  const bool bcd_left = left.data_type == eftBCD;
  const TExprValue& bcd = bcd_left ? left : right;
  const TExprValue& number = bcd_left ? right : left;
  const std::optional<int64_t> scaled = BcdTenThousandths(bcd);
  // An unreadable BCD value satisfies no operator, opNE included.
  if (!scaled) return false;
  if (number.data_type == eftFloat) {
    const double other = Load<double>(number) * platform::kCurrencyScale;
    const double mine = static_cast<double>(*scaled);
    return bcd_left ? OperatorHolds(op, mine, other) : OperatorHolds(op, other, mine);
  }
  // BCD 3.25 is 32500 and the integer 3 becomes 30000. The product cannot overflow: even
  // 4294967295 times 10000 is far within 64 bits.
  const int64_t other = IntegerValue(number) * platform::kCurrencyScale;
  return bcd_left ? OperatorHolds(op, *scaled, other) : OperatorHolds(op, other, *scaled);
}

// A date (its midnight in milliseconds) or a time stamp, as a floating value.
double TimeStampValue(const TExprValue& value) {
  // Day 2 becomes 172800000 milliseconds, the unit a time stamp has, so the two can be compared
  // directly.
  return value.data_type == eftDate
             ? static_cast<double>(Load<int32_t>(value)) * platform::kMillisecondsPerDay
             : Load<double>(value);
}

bool IsDateOrTimeStamp(uint8_t type) { return type == eftDate || type == eftTimeStamp; }

// A side of data type 0 (an operator's result) equals only a null.
bool CompareWithUntyped(int32_t op, const TExprValue& other) {
  if (op == opEQ) return other.null;
  if (op == opNE) return !other.null;
  return false;
}

}  // namespace

bool CompareValues(int32_t op, const TExprValue& left, const TExprValue& right, TExprLocale locale,
                   TConstantTextOrder* text_order) {
  // Equality with a null is settled before the types are looked at: two nulls are equal whatever
  // their types, and a null differs from any value. The ordering operators pass this step and go
  // on to the rules by type.
  if ((op == opEQ || op == opNE) && (left.null || right.null)) {
    const bool equal = left.null && right.null;
    return op == opEQ ? equal : !equal;
  }
  const uint8_t l = left.data_type;
  const uint8_t r = right.data_type;
  // With opEQ or opNE a null has been dealt with above, so here an untyped side is unequal to the
  // other one. The ordering operators give false.
  if (l == eftUnknown) return CompareWithUntyped(op, right);
  if (r == eftUnknown) return CompareWithUntyped(op, left);
  if (l == eftString && r == eftString) {
    return OperatorHolds(
        op, OrderOfStrings(left.Text(), right.Text(), 0, false, locale, text_order), 0);
  }
  if (l == eftBoolean && r == eftBoolean) {
    // Booleans have no order. Both sides are reduced to zero or not zero, since true may be stored
    // as 1 or as 0xFFFF.
    if (op != opEQ && op != opNE) return false;
    return OperatorHolds(op, Load<uint16_t>(left) != 0, Load<uint16_t>(right) != 0);
  }
  // Must stay ahead of the number rule below, which also accepts two integers but would compare
  // them as floating values.
  if (IsIntegerType(l) && IsIntegerType(r)) {
    return OperatorHolds(op, IntegerValue(left), IntegerValue(right));
  }
  const bool l_number = IsIntegerType(l) || l == eftFloat;
  const bool r_number = IsIntegerType(r) || r == eftFloat;
  if (l_number && r_number) return OperatorHolds(op, FloatValue(left), FloatValue(right));
  if ((l == eftBCD && r_number) || (l_number && r == eftBCD)) {
    return CompareBcdWithNumber(op, left, right);
  }
  if (l == eftBCD && r == eftBCD) {
    const std::optional<int64_t> left_scaled = BcdTenThousandths(left);
    const std::optional<int64_t> right_scaled = BcdTenThousandths(right);
    // Both sides must be readable, so a damaged one makes even opNE false.
    return left_scaled && right_scaled && OperatorHolds(op, *left_scaled, *right_scaled);
  }
  // Two dates compare as day numbers; the rule below is left with pairs that include a time stamp.
  if (l == eftDate && r == eftDate) {
    return OperatorHolds(op, Load<int32_t>(left), Load<int32_t>(right));
  }
  if (IsDateOrTimeStamp(l) && IsDateOrTimeStamp(r)) {
    return OperatorHolds(op, TimeStampValue(left), TimeStampValue(right));
  }
  if (l == eftTime && r == eftTime) {
    return OperatorHolds(op, Load<int32_t>(left), Load<int32_t>(right));
  }
  // Reached by mixed pairs such as a string and an integer, or a time and a date.
  return false;
}

bool CompareWithOptions(int32_t op, const TExprValue& field, const TExprValue& constant,
                        size_t partial_length, bool case_insensitive, TExprLocale locale,
                        TConstantTextOrder* text_order) {
  if (op != opEQ && op != opNE) return false;
  // One null and one value are unequal. Two nulls go on to the type rules, unlike in
  // CompareValues, which calls them equal at once.
  if (field.null != constant.null) return op == opNE;
  if (field.data_type == eftUnknown) return CompareWithUntyped(op, constant);
  if (constant.data_type == eftUnknown) return CompareWithUntyped(op, field);
  if (field.data_type != eftString || constant.data_type != eftString) return false;
  return OperatorHolds(op,
                       OrderOfStrings(field.Text(), constant.Text(), partial_length,
                                      case_insensitive, locale, text_order),
                       0);
}

bool IsComparison(const FilterNode& node) {
  // Relies on the operator codes opEQ to opLE being the unbroken range 3 to 8; opNOT, opAND and
  // opOR follow from 9 and stay out.
  return node.node_class == ncCompare ||
         (node.node_class == ncBinary && node.op >= opEQ && node.op <= opLE);
}

bool ComparesWithStringConstant(const FilterNode& node) {
  // A null constant is ruled out as well, and TStringFieldComparison::Holds depends on that.
  if (!IsComparison(node) || node.right == nullptr) return false;
  const TExprValue& constant = node.right->value;
  return node.right->node_class == ncConst && constant.data_type == eftString && !constant.null;
}

bool TStringFieldComparison::Applies(const FilterNode& node, const TFieldDescriptor& field) {
  // The node must refer to this very field by number, and the field's data size must be the one
  // its declared size gives, as Holds takes that many bytes from the record.
  return ComparesWithStringConstant(node) && node.left != nullptr &&
         node.left->node_class == ncField && node.left->field_number == field.field_number &&
         field.type_code == eftString &&
         field.data_size == DataSizeOf(field.type_code, field.declared_size);
}

// Reads node.right unchecked, so Applies must have returned true. Members are initialised in the
// order they are declared, so compare_node_ has to be declared before partial_length_ and
// case_insensitive_. The 1 in value_end_ is the byte before the value: offset 10 and data size 21
// give an end of 32. A binary node keeps partial length 0 and case sensitivity. text_order may be
// null, and strings then compare by the locale.
TStringFieldComparison::TStringFieldComparison(const FilterNode& node,
                                               const TFieldDescriptor& field, TExprLocale locale,
                                               std::unique_ptr<TConstantTextOrder> text_order)
    : field_(field),
      value_end_(size_t{field.offset} + 1 + field.data_size),
      op_(node.op),
      compare_node_(node.node_class == ncCompare),
      partial_length_(compare_node_ ? node.partial_length : 0),
      case_insensitive_(compare_node_ && node.case_insensitive),
      constant_(node.right->value.Text()),
      locale_(locale),
      text_order_(std::move(text_order)) {}

// Destroying text_order_ needs the complete TConstantTextOrder type, which this file includes.
TStringFieldComparison::~TStringFieldComparison() = default;

bool TStringFieldComparison::Holds(std::span<const uint8_t> record) const {
  std::array<uint8_t, kExprValueCapacity> read_bytes;
  const uint8_t* value = read_bytes.data();
  bool null = false;
  // When the record reaches the value's end, the text is used in place without a copy. The byte at
  // the field's offset is 0 for a null, and the value starts one byte later.
  if (record.size() >= value_end_) {
    value = record.data() + field_.offset + 1;
    null = record[field_.offset] == 0;
  } else {
    // The field read raises for a field outside the image.
    null = GetFieldValue(field_, record, read_bytes.data());
  }
  // The constant has a value: a null field is unequal to it.
  if (null && (op_ == opEQ || op_ == opNE)) return op_ == opNE;
  // Options exist for equality alone, as in CompareWithOptions. For a binary node an ordering
  // operator goes on, even with a null field, and compares the bytes in the record.
  if (compare_node_ && op_ != opEQ && op_ != opNE) return false;
  // The view covers the field's full width; no end of text is searched for here, so that is left
  // to the comparison.
  const std::string_view text(reinterpret_cast<const char*>(value), field_.data_size);
  return OperatorHolds(op_,
                       OrderOfStrings(text, constant_, partial_length_, case_insensitive_, locale_,
                                      text_order_.get()),
                       0);
}

}  // namespace torvik
