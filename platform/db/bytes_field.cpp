/*
 * Moves fixed-size byte values between the record and vectors or strings. Strings pass through
 * AsBytes() and SetAsBytes(), so padding, cutting and null handling are decided there alone.
 */
#include "platform/db/bytes_field.h"

#include <algorithm>

#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

constexpr int kMaxBytesSize = 8192;

}  // namespace

TBytesField::TBytesField(TComponent* owner, TFieldType data_type) : TField(owner, data_type) {
  SetSize(16);
}

void TBytesField::CheckSize(int size) const {
  if (size < 1 || size > kMaxBytesSize) DatabaseError(Format("Invalid field size %d", size), this);
}

std::vector<uint8_t> TBytesField::AsBytes() const {
  std::vector<uint8_t> value(static_cast<size_t>(Size()), 0);
  // Size is at least 1 under CheckSize(), so an empty vector can only mean a null field.
  if (!GetData(value.data())) value.clear();
  return value;
}

void TBytesField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> native(static_cast<size_t>(Size()), 0);
  // With Size 4, "AB" is stored as 'A', 'B', 0, 0 and reads back as four characters; "ABCDEF" is
  // stored as "ABCD".
  std::copy_n(value.begin(), std::min(value.size(), native.size()), native.begin());
  SetData(native.data());
}

void TBytesField::SetAsString(std::string_view value) {
  SetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

std::string TBytesField::GetAsString() const {
  const std::vector<uint8_t> bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace platform::db
