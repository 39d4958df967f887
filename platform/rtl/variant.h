// Variant: a value of one of the kinds the table layer exchanges.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"

namespace platform {

enum class VariantType {
  Empty,
  Null,
  Boolean,
  Integer,
  Int64,
  Float,
  Currency,
  DateTime,
  String,
  Array
};

class Variant {
 public:
  Variant() = default;  // empty (unassigned)
  static Variant Null();
  Variant(bool value);
  Variant(int32_t value);
  Variant(int64_t value);
  Variant(double value);
  Variant(Currency value);
  static Variant FromDateTime(TDateTime value);
  Variant(std::string value);
  Variant(const char* value);
  Variant(std::vector<Variant> elements);

  VariantType Type() const;
  bool IsEmpty() const { return Type() == VariantType::Empty; }
  bool IsNull() const { return Type() == VariantType::Null; }
  // Empty or null.
  bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return Type() == VariantType::Array; }

  // Conversions; raise EConvertError when the value does not convert
  // (texts are read with the rules of StrToInt, StrToFloat, StrToBool and
  // StrToDateTime). An integer becomes its decimal text.
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;

  const std::vector<Variant>& Elements() const;  // raises EConvertError when not an array
  int ArrayLowBound() const { return 0; }
  int ArrayHighBound() const;

  // Equal kinds compare by value; a null equals only a null.
  bool operator==(const Variant& other) const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct DateTimeValue {
    TDateTime value;
    bool operator==(const DateTimeValue&) const = default;
  };
  using Storage = std::variant<std::monostate, NullTag, bool, int32_t, int64_t, double, Currency,
                               DateTimeValue, std::string, std::vector<Variant>>;
  explicit Variant(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

// Raises EConvertError "'%s' is not a valid boolean value" for anything but
// "TRUE" or "FALSE" in any letter case.
bool StrToBool(std::string_view text);
bool TryStrToBool(std::string_view text, bool& value);

}  // namespace platform
