// TTorvikSessionList: every session of the process.
//
// The list is made, with the session "Default" as its first entry, the first
// time the table layer is used, and freed with all its sessions when the
// program ends. Its one critical section guards the sessions' engine calls
// (private directories, passwords, database connections), the starting and
// stopping of sessions and the numbers of automatic session names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/os/sync.h"

namespace platform::db {
class TComponent;
}

namespace tables {

class TTorvikDatabase;
class TTorvikDatabaseUser;
class TTorvikSession;

class TTorvikSessionList {
 public:
  TTorvikSessionList();
  // Frees every session, last first.
  ~TTorvikSessionList();
  TTorvikSessionList(const TTorvikSessionList&) = delete;
  TTorvikSessionList& operator=(const TTorvikSessionList&) = delete;

  // The first session added; it starts and shuts down the engine. nullptr
  // once it is freed.
  TTorvikSession* DefaultSession() const;
  int Count() const { return static_cast<int>(sessions_.size()); }
  // Raises EListError out of range.
  TTorvikSession* Sessions(int index) const;

  // By name, without regard to case; an empty name gives the default
  // session. GetSession raises "Session name %s is not valid." for an
  // unknown name, FindSession gives nullptr.
  TTorvikSession* GetSession(std::string_view name) const;
  TTorvikSession* FindSession(std::string_view name) const;
  // The session with automatic naming on this owner, or nullptr. A data set
  // or database placed on the owner takes its name.
  TTorvikSession* FindAutoSession(const platform::db::TComponent* owner) const;

  // Binding a data set to its database: the session named by the data set
  // opens the database of its name for the data set's owner, and the data
  // set joins the database's list. A database of that name sitting in the
  // default session for the owner moves to the named session first when the
  // named session has none. Raises when the session is unknown or the
  // database cannot connect.
  TTorvikDatabase* OpenDatabaseFor(TTorvikDatabaseUser& user);
  // The data set leaves the database's list and its use of it ends; the
  // database may be freed (a temporary one whose connection is not kept).
  void CloseDatabaseFor(TTorvikDatabaseUser& user, TTorvikDatabase& database);

  platform::os::CriticalSection& Lock() { return lock_; }

 private:
  friend class TTorvikSession;
  friend class TTorvikDatabase;

  void AddSession(TTorvikSession& session);
  void RemoveSession(TTorvikSession& session);
  // The lowest number no automatic session name uses; the caller holds the
  // critical section.
  int ReserveSessionNumber();
  void ReleaseSessionNumber(int number);
  // A mark no connection of the process has had before.
  uint32_t NewConnectionMark();

  std::vector<TTorvikSession*> sessions_;
  std::vector<bool> session_numbers_;
  uint32_t last_connection_mark_ = 0;
  platform::os::CriticalSection lock_;
};

// The process's session list.
TTorvikSessionList& Sessions();

}  // namespace tables
