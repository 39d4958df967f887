/*
 * Holds a value together with its type and converts it to the type a caller asks for. The As
 * methods switch on Type(), which comes from the index of the active storage alternative, and
 * return a stored value of the asked type directly or send it through the number and text
 * conversions. There Empty reads as zero, false or an empty text, while Null and arrays raise
 * EConvertError. The numeric methods are layered: AsInteger and AsCurrency use AsInt64, which uses
 * AsFloat for floating values and dates, so a change of rounding in the lower ones reaches the
 * upper ones.
 */
#include "platform/rtl/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

const char* TypeName(VariantType type) {
  // With no default label, a compiler can warn when a new type has no case here.
  switch (type) {
    case VariantType::Empty:
      return "Empty";
    case VariantType::Null:
      return "Null";
    case VariantType::Boolean:
      return "Boolean";
    case VariantType::Integer:
      return "Integer";
    case VariantType::Int64:
      return "Int64";
    case VariantType::Float:
      return "Float";
    case VariantType::Currency:
      return "Currency";
    case VariantType::DateTime:
      return "DateTime";
    case VariantType::String:
      return "String";
    case VariantType::Array:
      return "Array";
  }
  return "Unknown";
}

// The noreturn mark lets the As methods end with this call, without a return value after it.
[[noreturn]] void RaiseCannotConvert(VariantType from, VariantType to) {
  throw EConvertError(std::string("A variant of type ") + TypeName(from) +
                      " cannot be converted to type " + TypeName(to));
}

// A floating value as a 64-bit whole number, rounded half away from zero;
// false when it is not a number or out of range.
bool RoundToInt64(double value, int64_t& result) {
  const double rounded = std::round(value);
  // 2^63 is the first double beyond the range; -2^63 is the lowest inside.
  constexpr double kBound = 9223372036854775808.0;
  // Written as a negated condition because NaN fails both comparisons and is refused too. The test
  // must come before the cast, which is undefined for a double outside the range.
  if (!(rounded >= -kBound && rounded < kBound)) return false;
  result = static_cast<int64_t>(rounded);
  return true;
}

}  // namespace

Variant Variant::Null() { return Variant(Storage(NullTag{})); }
Variant::Variant(bool value) : storage_(value) {}
Variant::Variant(int32_t value) : storage_(value) {}
Variant::Variant(int64_t value) : storage_(value) {}
Variant::Variant(double value) : storage_(value) {}
Variant::Variant(Currency value) : storage_(value) {}
// The DateTimeValue wrapper gives dates a storage alternative of their own, so Type() can tell
// them from a Float.
Variant Variant::FromDateTime(TDateTime value) { return Variant(Storage(DateTimeValue{value})); }
Variant::Variant(std::string value) : storage_(std::move(value)) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and wins over the one to std::string. The pointer must not be null.
Variant::Variant(const char* value) : storage_(std::string(value)) {}
Variant::Variant(std::vector<Variant> elements) : storage_(std::move(elements)) {}

// The storage alternatives stand in the order of VariantType.
VariantType Variant::Type() const { return static_cast<VariantType>(storage_.index()); }

std::string Variant::AsString() const {
  switch (Type()) {
    case VariantType::Empty:
      return std::string();
    case VariantType::Boolean:
      return std::get<bool>(storage_) ? "True" : "False";
    case VariantType::Integer:
      return IntToStr(std::get<int32_t>(storage_));
    case VariantType::Int64:
      return IntToStr(std::get<int64_t>(storage_));
    case VariantType::Float:
      return FloatToStr(std::get<double>(storage_));
    case VariantType::Currency:
      return CurrToStr(std::get<Currency>(storage_));
    case VariantType::DateTime:
      return DateTimeToStr(std::get<DateTimeValue>(storage_).value);
    case VariantType::String:
      return std::get<std::string>(storage_);
    // Null and Array leave the switch and reach the raise below, the pattern shared by the other
    // As methods.
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::String);
}

int64_t Variant::AsInt64() const {
  int64_t result = 0;
  switch (Type()) {
    case VariantType::Empty:
      return 0;
    case VariantType::Boolean:
      return std::get<bool>(storage_) ? 1 : 0;
    case VariantType::Integer:
      return std::get<int32_t>(storage_);
    case VariantType::Int64:
      return std::get<int64_t>(storage_);
    case VariantType::Currency: {
      // Ten-thousandths to units, half away from zero.
      const int64_t raw = std::get<Currency>(storage_).raw;
      const int64_t units = raw / kCurrencyScale;
      const int64_t rest = raw % kCurrencyScale;
      // Division truncates toward zero and the rest takes the sign of raw, so each sign needs its
      // own test. For 2.5, raw 25000 gives units 2 and rest 5000, hence 3; for -2.5 the rest is
      // -5000, hence -3. Staying in integers avoids the loss a double would bring for large
      // amounts.
      if (rest >= kCurrencyScale / 2) return units + 1;
      if (rest <= -kCurrencyScale / 2) return units - 1;
      return units;
    }
    case VariantType::Float:
    case VariantType::DateTime:
      if (RoundToInt64(AsFloat(), result)) return result;
      // The message quotes the value as text, so a NaN reads "'NAN' is not a valid integer value".
      throw EConvertError("'" + AsString() + "' is not a valid integer value");
    case VariantType::String:
      return StrToInt64(std::get<std::string>(storage_));
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::Int64);
}

