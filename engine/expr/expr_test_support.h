// Test doubles for the filter expression tests: a table of fields with real
// record images, and the field source a data set would give the parser.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/data/data_format/field_descriptor.h"
#include "engine/data/data_format/record_image.h"
#include "engine/expr/expr_blob_reader.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/filter_field_source.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace torvik::testing {

// What the table layer raises as EDatabaseError.
class EFakeDatabaseError : public platform::Exception {
 public:
  using Exception::Exception;
};

struct TTestFieldDef {
  std::string name;
  uint8_t type_code;
  uint8_t declared_size = 0;
  uint8_t decimals = 0;
  uint8_t subtype = estNone;
  TFilterFieldKind kind = TFilterFieldKind::Data;
};

// The stored fields of a test table, made before the field source that
// views them.
struct TTestTableFields {
  explicit TTestTableFields(const std::vector<TTestFieldDef>& definitions) {
    uint16_t offset = kRecordPrefixSize;
    for (const TTestFieldDef& definition : definitions) {
      TFieldDescriptor field;
      field.field_number = static_cast<int16_t>(descriptors.size() + 1);
      field.name = definition.name;
      field.type_code = definition.type_code;
      field.subtype_code = definition.subtype;
      field.declared_size = definition.declared_size;
      field.declared_decimals = definition.decimals;
      field.RecomputeDataSize();
      field.offset = offset;
      offset = static_cast<uint16_t>(offset + 1 + field.data_size);
      descriptors.push_back(field);
      kinds[platform::UpperCase(definition.name)] = definition.kind;
    }
    record_size = offset;
  }

  TFieldDescriptors descriptors;
  std::map<std::string, TFilterFieldKind> kinds;
  uint16_t record_size = 0;
};

// A table's stored fields, the data set's view of them, and record images.
// Field numbers count from 1 in the order given; every field is stored. The
// data set finds its fields as the table does and tells their kinds.
class TTestTable : private TTestTableFields, public TTableFieldSource {
 public:
  explicit TTestTable(const std::vector<TTestFieldDef>& definitions)
      : TTestTableFields(definitions), TTableFieldSource(descriptors) {}
  // The field source views this object's own descriptors.
  TTestTable(const TTestTable&) = delete;
  TTestTable& operator=(const TTestTable&) = delete;

  // The data set's field of that name, in any letter case.
  TFilterField FieldByName(std::string_view name) const override {
    TFilterField field = TTableFieldSource::FieldByName(name);
    field.kind = kinds.at(platform::UpperCase(field.name));
    return field;
  }

  const TFieldDescriptor& Descriptor(std::string_view name) const {
    for (const TFieldDescriptor& field : descriptors) {
      if (platform::UpperCase(field.name) == platform::UpperCase(name)) return field;
    }
    RaiseEngineError(kErrInvalidField, "", name, "", "");
  }

  // A live record with every field null.
  const TFieldDescriptors& Descriptors() const { return descriptors; }
  std::vector<uint8_t> NewRecord() const { return std::vector<uint8_t>(record_size, 0); }

  // Stores the value bytes of a field (data-size bytes, fewer are
  // zero-padded), or null without bytes.
  void Put(std::vector<uint8_t>& record, std::string_view name,
           std::span<const uint8_t> value) const {
    const TFieldDescriptor& field = Descriptor(name);
    std::vector<uint8_t> bytes(field.data_size, 0);
    std::memcpy(bytes.data(), value.data(), std::min(value.size(), bytes.size()));
    PutFieldValue(field, record, bytes.data());
  }
  void PutNull(std::vector<uint8_t>& record, std::string_view name) const {
    PutFieldValue(Descriptor(name), record, nullptr);
  }
  template <LittleEndianValue T>
  void PutNumber(std::vector<uint8_t>& record, std::string_view name, T value) const {
    uint8_t bytes[sizeof(T)];
    StoreLittleEndian<T>(bytes, value);
    Put(record, name, bytes);
  }
  void PutText(std::vector<uint8_t>& record, std::string_view name, std::string_view text) const {
    Put(record, name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  // The blob decoded and bound to this table's fields.
  std::unique_ptr<FilterNode> Decode(std::span<const uint8_t> blob) const {
    std::unique_ptr<FilterNode> tree = DecodeExprBlob(blob);
    if (tree) {
      BindFilterFields(*tree, [this](std::string_view name) { return Descriptor(name); });
    }
    return tree;
  }

  // The field read of this table.
  TFetchField Fetcher() const {
    return [this](const FilterNode& node, std::span<const uint8_t> record, TExprValue& value) {
      FetchField(descriptors.at(node.field_number - 1), record, value);
    };
  }

  // Parses the filter text and evaluates it on the record.
  bool Matches(std::string_view filter, std::span<const uint8_t> record, uint8_t options = 0,
               TExprLocale locale = {}) const {
    const TExprParser parser(*this, options, filter);
    const std::unique_ptr<FilterNode> tree = Decode(parser.ExprBlob());
    return EvaluateExpr(*tree, record, Fetcher(), locale).IsTrue();
  }

 protected:
  void RaiseDatabaseError(const std::string& message) const override {
    throw EFakeDatabaseError(message);
  }
};

// The fields most tests use.
inline TTestTable StandardTable() {
  return TTestTable({
      {"Name", eftString, 20},
      {"Qty", eftInteger},
      {"Small", eftSmallInt},
      {"Count", eftWord},
      {"Active", eftBoolean},
      {"Price", eftFloat},
      {"Amount", eftBCD, 0, 2},
      {"Born", eftDate},
      {"At", eftTime},
      {"Stamp", eftTimeStamp},
      {"Notes", eftBlob},
      {"Total", eftFloat, 0, 0, estNone, TFilterFieldKind::Calculated},
      {"City", eftString, 20},
      {"Cash", eftFloat, 0, 0, estMoney},
      {"Long", eftLongWord},
  });
}

}  // namespace torvik::testing
