// What the filter-text parser needs to know of a data set: its fields and
// the way it raises its errors. The table layer implements this over its data
// set, so that the engine never depends on the data-set framework; programs
// that parse a filter over a table's own fields, without a data set, use
// TTableFieldSource.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/data/data_format/field_descriptor.h"
#include "platform/rtl/exceptions.h"

namespace torvik {

// How a field of the data set gets its value. Only data fields and internal
// calculated fields can be used in a filter.
enum class TFilterFieldKind : uint8_t {
  Data,
  Calculated,
  Lookup,
  InternalCalc,
  Aggregate,
};

// The data set's type of a field, as far as filters distinguish them.
enum class TFilterFieldType : uint8_t {
  String,
  SmallInt,
  Integer,
  AutoInc,
  Word,
  LongWord,  // only the engine's own field source tells it from an integer
  Boolean,
  Float,
  Currency,
  BCD,
  Date,
  Time,
  DateTime,
  Other,  // BLOB, memo, bytes and every other type a filter cannot compare
};

// The type a data set shows for a stored field, as far as filters tell
// types apart (a money float is a currency field, the AutoInc integer an
// auto-increment field).
TFilterFieldType FilterFieldTypeOf(const TFieldDescriptor& field);

struct TFilterField {
  std::string name;  // as the data set reports it
  int32_t field_number = 0;
  TFilterFieldKind kind = TFilterFieldKind::Data;
  TFilterFieldType type = TFilterFieldType::Other;
  int decimals = 0;  // BCD fields
};

class TFilterFieldSource {
 public:
  virtual ~TFilterFieldSource() = default;

  // The field of that name, found the data set's way; raises the data set's
  // "Field '%s' not found" when it has none.
  virtual TFilterField FieldByName(std::string_view name) const = 0;

  // Raises the data set's database error with the message.
  [[noreturn]] void DatabaseError(const std::string& message) const {
    RaiseDatabaseError(message);
    // An implementation must raise; the base keeps its callers from going on.
    throw platform::Exception(message);
  }

 protected:
  // Raises the data set's database error (EDatabaseError) with the message.
  virtual void RaiseDatabaseError(const std::string& message) const = 0;
};

// A filter text that is no filter over a table's fields; the message is the
// parser's ("Field 'Colour' not found", a syntax error, ...).
class EFilterTextError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A table's stored fields (a cursor's FieldList(), or descriptors about to
// become a table's) as the parser sees a data set's fields: each is a data
// field of the type FilterFieldTypeOf gives, found by its name in any letter
// case, as the cursor finds its fields. The parser's errors are raised as
// EFilterTextError. The descriptors must outlive the source.
class TTableFieldSource : public TFilterFieldSource {
 public:
  explicit TTableFieldSource(std::span<const TFieldDescriptor> fields) : fields_(fields) {}

  TFilterField FieldByName(std::string_view name) const override;

 protected:
  void RaiseDatabaseError(const std::string& message) const override;

 private:
  std::span<const TFieldDescriptor> fields_;
};

}  // namespace torvik
