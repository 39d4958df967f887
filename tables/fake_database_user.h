// A stand-in for a data set bound to a database, for the session and
// database tests: it binds while "open" and records when its database closes
// it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "tables/torvik_database.h"
#include "tables/torvik_database_user.h"
#include "tables/torvik_session_list.h"

namespace tables {

// The database pointer is the whole open state: it is set by opening through the session list and
// null otherwise. Closing runs through one method, whether the test, the destructor or the
// database starts it.
class FakeDatabaseUser : public platform::db::TComponent, public TTorvikDatabaseUser {
 public:
  explicit FakeDatabaseUser(platform::db::TComponent* owner, std::string database_name = "",
                            std::string session_name = "")
      : TComponent(owner),
        database_name_(std::move(database_name)),
        session_name_(std::move(session_name)) {}
  ~FakeDatabaseUser() override { Close(); }

  void Open() {
    // A repeated call keeps the existing binding. If the session list throws, the pointer stays
    // null and the object still counts as closed.
    if (database_ == nullptr) database_ = Sessions().OpenDatabaseFor(*this);
  }
  void Close() {
    if (database_ == nullptr) return;
    TTorvikDatabase* database = database_;
    // Cleared before the session list is called, so a nested Close during that call returns at
    // once and the release happens once.
    database_ = nullptr;
    Sessions().CloseDatabaseFor(*this, *database);
  }
  bool Active() const { return database_ != nullptr; }
  TTorvikDatabase* Database() const { return database_; }

  void CloseForDatabase() override {
    // Recorded before closing, and even if already closed; a plain Close leaves no record.
    if (closings_ != nullptr) closings_->push_back(this);
    Close();
  }
  const std::string& SessionName() const override { return session_name_; }
  const std::string& DatabaseName() const override { return database_name_; }
  void SetSessionName(std::string_view name) override {
    if (Active()) platform::db::DatabaseError(platform::db::SDataSetOpen, this);
    session_name_ = std::string(name);
  }
  platform::db::TComponent* OwnerComponent() const override { return Owner(); }

  // Where CloseForDatabase records this data set, if anywhere.
  void RecordClosingsIn(std::vector<const FakeDatabaseUser*>* closings) { closings_ = closings; }

 private:
  std::string database_name_;
  std::string session_name_;
  TTorvikDatabase* database_ = nullptr;
  // Not owned: the vector must outlive any call to CloseForDatabase.
  std::vector<const FakeDatabaseUser*>* closings_ = nullptr;
};

}  // namespace tables
