// Fixed and variable byte fields. The record keeps all Size bytes of both
// (there is no stored length), so a variable-bytes field reads back all of
// them.
#pragma once

#include <vector>

#include "platform/db/field.h"

namespace platform::db {

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner = nullptr) : TBytesField(owner, ftBytes) {}

  int DataSize() const override { return Size(); }

  std::vector<uint8_t> AsBytes() const;
  // Shorter values are padded with zero bytes, longer ones cut to Size.
  void SetAsBytes(const std::vector<uint8_t>& value);
  // The bytes as characters.
  void SetAsString(std::string_view value) override;

 protected:
  TBytesField(TComponent* owner, TFieldType data_type);

  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant(GetAsString()); }
  void SetVarValue(const Variant& value) override { SetAsString(value.AsString()); }
  void CheckSize(int size) const override;
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner = nullptr) : TBytesField(owner, ftVarBytes) {}
};

}  // namespace platform::db
