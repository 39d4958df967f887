/*
 * Reads and writes blob values through short-lived streams obtained from the data set. The
 * accessors go through OpenStream(), which raises an error when there is no data set or no stream,
 * so they use the result unchecked. Each stream is released when its accessor returns.
 */
#include "platform/db/blob_field.h"

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

TBlobField::TBlobField(TComponent* owner, TFieldType data_type) : TField(owner, data_type) {}

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) const {
  if (DataSet() == nullptr) DatabaseError(Format(SFieldNotFound, DisplayName().c_str()));
  // CreateBlobStream takes a non-const field, while reading accessors such as GetAsString() are
  // const; hence the cast.
  std::unique_ptr<TStream> stream =
      DataSet()->CreateBlobStream(*const_cast<TBlobField*>(this), mode);
  if (!stream) DatabaseError(Format(SNoBlobStream, DisplayName().c_str()), DataSet());
  return stream;
}

int64_t TBlobField::BlobSize() const { return OpenStream(bmRead)->Size(); }

void TBlobField::LoadFromStream(TStream& source) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  // A count of 0 asks for the whole source from its start, not for nothing.
  blob->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(TStream& target) const {
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  const int64_t size = blob->Size();
  // An empty blob must skip the copy, because a count of 0 has that special meaning.
  if (size > 0) target.CopyFrom(*blob, size);
}

// Opens for writing and drops the stream at once, so what remains is a value with nothing written
// to it.
void TBlobField::Clear() { OpenStream(bmWrite); }

void TBlobField::SetAsString(std::string_view value) {
  std::unique_ptr<TStream> blob = OpenStream(bmWrite);
  if (!value.empty()) blob->WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
}

std::string TBlobField::GetAsString() const {
  std::unique_ptr<TStream> blob = OpenStream(bmRead);
  const int64_t size = blob->Size();
  std::string value(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!value.empty()) {
    blob->SetPosition(0);
    // Keeps only what was really read: if Size() says 10 and Read() returns 7, the text has 7
    // characters.
    value.resize(static_cast<size_t>(blob->Read(value.data(), static_cast<int32_t>(size))));
  }
  return value;
}

void TBlobField::FreeBuffers() {
  // The data set is touched only after a change, so an unmodified field needs none here.
  if (modified_) {
    DataSet()->CloseBlob(*this);
    modified_ = false;
  }
}

std::string TBlobField::GetText(bool display_text) const {
  if (!display_text) return GetAsString();
  const std::string name = std::string("(") + FieldTypeName(DataType()) + ")";
  // An ftBlob field shows "(Blob)" when null and "(BLOB)" when it holds a value.
  return IsNull() ? name : UpperCase(name);
}

std::string TMemoField::GetText(bool) const { return GetAsString(); }

}  // namespace platform::db
