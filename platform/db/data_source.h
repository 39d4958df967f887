// TDataSource: the connection between one data set and the data links
// (grids, controls, master links) that follow it.
#pragma once

#include <functional>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/data_set.h"
#include "platform/db/listener_list.h"

namespace platform::db {

class TDataLink;
class TDataSource;
class TField;

using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;
using TNotifyEvent = std::function<void(TDataSource& sender)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* data_set);
  // A disabled source tells its links nothing and shows them no data set.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // The data set's state; inactive without an enabled data set and while
  // the data set opens.
  TDataSetState State() const;

  TDataChangeEvent OnDataChange;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataLink;
  friend class TDataSet;

  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void DataEvent(TDataEvent event, TField* field, int distance);
  void NotifyLinks(TDataEvent event, TField* field, int distance);
  void UpdateState();

  TDataSet* data_set_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  TListenerList<TDataLink> data_links_;
};

}  // namespace platform::db
