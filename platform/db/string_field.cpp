#include "platform/db/string_field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

// Characters of a string field, including its terminating zero: the
// largest size a record can describe.
constexpr int kMaxStringSize = 8192;

}  // namespace

TStringField::TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }

void TStringField::CheckSize(int size) const {
  if (size < 1 || size > kMaxStringSize) DatabaseError(Format("Invalid field size %d", size), this);
}

std::string TStringField::GetAsString() const {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return std::string();
  buffer.back() = '\0';  // a native value always ends within the field
  if (transliterate_) {
    std::vector<char> translated(buffer.size(), '\0');
    DataSet()->Translate(buffer.data(), translated.data(), false);
    translated.back() = '\0';
    return std::string(translated.data());
  }
  return std::string(buffer.data());
}

void TStringField::SetAsString(std::string_view value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  const size_t length = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), length);
  if (transliterate_) {
    std::vector<char> translated(buffer.size(), '\0');
    DataSet()->Translate(buffer.data(), translated.data(), true);
    translated.back() = '\0';
    SetData(translated.data());
  } else {
    SetData(buffer.data());
  }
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
