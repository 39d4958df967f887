// A data link for tests that writes down what it is told.
#pragma once

#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/field.h"

namespace platform::db::testing {

class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;
  // Called on UpdateData, as a control writes its pending input.
  std::function<void()> on_update_data;

  // The values of `field_name` in the link's rows, read the way a grid
  // paints them; the active record is put back afterwards.
  std::vector<std::string> Rows(const std::string& field_name) {
    std::vector<std::string> rows;
    const int active = ActiveRecord();
    for (int row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      rows.push_back(DataSet()->FieldByName(field_name)->AsString());
    }
    if (RecordCount() > 0) SetActiveRecord(active);
    return rows;
  }

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    events.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    events.push_back("record " + (field != nullptr ? field->FieldName() : std::string("*")));
  }
  void UpdateData() override {
    events.push_back("update data");
    if (on_update_data) on_update_data();
  }
};

}  // namespace platform::db::testing
