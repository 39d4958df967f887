// TTorvikTable: one table of the engine as a data set.
//
// The table names its data file (relative to its database's directory),
// opens it through a cursor of its own, publishes the table's field and
// index definitions (also while closed), chooses the active index by name
// or by field list, positions on the nearest key, and follows a master
// data set through a range on the leading fields of its active index.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/index_defs.h"
#include "platform/db/master_data_link.h"
#include "tables/torvik_db_data_set.h"
#include "tables/torvik_side_cursor.h"

namespace tables {

class TTorvikTable : public TTorvikDBDataSet {
 public:
  explicit TTorvikTable(platform::db::TComponent* owner = nullptr);
  ~TTorvikTable() override;

  // The settings marked "closed only" raise "Cannot perform this operation
  // on an open dataset" while the table is open.
  const std::string& TableName() const { return table_name_; }
  void SetTableName(std::string_view name);  // closed only
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);  // closed only
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);  // closed only
  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool in_memory);  // closed only
  bool StrictChangeDetection() const { return strict_change_detection_; }
  void SetStrictChangeDetection(bool strict);  // closed only
  bool ForceBufferFlush() const { return force_buffer_flush_; }
  void SetForceBufferFlush(bool force);  // closed only
  // Passed on to the cursor at once.
  uint8_t LockRetryCount() const { return lock_retry_count_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lock_wait_time_; }
  void SetLockWaitTime(uint16_t milliseconds);
  // Store the definitions with the component when they are not empty.
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool store) { store_defs_ = store; }
  // Always "1.19"; setting it has no effect.
  const char* EngineVersion() const;
  void SetEngineVersion(std::string_view) {}

  // IndexName and IndexFieldNames share one store: the last one set wins,
  // and the other one reads empty. An open table switches its index and
  // keeps its current record.
  std::string IndexName() const;
  void SetIndexName(std::string_view name);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(std::string_view names);

  // The master the table follows through a range; "Circular datalinks are
  // not allowed" for a source whose data set follows this table.
  platform::db::TDataSource* MasterSource() const { return master_link_.DataSource(); }
  void SetMasterSource(platform::db::TDataSource* source);
  // Master fields separated by ';', matched in order to the leading fields
  // of the active index.
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(std::string_view names);
  platform::db::TDataSource* GetDataSource() const override { return MasterSource(); }

  // The table's indexes; UpdateIndexDefs reads them from the index file
  // (through a temporary cursor while closed) when they are out of date.
  platform::db::TIndexDefs& IndexDefs() { return index_defs_; }
  void UpdateIndexDefs() override;

  // The first record whose key, over the fields given, is at or above the
  // values (assigned to the leading fields of the active index with each
  // field's conversion) becomes current, centred in the buffers.
  void SeekNearest(std::span<const platform::Variant> values);
  void SeekNearest(std::initializer_list<platform::Variant> values) {
    SeekNearest(std::span(values.begin(), values.size()));
  }
  // Positions on the nearest record for the search key buffer.
  void SeekSearchKey();
  // Apply or drop the range in the range key buffers.
  void ApplyKeyRange();
  void DropKeyRange();

  // The second cursor a locate or lookup made for fields the active index
  // does not lead; none when there is none.
  torvik::TDataFile* SideCursor() const { return side_cursor_.Cursor(); }

 protected:
  std::unique_ptr<torvik::TDataFile> CreateCursor() override;
  void DestroyCursor() override;
  void AfterCursorOpen() override;
  // A clone on the index that fits the fields, kept while they and the case
  // rule stay the same; never while the master link is active, so a table
  // that follows a master searches with its own cursor or by the scan.
  torvik::TDataFile* AcquireSideCursor(std::string_view fields, bool case_insensitive) override;
  void ReleaseSideCursor() override { side_cursor_.Release(); }
  void InternalInitFieldDefs() override;
  void DataEvent(platform::db::TDataEvent event, platform::db::TField* field = nullptr,
                 int distance = 0) override;
  void DoOnNewRecord() override;
  bool GetCanModify() override;

 private:
  // The index the stored choice names: the name itself, or the index whose
  // fields the list gives.
  std::string ResolveIndexName(const std::string& text, bool field_list);
  void SetIndex(std::string_view text, bool field_list);
  void SwitchToIndex(const std::string& index_name);
  // A cursor on the table's files with the table's settings, opened; never
  // exclusive when `temporary`.
  std::unique_ptr<torvik::TDataFile> OpenTableCursor(bool temporary);
  std::string TableFileName() const;
  // Runs `read` on the open cursor, or on a temporary one while closed,
  // holding the database for `reason`.
  template <typename Read>
  void ReadDefinitions(TDatabaseHold reason, Read&& read);
  void MasterChanged();
  void MasterDisabled();
  bool MasterLinked() const;

  std::string table_name_;
  std::string index_text_;
  bool index_is_field_list_ = false;
  bool read_only_ = false;
  bool exclusive_ = false;
  bool in_memory_ = false;
  bool strict_change_detection_ = false;
  bool force_buffer_flush_ = false;
  uint8_t lock_retry_count_ = torvik::kDefaultLockRetryCount;
  uint16_t lock_wait_time_ = torvik::kDefaultLockWaitTime;
  bool store_defs_ = false;
  platform::db::TIndexDefs index_defs_{this};
  platform::db::TMasterDataLink master_link_{*this};
  TSideCursor side_cursor_;
};

}  // namespace tables
