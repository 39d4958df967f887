// TTorvikDatabase: a named directory of tables within a session, with the
// data sets bound to it.
//
// A database placed on a form is named by its DatabaseName and belongs to
// the session named by its SessionName. A data set whose database name no
// such component carries gets a temporary one, made on the fly by its
// session and freed with it; a temporary database whose name is path-like
// (empty, or holding '/', '\' or ':') uses that name as its directory, so an
// empty name makes table names relative to the current directory.
// Connecting touches no file: tables open their files themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"

namespace tables {

class TTorvikDatabase;
class TTorvikDatabaseUser;
class TTorvikSession;

using TTorvikDatabaseEvent = std::function<void(TTorvikDatabase& sender)>;

class TTorvikDatabase : public platform::db::TComponent {
 public:
  // Joins the default session's list until it connects, or the session with
  // automatic naming on its owner.
  explicit TTorvikDatabase(platform::db::TComponent* owner = nullptr);
  // Disconnects, which closes every data set bound to it.
  ~TTorvikDatabase() override;

  const char* EngineVersion() const;

  bool Connected() const { return connection_mark_ != 0; }
  // While loading from stored form data the value is only remembered.
  void SetConnected(bool connected);
  // Connects: BeforeConnect, then the database joins the session named by
  // SessionName, which starts. A database that shares its handles takes the
  // connection of a connected one of the same name in that session.
  void Open();
  // Disconnects: every data set bound to it closes, last first, and its
  // reference count drops to 0.
  void Close();

  // DatabaseName, Directory and SessionName change only while disconnected
  // ("Cannot perform this operation on an open database."). A database
  // other than a temporary one takes no path-like name ("Database name %s is
  // not valid."); a name the session's other databases use is refused
  // ("Database name %s already exists.") unless both share their handles, or
  // the other is temporary and unused, which frees it.
  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view name);
  // A temporary database with a path-like name: its name; else the stored
  // directory.
  std::string Directory() const;
  void SetDirectory(std::string_view directory);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  bool HandleShared() const { return handle_shared_; }
  void SetHandleShared(bool value) { handle_shared_ = value; }
  // Off: the database disconnects (a temporary one is freed) when its last
  // use ends.
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool value) { keep_connection_ = value; }

  TTorvikDatabaseEvent BeforeConnect;

  // The session whose list holds the database (nullptr once the default
  // session is gone).
  TTorvikSession* Session() const { return session_; }
  bool Temporary() const { return temporary_; }
  int RefCount() const { return ref_count_; }
  // Non-zero while connected; databases sharing their handles share it.
  uint32_t ConnectionMark() const { return connection_mark_; }
  int DataSetCount() const { return static_cast<int>(data_sets_.size()); }
  TTorvikDatabaseUser* DataSets(int index) const;  // raises EListError out of range

 protected:
  void Loaded() override;

 private:
  friend class TTorvikSession;
  friend class TTorvikSessionList;

  // A temporary database, owned by the session that makes it.
  TTorvikDatabase(TTorvikSession& session, std::string_view name);

  void CheckDisconnected() const;
  void MoveToSession(TTorvikSession& session);
  void AddDataSet(TTorvikDatabaseUser& data_set);
  void RemoveDataSet(TTorvikDatabaseUser& data_set);

  TTorvikSession* session_ = nullptr;
  std::vector<TTorvikDatabaseUser*> data_sets_;
  std::string database_name_;
  std::string directory_;
  std::string session_name_;
  bool temporary_ = false;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  bool streamed_connected_ = false;
  int ref_count_ = 0;
  uint32_t connection_mark_ = 0;
};

}  // namespace tables
