/*
 * Keeps a data set's field objects in order and finds them by position, name or field number.
 * Adding and removing a field also sets and clears its pointer back to the data set, so list and
 * pointer change together. Lookups are linear scans, and the raising variants are built on the
 * ones that return null or -1.
 */
#include "platform/db/fields.h"

#include <algorithm>

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(Format("List index out of bounds (%d)", index));
  }
  return fields_[static_cast<size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  const auto found = std::find(fields_.begin(), fields_.end(), field);
  return found == fields_.end() ? -1 : static_cast<int>(found - fields_.begin());
}

TField* TFields::FindField(std::string_view name) const {
  // Names are unique without regard to case, so a name spelt exactly as
  // given is the one; only a differently spelt name needs the locale's
  // comparison.
  for (TField* field : fields_) {
    if (field->FieldName() == name) return field;
  }
  for (TField* field : fields_) {
    if (AnsiCompareText(field->FieldName(), name) == 0) return field;
  }
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr)
    DatabaseError(Format(SFieldNotFound, std::string(name).c_str()), &data_set_);
  return field;
}

// Zero and negative numbers are refused at once, since they mark fields not stored in the record
// and could match several of them.
TField* TFields::FindFieldByNumber(int field_no) const {
  if (field_no <= 0) return nullptr;
  for (TField* field : fields_) {
    if (field->FieldNo() == field_no) return field;
  }
  return nullptr;
}

// The name is checked before the list changes, so a refused field leaves both untouched. Fields
// without a name skip the check, and several may be present.
void TFields::Add(TField* field) {
  if (!field->FieldName().empty() && FindField(field->FieldName()) != nullptr) {
    DatabaseError(Format(SDuplicateFieldName, field->FieldName().c_str()), &data_set_);
  }
  fields_.push_back(field);
  field->data_set_ = &data_set_;
}

void TFields::Remove(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  field->data_set_ = nullptr;
}

}  // namespace platform::db
