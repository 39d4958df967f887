// What a database needs of each data set bound to it.
//
// A data set binds itself to a database of its session while it needs one
// (its cursor is open, or its definitions are being read while it is closed).
// The database and its session reach the data set only through this
// interface, so the session and database code never includes the data set.
// TTorvikDBDataSet implements it.
#pragma once

#include <string>
#include <string_view>

namespace platform::db {
class TComponent;
}

namespace tables {

class TTorvikDatabaseUser {
 public:
  // Closes the data set because its database disconnects or goes. When it
  // returns, the data set holds the database no more: it has left the
  // database's list of data sets.
  virtual void CloseForDatabase() = 0;

  // The names of the session and database the data set binds to (empty: the
  // default session, and a temporary database of empty directory).
  virtual const std::string& SessionName() const = 0;
  virtual const std::string& DatabaseName() const = 0;
  // A session with automatic naming gives its name to every data set on its
  // owner. Raises when the data set cannot take it now (it is open).
  virtual void SetSessionName(std::string_view name) = 0;

  // The component that owns the data set (a form), or nullptr. A database
  // that shares its handles is found per owner.
  virtual platform::db::TComponent* OwnerComponent() const = 0;

 protected:
  ~TTorvikDatabaseUser() = default;
};

}  // namespace tables
