// Index definitions of a data set's table, and the search for an index by
// its field list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

class TDataSet;

enum TIndexOption : unsigned {
  ixPrimary = 1u << 0,
  ixUnique = 1u << 1,
  ixDescending = 1u << 2,
  ixCaseInsensitive = 1u << 3,
  ixExpression = 1u << 4,
};
using TIndexOptions = unsigned;

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

  const std::string& Name() const { return name_; }
  // Field names separated by ';'.
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }
  bool Has(TIndexOption option) const { return (options_ & option) != 0; }

 private:
  std::string name_;
  std::string fields_;
  TIndexOptions options_;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* data_set = nullptr) : data_set_(data_set) {}

  int Count() const { return static_cast<int>(defs_.size()); }
  // Raises EListError out of range.
  const TIndexDef& operator[](int index) const;

  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options);
  void Clear() { defs_.clear(); }
  // Names are compared without regard to case; -1 when absent.
  int IndexOf(std::string_view name) const;
  // Raises "Index '%s' not found".
  const TIndexDef& Find(std::string_view name) const;

  // The index for a field list: the first whose list equals `fields`, else
  // the first whose list begins with `fields` followed by ';' or its end
  // (field names compared without regard to case). Descending and
  // expression indexes never qualify; with `case_insensitive` only
  // case-insensitive ones do, and with `exact_case` only those whose case
  // rule is `case_insensitive`. None when nothing qualifies.
  const TIndexDef* GetIndexForFields(std::string_view fields, bool case_insensitive,
                                     bool exact_case = false) const;
  // The same over every case rule; raises "No index for fields '%s'",
  // named after the data set, when nothing qualifies.
  const TIndexDef& FindIndexForFields(std::string_view fields) const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Asks the data set to fill the list (TDataSet::UpdateIndexDefs).
  void Update();

 private:
  TDataSet* data_set_;
  std::vector<std::unique_ptr<TIndexDef>> defs_;
  bool updated_ = false;
};

}  // namespace platform::db
