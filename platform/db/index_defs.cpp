/*
 * Stores index definitions and finds them by position, name or field list. The search by field
 * list makes two passes over the definitions, which share one test of the options, and the raising
 * lookups build on those that return -1 or null. Filling the list is left to the data set.
 */
#include "platform/db/index_defs.h"

#include "platform/db/data_set.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/sysutils.h"

namespace platform::db {

namespace {

bool SameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

// `index_fields` begins with the whole field list `fields`.
bool BeginsWithFields(std::string_view index_fields, std::string_view fields) {
  // The character after the match must be ';' or the end, so that "Name;City" begins with "Name"
  // but not with "Na". An empty list matches nothing.
  if (fields.empty() || index_fields.size() < fields.size()) return false;
  if (!SameText(index_fields.substr(0, fields.size()), fields)) return false;
  return index_fields.size() == fields.size() || index_fields[fields.size()] == ';';
}

}  // namespace

const TIndexDef& TIndexDefs::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(Format("List index out of bounds (%d)", index));
  }
  return *defs_[static_cast<size_t>(index)];
}

// Each definition is allocated on its own, so the returned reference stays valid while the vector
// grows, until Clear.
TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  defs_.push_back(std::make_unique<TIndexDef>(std::string(name), std::string(fields), options));
  return *defs_.back();
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs_.size(); ++i) {
    if (SameText(defs_[i]->Name(), name)) return static_cast<int>(i);
  }
  return -1;
}

const TIndexDef& TIndexDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseError(Format(SIndexNotFound, std::string(name).c_str()), data_set_);
  return *defs_[static_cast<size_t>(index)];
}

const TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool case_insensitive,
                                               bool exact_case) const {
  // Without exact_case, a search that respects case also accepts case-insensitive indexes, but a
  // case-insensitive search never accepts a case-sensitive one.
  auto qualifies = [case_insensitive, exact_case](const TIndexDef& def) {
    if (def.Has(ixDescending) || def.Has(ixExpression)) return false;
    if (exact_case) return def.Has(ixCaseInsensitive) == case_insensitive;
    return !case_insensitive || def.Has(ixCaseInsensitive);
  };
  // Complete matches are tried over the whole list first, so an index on "Name" wins over an
  // earlier one on "Name;City".
  for (const auto& def : defs_) {
    if (qualifies(*def) && SameText(def->Fields(), fields)) return def.get();
  }
  for (const auto& def : defs_) {
    if (qualifies(*def) && BeginsWithFields(def->Fields(), fields)) return def.get();
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) const {
  const TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) {
    DatabaseError(Format(SNoIndexForFields, std::string(fields).c_str()), data_set_);
  }
  return *def;
}

void TIndexDefs::Update() {
  if (data_set_ != nullptr) data_set_->UpdateIndexDefs();
}

}  // namespace platform::db
