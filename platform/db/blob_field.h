// Blob fields: values of any length, reached through the data set's blob
// streams (CreateBlobStream).
#pragma once

#include <memory>

#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace platform::db {

class TBlobField : public TField {
 public:
  // `data_type` is the blob kind: ftBlob, ftTypedBinary, ...
  explicit TBlobField(TComponent* owner = nullptr, TFieldType data_type = ftBlob);

  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TFieldType BlobType() const { return DataType(); }

  // The blob was opened for change during this edit: the data set keeps it
  // open until the record is written or the edit ends.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  int64_t BlobSize() const;
  // Replaces the value by the whole of `source`, read from its start.
  void LoadFromStream(TStream& source);
  // Writes the whole value to `target` at its position.
  void SaveToStream(TStream& target) const;

  void Clear() override;
  void SetAsString(std::string_view value) override;
  void FreeBuffers() override;

 protected:
  std::string GetAsString() const override;
  Variant GetAsVariant() const override { return Variant(GetAsString()); }
  void SetVarValue(const Variant& value) override { SetAsString(value.AsString()); }
  // "(Blob)", "(Memo)", ...: upper case when the field has a value.
  std::string GetText(bool display_text) const override;

 private:
  // Raises "Field '%s' has no blob stream" when the data set gives none.
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode mode) const;

  bool modified_ = false;
};

// Text kept as a blob; its text is its whole value.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner = nullptr, TFieldType data_type = ftMemo)
      : TBlobField(owner, data_type) {}

 protected:
  std::string GetText(bool display_text) const override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner = nullptr) : TBlobField(owner, ftGraphic) {}
};

}  // namespace platform::db
