// Placeholders for the structured field types (ADT, array, reference,
// nested data set). The tables of this system describe such fields but
// never use them: the field exists, knows its type and whether it has a
// value, and gives no value of any kind (every accessor raises "Cannot
// access field '%s' as type %s").
#pragma once

#include "platform/db/field.h"

namespace platform::db {

class TObjectField : public TField {
 public:
  // The record keeps Size raw bytes for the field.
  int DataSize() const override { return Size(); }

 protected:
  using TField::TField;
  void CheckSize(int size) const override;
};

class TADTField : public TObjectField {
 public:
  explicit TADTField(TComponent* owner = nullptr) : TObjectField(owner, ftADT) {}
};

class TArrayField : public TObjectField {
 public:
  explicit TArrayField(TComponent* owner = nullptr) : TObjectField(owner, ftArray) {}
};

class TReferenceField : public TObjectField {
 public:
  explicit TReferenceField(TComponent* owner = nullptr) : TObjectField(owner, ftReference) {}
};

class TDataSetField : public TObjectField {
 public:
  explicit TDataSetField(TComponent* owner = nullptr) : TObjectField(owner, ftDataSet) {}
};

}  // namespace platform::db
