// Field definitions: what a data set's cursor says about its fields, and
// what default field objects are made from.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_types.h"

namespace platform::db {

class TComponent;
class TDataSet;
class TField;

// A new field object of `type` (none for ftUnknown), owned by `owner`.
TField* NewField(TFieldType type, TComponent* owner);

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType data_type, int size, bool required, int field_no)
      : name_(std::move(name)),
        data_type_(data_type),
        size_(size),
        required_(required),
        field_no_(field_no) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  int FieldNo() const { return field_no_; }
  void SetFieldNo(int field_no) { field_no_ = field_no; }
  // Digits of a BCD value.
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool internal) { internal_calc_field_ = internal; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }

  // A field object for this definition in `data_set`, owned by `owner`.
  TField* CreateField(TComponent* owner, TDataSet& data_set) const;

 private:
  std::string name_;
  TFieldType data_type_;
  int size_;
  bool required_;
  int field_no_;
  int precision_ = 0;
  bool internal_calc_field_ = false;
  bool read_only_ = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* data_set = nullptr) : data_set_(data_set) {}

  int Count() const { return static_cast<int>(defs_.size()); }
  // Raises EListError out of range.
  const TFieldDef& operator[](int index) const;
  TFieldDef& operator[](int index);

  // Adds a definition with the next field number. Raises "Duplicate field
  // name '%s'" for a name already there.
  TFieldDef& Add(std::string_view name, TFieldType data_type, int size = 0, bool required = false);
  void Clear() { defs_.clear(); }
  // Names are compared without regard to case; -1 when absent.
  int IndexOf(std::string_view name) const;
  // Raises "Field '%s' not found".
  const TFieldDef& Find(std::string_view name) const;
  // `name` when no definition has it, else the first free "%s_%d" of it
  // with 1, 2, ...
  std::string MakeUniqueName(std::string_view name) const;

  // Whether the list reflects the data set's current cursor.
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Asks the data set to fill the list (TDataSet::InitFieldDefs).
  void Update();

 private:
  TDataSet* data_set_;
  std::vector<std::unique_ptr<TFieldDef>> defs_;
  bool updated_ = false;
};

}  // namespace platform::db
