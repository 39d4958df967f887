// TFields: the ordered list of a data set's field objects. The list does
// not own them: default fields belong to the data set as their owner,
// persistent fields to whoever created them.
#pragma once

#include <string_view>
#include <vector>

namespace platform::db {

class TDataSet;
class TField;

class TFields {
 public:
  explicit TFields(TDataSet& data_set) : data_set_(data_set) {}

  int Count() const { return static_cast<int>(fields_.size()); }
  // Raises EListError out of range.
  TField* operator[](int index) const;
  int IndexOf(const TField* field) const;
  // Names are compared without regard to case.
  TField* FindField(std::string_view name) const;
  // Raises "Field '%s' not found", named after the data set.
  TField* FieldByName(std::string_view name) const;
  // The data field with this field number, or none.
  TField* FindFieldByNumber(int field_no) const;

  std::vector<TField*>::const_iterator begin() const { return fields_.begin(); }
  std::vector<TField*>::const_iterator end() const { return fields_.end(); }

 private:
  friend class TField;
  friend class TDataSet;

  void Add(TField* field);
  void Remove(TField* field);

  TDataSet& data_set_;
  std::vector<TField*> fields_;
};

}  // namespace platform::db
