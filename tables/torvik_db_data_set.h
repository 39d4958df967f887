// TTorvikDBDataSet: a data set that binds itself, while it needs one, to the
// database named by DatabaseName within the session named by SessionName.
//
// The reasons for holding the database are kept as bits: the open cursor,
// and the reading of field or index definitions while closed. The database
// is held while any bit is set; its directory is where the data set's table
// files are looked for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/torvik_data_set.h"
#include "tables/torvik_database_user.h"

namespace tables {

class TTorvikDatabase;

enum TDatabaseHold : uint16_t {
  dhCursor = 1u << 0,
  dhFieldDefs = 1u << 4,
  dhIndexDefs = 1u << 5,
};

class TTorvikDBDataSet : public TTorvikDataSet, public TTorvikDatabaseUser {
 public:
  // On an owner whose session names itself automatically the data set
  // takes that session's name.
  explicit TTorvikDBDataSet(platform::db::TComponent* owner = nullptr);
  ~TTorvikDBDataSet() override;

  // Changes only while closed and while no database is held ("Cannot
  // perform this operation on an open database.").
  const std::string& DatabaseName() const override { return database_name_; }
  void SetDatabaseName(std::string_view name);
  // Changes only while closed.
  const std::string& SessionName() const override { return session_name_; }
  void SetSessionName(std::string_view name) override;
  platform::db::TComponent* OwnerComponent() const override { return Owner(); }

  // Closes the data set because its database goes; it then holds the
  // database no more.
  void CloseForDatabase() override;
  // Sets or clears one reason for holding the database; the first one set
  // binds it, the last one cleared releases it.
  virtual void SetDatabaseHold(TDatabaseHold reason, bool on);
  bool HoldsDatabase() const { return hold_ != 0; }
  // The database held; none while no reason holds it.
  TTorvikDatabase* Database() const { return database_; }

 protected:
  // The directory of the database held (empty: the current directory).
  std::string DatabaseDirectory() const;

  void OpenCursor() override;
  void CloseCursor() override;

 private:
  std::string database_name_;
  std::string session_name_;
  uint16_t hold_ = 0;
  TTorvikDatabase* database_ = nullptr;
};

// Holds the database for one reason for the lifetime of the guard.
class TDatabaseHoldGuard {
 public:
  TDatabaseHoldGuard(TTorvikDBDataSet& data_set, TDatabaseHold reason)
      : data_set_(data_set), reason_(reason) {
    data_set_.SetDatabaseHold(reason_, true);
  }
  ~TDatabaseHoldGuard() { data_set_.SetDatabaseHold(reason_, false); }
  TDatabaseHoldGuard(const TDatabaseHoldGuard&) = delete;
  TDatabaseHoldGuard& operator=(const TDatabaseHoldGuard&) = delete;

 private:
  TTorvikDBDataSet& data_set_;
  TDatabaseHold reason_;
};

}  // namespace tables
