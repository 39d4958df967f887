#include "platform/db/string_field.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

// Characters of a string field (its native value has one more, the
// terminating zero): the largest size a record can describe.
constexpr int kMaxStringSize = 8192;

// Room for the native value of any string field, so that reading or writing
// a value needs no buffer from the heap.
using TNativeText = std::array<char, kMaxStringSize + 1>;

}  // namespace

TStringField::TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }

void TStringField::CheckSize(int size) const {
  if (size < 1 || size > kMaxStringSize) DatabaseError(Format("Invalid field size %d", size), this);
}

std::string TStringField::GetAsString() const {
  TNativeText text;
  const size_t size = static_cast<size_t>(DataSize());
  std::memset(text.data(), 0, size);
  if (!GetData(text.data())) return std::string();
  text[size - 1] = '\0';  // a native value always ends within the field
  if (transliterate_) {
    DataSet()->Translate(text.data(), text.data(), false);
    text[size - 1] = '\0';
  }
  return std::string(text.data());
}

void TStringField::SetAsString(std::string_view value) {
  TNativeText text;
  const size_t size = static_cast<size_t>(DataSize());
  const size_t length = std::min(value.size(), size - 1);
  std::memcpy(text.data(), value.data(), length);
  std::memset(text.data() + length, 0, size - length);
  if (transliterate_) {
    DataSet()->Translate(text.data(), text.data(), true);
    text[size - 1] = '\0';
  }
  SetData(text.data());
}

int32_t TStringField::GetAsInteger() const { return StrToInt(GetAsString()); }
int64_t TStringField::GetAsLargeInt() const { return StrToInt64(GetAsString()); }
double TStringField::GetAsFloat() const { return StrToFloat(GetAsString()); }
Currency TStringField::GetAsCurrency() const { return StrToCurr(GetAsString()); }
bool TStringField::GetAsBoolean() const { return StrToBool(GetAsString()); }
TDateTime TStringField::GetAsDateTime() const { return StrToDateTime(GetAsString()); }
Variant TStringField::GetAsVariant() const { return Variant(GetAsString()); }

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToStr(value)); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
void TStringField::SetAsCurrency(Currency value) { SetAsString(CurrToStr(value)); }
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "True" : "False"); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

}  // namespace platform::db