int32_t Variant::AsInteger() const {
  if (Type() == VariantType::String) return StrToInt(std::get<std::string>(storage_));
  // Raised here and not left to AsInt64, so that the message names Integer as the target and not
  // Int64.
  if (Type() == VariantType::Null || Type() == VariantType::Array) {
    RaiseCannotConvert(Type(), VariantType::Integer);
  }
  const int64_t value = AsInt64();
  // The range is checked in 64 bits before narrowing: an Int64 of 3000000000 raises an error
  // instead of wrapping to a negative number.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw EConvertError("'" + AsString() + "' is not a valid integer value");
  }
  return static_cast<int32_t>(value);
}

double Variant::AsFloat() const {
  switch (Type()) {
    case VariantType::Empty:
      return 0.0;
    case VariantType::Boolean:
      return std::get<bool>(storage_) ? 1.0 : 0.0;
    case VariantType::Integer:
      return std::get<int32_t>(storage_);
    case VariantType::Int64:
      // A double holds 53 significant bits, so whole numbers beyond 2^53 may be rounded here.
      return static_cast<double>(std::get<int64_t>(storage_));
    case VariantType::Float:
      return std::get<double>(storage_);
    case VariantType::Currency:
      return CurrencyToDouble(std::get<Currency>(storage_));
    case VariantType::DateTime:
      return std::get<DateTimeValue>(storage_).value;
    case VariantType::String:
      return StrToFloat(std::get<std::string>(storage_));
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::Float);
}

Currency Variant::AsCurrency() const {
  switch (Type()) {
    case VariantType::Empty:
      return Currency{};
    case VariantType::Boolean:
    case VariantType::Integer:
    case VariantType::Int64: {
      const int64_t value = AsInt64();
      // The largest whole amount that can be scaled without overflow. With a scale of 10000 it is
      // 922337203685477, and one more unit would pass the 64-bit range on either side.
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kCurrencyScale;
      if (value > kLimit || value < -kLimit) {
        throw EConvertError("'" + AsString() + "' is not a valid currency value");
      }
      return Currency::FromRaw(value * kCurrencyScale);
    }
    case VariantType::Float:
    case VariantType::DateTime:
      return DoubleToCurrency(AsFloat());
    case VariantType::Currency:
      return std::get<Currency>(storage_);
    case VariantType::String:
      return StrToCurr(std::get<std::string>(storage_));
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::Currency);
}

// A number is true when it is not zero, so 0.5 and even NaN count as true. A string must spell a
// boolean: "1" raises an error.
bool Variant::AsBoolean() const {
  switch (Type()) {
    case VariantType::Empty:
      return false;
    case VariantType::Boolean:
      return std::get<bool>(storage_);
    case VariantType::Integer:
      return std::get<int32_t>(storage_) != 0;
    case VariantType::Int64:
      return std::get<int64_t>(storage_) != 0;
    case VariantType::Float:
      return std::get<double>(storage_) != 0.0;
    case VariantType::Currency:
      return std::get<Currency>(storage_).raw != 0;
    case VariantType::String:
      return StrToBool(std::get<std::string>(storage_));
    // A date has no truth value here, although AsFloat accepts it.
    case VariantType::DateTime:
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::Boolean);
}

TDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VariantType::Empty:
      return 0.0;
    // Numbers are taken as the date value itself, without scaling, so a date read with AsFloat can
    // be turned back.
    case VariantType::Integer:
    case VariantType::Int64:
    case VariantType::Float:
    case VariantType::Currency:
      return AsFloat();
    case VariantType::DateTime:
      return std::get<DateTimeValue>(storage_).value;
    case VariantType::String:
      return StrToDateTime(std::get<std::string>(storage_));
    // Refused here on purpose of type, although AsFloat would give 1.0 or 0.0 for it.
    case VariantType::Boolean:
    case VariantType::Null:
    case VariantType::Array:
      break;
  }
  RaiseCannotConvert(Type(), VariantType::DateTime);
}

// The reference points into this variant's storage and is valid as long as the variant lives and
// is not given another value.
const std::vector<Variant>& Variant::Elements() const {
  if (!IsArray()) RaiseCannotConvert(Type(), VariantType::Array);
  return std::get<std::vector<Variant>>(storage_);
}

// An empty array gives -1, so a loop from 0 up to the bound does not run. A variant that is not an
// array raises an error in Elements().
int Variant::ArrayHighBound() const { return static_cast<int>(Elements().size()) - 1; }

// Compares type as well as value, with no conversion: an Integer 1 differs from an Int64 1 and
// from a Float 1.0. A Float NaN is unequal even to itself.
bool Variant::operator==(const Variant& other) const { return storage_ == other.storage_; }

// Case is ignored but blanks are not trimmed, so "true" passes and " true" fails. On failure value
// keeps what it had.
bool TryStrToBool(std::string_view text, bool& value) {
  const std::string upper = UpperCase(text);
  if (upper == "TRUE") {
    value = true;
  } else if (upper == "FALSE") {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool StrToBool(std::string_view text) {
  bool value = false;
  if (!TryStrToBool(text, value)) {
    throw EConvertError("'" + std::string(text) + "'" + " is not a valid boolean value");
  }
  return value;
}

}  // namespace platform
