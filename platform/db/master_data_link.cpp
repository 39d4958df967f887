/*
 * Resolves the master's field names into field objects and tells the detail, through two
 * callbacks, when to follow the master and when to stop.
 */
#include "platform/db/master_data_link.h"

#include <algorithm>

#include "platform/db/data_source.h"

namespace platform::db {

void TMasterDataLink::SetFieldNames(std::string_view names) {
  field_names_ = std::string(names);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied before the lookup, which can raise, so that no pointers to earlier fields remain.
  fields_.clear();
  if (Active()) fields_ = DataSet()->GetFieldList(field_names_);
  if (!detail_.Active() || detail_.IsDestroying()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !detail_.Active() || fields_.empty()) return;
  // A null field means the whole record changed; a single field matters only if the detail follows
  // it.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) {
    return;
  }
  if (OnMasterChange) OnMasterChange();
}

}  // namespace platform::db
