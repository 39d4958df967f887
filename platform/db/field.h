// TField: one column of a data set, seen through the active record buffer.
//
// A field holds no value itself. It reads and writes its value in its
// native form (the bytes the data set hands out through GetFieldData and
// takes through SetFieldData) and converts between that form and the kinds
// of value callers ask for. Native forms, by type:
//   string           Size characters and a terminating zero byte
//   16-bit integer   int16; 16-bit unsigned uint16; Boolean uint16 0 or 1
//   32-bit integer   int32 (also auto-increment); 64-bit integer int64
//   float, currency  IEEE double
//   BCD              8 bytes, read and written through the data set's
//                    BCDToCurr and CurrToBCD
//   date             int32 day number, 1 January 0001 being day 1
//   time             int32 milliseconds since midnight
//   date-time        double: day number * 86400000 + milliseconds
//   bytes, variable  Size raw bytes
//   blob types       none; the value is reached through a blob stream
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/field_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

namespace platform::db {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField& sender)>;

class TField : public TComponent {
 public:
  ~TField() override;

  TDataSet* DataSet() const { return data_set_; }
  // Moves the field into `data_set`'s field list (none: out of every list).
  // Raises "Cannot perform this operation on an open dataset" while either
  // data set is open.
  void SetDataSet(TDataSet* data_set);

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string_view name);
  const std::string& DisplayLabel() const { return display_label_; }
  void SetDisplayLabel(std::string_view label) { display_label_ = std::string(label); }
  // The display label, or the field name when there is none.
  const std::string& DisplayName() const;

  TFieldType DataType() const { return data_type_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }

  // Declared size: characters or bytes for strings and byte fields, decimals
  // for BCD, 0 otherwise.
  int Size() const { return size_; }
  void SetSize(int size);
  // Bytes of the native value.
  virtual int DataSize() const = 0;
  // The data set's field number of a bound data field; 0 for calculated and
  // lookup fields.
  int FieldNo() const { return field_no_; }
  // Offset of the field's has-value byte in the calculated-fields area.
  int Offset() const { return offset_; }
  // Position in the data set's field list; -1 without a data set.
  int Index() const;

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // Width in characters a grid gives the column: the set one, else a
  // default of the field's type.
  int DisplayWidth() const;
  void SetDisplayWidth(int width) { display_width_ = width; }

  // Not read-only, in a data set that can be modified, and not a calculated
  // or lookup field outside the states that compute them. In key editing:
  // a data field of the active index, even of a read-only data set.
  bool CanModify() const;
  bool IsIndexField() const;
  virtual bool IsBlob() const { return false; }

  // Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this record's KeyFields (field
  // lists separated by ';').
  TDataSet* LookupDataSet() const { return lookup_data_set_; }
  void SetLookupDataSet(TDataSet* data_set);
  const std::string& KeyFields() const { return key_fields_; }
  void SetKeyFields(std::string_view fields) { key_fields_ = std::string(fields); }
  const std::string& LookupKeyFields() const { return lookup_key_fields_; }
  void SetLookupKeyFields(std::string_view fields) { lookup_key_fields_ = std::string(fields); }
  const std::string& LookupResultField() const { return lookup_result_field_; }
  void SetLookupResultField(std::string_view field) { lookup_result_field_ = std::string(field); }

  // Reads the native value into `buffer` (none: only tests for a value);
  // false when there is no value.
  bool GetData(void* buffer) const;
  // Writes the native value (none: no value) through the data set.
  void SetData(const void* buffer);
  // Runs OnValidate with `buffer` as the value the field reads meanwhile.
  void Validate(const void* buffer);

  bool IsNull() const { return !GetData(nullptr); }
  virtual void Clear() { SetData(nullptr); }

  // Conversions. A kind the field cannot give or take raises "Cannot access
  // field '%s' as type %s"; a text that does not convert raises the run-time
  // library's EConvertError; a number out of the field's range raises "%s is
  // not a valid value for field '%s'. The allowed range is %s to %s".
  std::string AsString() const { return GetAsString(); }
  int32_t AsInteger() const { return GetAsInteger(); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  double AsFloat() const { return GetAsFloat(); }
  Currency AsCurrency() const { return GetAsCurrency(); }
  bool AsBoolean() const { return GetAsBoolean(); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  // Null when the field has no value.
  Variant Value() const;

  virtual void SetAsString(std::string_view value);
  virtual void SetAsInteger(int32_t value);
  virtual void SetAsLargeInt(int64_t value);
  virtual void SetAsFloat(double value);
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsBoolean(bool value);
  virtual void SetAsDateTime(TDateTime value);
  // Null or empty clears the field.
  void SetValue(const Variant& value);

  // The text for editing, and the text for showing (display formats
  // applied).
  std::string Text() const { return GetText(false); }
  std::string DisplayText() const { return GetText(true); }
  virtual void SetText(std::string_view text) { SetAsString(text); }

  // The value in the stored version of the record, the value the record had
  // when it was read, and the value being written (through the data set's
  // state-field values).
  Variant OldValue() const;
  Variant CurValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);

  // Tells OnChange that the value changed (the data set calls it after a
  // field change).
  virtual void Change();
  // Releases what the field holds for the record being edited; called when
  // the data set leaves edit or insert mode.
  virtual void FreeBuffers() {}

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;

 protected:
  TField(TComponent* owner, TFieldType data_type);

  virtual std::string GetAsString() const;
  virtual int32_t GetAsInteger() const;
  virtual int64_t GetAsLargeInt() const;
  virtual double GetAsFloat() const;
  virtual Currency GetAsCurrency() const;
  virtual bool GetAsBoolean() const;
  virtual TDateTime GetAsDateTime() const;
  // The value as a variant when the field has one.
  virtual Variant GetAsVariant() const;
  // Assigns a value that is neither null nor empty.
  virtual void SetVarValue(const Variant& value);
  virtual std::string GetText(bool display_text) const;
  // Check of the declared size: the base takes 0 only.
  virtual void CheckSize(int size) const;

  // Raise the access and range errors with this field's name.
  [[noreturn]] void RaiseAccessError(const char* type_name) const;
  [[noreturn]] void RaiseRangeError(const std::string& value, const std::string& min,
                                    const std::string& max) const;
  // Raises "Cannot perform this operation on an open dataset" while the data
  // set is open.
  void CheckInactive() const;

 private:
  friend class TDataSet;
  friend class TFields;

  TDataSet* data_set_ = nullptr;
  std::string field_name_;
  std::string display_label_;
  TFieldType data_type_;
  TFieldKind field_kind_ = fkData;
  int size_ = 0;
  int field_no_ = 0;
  int offset_ = 0;
  bool read_only_ = false;
  bool required_ = false;
  bool visible_ = true;
  int display_width_ = 0;
  TDataSet* lookup_data_set_ = nullptr;
  std::string key_fields_;
  // KeyFields resolved when the fields are bound, so that computing the
  // value of a row parses no field list.
  std::vector<TField*> key_field_list_;
  std::string lookup_key_fields_;
  std::string lookup_result_field_;
  // While OnValidate runs: the value being validated.
  const void* validate_buffer_ = nullptr;
  bool validating_ = false;
};

}  // namespace platform::db
