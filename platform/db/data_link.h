// TDataLink: what a control or a detail data set sees of a data source: a
// window of BufferCount records of the data set's ring, and the changes.
#pragma once

#include "platform/db/data_set.h"

namespace platform::db {

class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();

  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  // The source is enabled and its data set open.
  bool Active() const { return active_; }
  TDataSet* DataSet() const;
  // The data set's state is edit or insert (as last told).
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);

  // Index of the data set's active record within this link's window.
  int ActiveRecord() const;
  // Makes the window's row `row` the data set's active record, as a grid
  // does for a moment to read the values of one of its rows.
  void SetActiveRecord(int row);
  int BufferCount() const { return buffer_count_; }
  // The data set's ring grows to the largest buffer count of its links.
  void SetBufferCount(int count);
  // Records in the window.
  int RecordCount() const;

  // Writes pending input into the fields (deUpdateRecord).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // The ring was rebuilt. The base treats it as a change of the record.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved by `distance` records (positive: forward).
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  // `field` of the active record changed; none: the whole record.
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);
  // Keeps the window over the ring and around the active record.
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  int first_record_ = 0;
  int buffer_count_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
};

}  // namespace platform::db
