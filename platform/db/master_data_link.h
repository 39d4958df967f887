// TMasterDataLink: the link through which a detail data set follows the
// current record of its master.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/data_link.h"

namespace platform::db {

class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

  TDataSet& DetailDataSet() const { return detail_; }
  // The master's fields the detail follows, separated by ';'; resolved into
  // Fields whenever the link becomes active or the names change (an unknown
  // name raises "Field '%s' not found").
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string_view names);
  const std::vector<TField*>& Fields() const { return fields_; }

  // While the detail is open: OnMasterChange when the link becomes active
  // with fields or the master's record (or one of the fields) changes
  // outside key editing; OnMasterDisable when it becomes inactive or has no
  // fields.
  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet& detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace platform::db
