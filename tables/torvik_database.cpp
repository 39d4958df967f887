/*
 * Keeps one database's place in a session's list, its connection and the data sets bound to it.
 * Being connected is nothing more than a non-zero connection mark: Open() obtains one and Close()
 * clears it, and the setters for name, directory and session refuse to work in between. The
 * session name is only a stored string until Open() resolves it and moves the database into that
 * session's list. Data sets are held as plain pointers in binding order, so Close() has to see
 * them all out before the database goes.
 */
#include "tables/torvik_database.h"

#include <algorithm>

#include "platform/db/db_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tables/engine_version.h"
#include "tables/path_like_name.h"
#include "tables/session_messages.h"
#include "tables/torvik_database_user.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables {

using platform::AnsiCompareText;
using platform::Format;
using platform::db::DatabaseError;
using platform::db::TComponent;

TTorvikDatabase::TTorvikDatabase(TComponent* owner) : TComponent(owner) {
  // session_ is left to AddDatabase(). Without an automatically named session the stored session
  // name stays empty.
  TTorvikSessionList& sessions = Sessions();
  TTorvikSession* session = sessions.FindAutoSession(owner);
  if (session != nullptr) {
    session_name_ = session->SessionName();
  } else {
    session = sessions.DefaultSession();
  }
  session->AddDatabase(*this);
}

TTorvikDatabase::TTorvikDatabase(TTorvikSession& session, std::string_view name)
    : TComponent(&session),
      session_(&session),
      session_name_(session.SessionName()),
      temporary_(true),
      keep_connection_(session.KeepConnections()) {
  // Named before it is listed: a constructor that fails leaves no entry.
  SetDatabaseName(name);
  session.AddDatabase(*this);
}

// Closes while the database is still listed, so the data sets let go of it before its session
// forgets it. session_ may be null once the default session is gone.
TTorvikDatabase::~TTorvikDatabase() {
  Destroying();
  Close();
  if (session_ != nullptr) session_->RemoveDatabase(*this);
}

const char* TTorvikDatabase::EngineVersion() const { return kEngineVersion; }

void TTorvikDatabase::SetConnected(bool connected) {
  if (IsLoading()) {
    streamed_connected_ = connected;
  } else if (connected) {
    Open();
  } else {
    Close();
  }
}

void TTorvikDatabase::Loaded() {
  TComponent::Loaded();
  if (streamed_connected_) SetConnected(true);
}

void TTorvikDatabase::Open() {
  if (Connected()) return;
  // Runs while still disconnected and before the name is checked, so a handler can still set the
  // database, directory or session name used below.
  if (BeforeConnect) BeforeConnect(*this);
  if (database_name_.empty() && !temporary_) DatabaseError(SDatabaseNameMissing);
  TTorvikSession& session = *Sessions().GetSession(session_name_);
  if (session_ != &session) MoveToSession(session);
  session.SetActive(true);
  // With a connected sharer "PHONES" at mark 7, opening a sharing "phones" also ends at mark 7,
  // and no new mark is drawn.
  if (handle_shared_) {
    for (int index = 0; index < session.DatabaseCount(); ++index) {
      const TTorvikDatabase* other = session.Databases(index);
      if (other != this && other->Connected() && other->handle_shared_ &&
          AnsiCompareText(other->database_name_, database_name_) == 0) {
        connection_mark_ = other->connection_mark_;
        return;
      }
    }
  }
  TTorvikSessionLock lock(session);
  connection_mark_ = Sessions().NewConnectionMark();
}

void TTorvikDatabase::Close() {
  if (!Connected()) return;
  // The uses end with the data sets; at a count of 0 their closing neither
  // disconnects nor frees this database again.
  ref_count_ = 0;
  // Each closing removes an entry from data_sets_, so the loop walks a copy. The search compares
  // pointers only: if closing C of A, B, C also unbinds A, A is skipped and not called again.
  const std::vector<TTorvikDatabaseUser*> data_sets = data_sets_;
  for (auto it = data_sets.rbegin(); it != data_sets.rend(); ++it) {
    if (std::find(data_sets_.begin(), data_sets_.end(), *it) != data_sets_.end()) {
      (*it)->CloseForDatabase();
    }
  }
  connection_mark_ = 0;
}

void TTorvikDatabase::CheckDisconnected() const {
  if (Connected()) DatabaseError(SDatabaseOpen);
}

void TTorvikDatabase::SetDatabaseName(std::string_view name) {
  if (name == database_name_) return;
  CheckDisconnected();
  // An empty name is no name at all ("Database name is missing." when it
  // connects); any other path-like name is a directory, which only a
  // temporary database stands for.
  if (!temporary_ && !name.empty() && IsPathLikeName(name)) {
    DatabaseError(Format(SInvalidDatabaseName, std::string(name).c_str()));
  }
  // An unnamed database clashes with nobody, so several may be listed at once.
  if (!name.empty() && session_ != nullptr) {
    // Counts down because deleting a database takes it out of this list: freeing index 2 of 3
    // leaves 0 and 1 where they were.
    for (int index = session_->DatabaseCount() - 1; index >= 0; --index) {
      TTorvikDatabase* other = session_->Databases(index);
      if (other == this || AnsiCompareText(other->database_name_, name) != 0) continue;
      if (handle_shared_ && other->handle_shared_) continue;
      if (other->temporary_ && other->ref_count_ == 0 && other->data_sets_.empty()) {
        delete other;
        continue;
      }
      DatabaseError(Format(SDuplicateDatabaseName, std::string(name).c_str()));
    }
  }
  // Assigned last, so a refused name leaves the old one in place.
  database_name_ = std::string(name);
}

std::string TTorvikDatabase::Directory() const {
  if (temporary_ && IsPathLikeName(database_name_)) return database_name_;
  return directory_;
}

void TTorvikDatabase::SetDirectory(std::string_view directory) {
  CheckDisconnected();
  directory_ = std::string(directory);
}

void TTorvikDatabase::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckDisconnected();
  session_name_ = std::string(name);
}

TTorvikDatabaseUser* TTorvikDatabase::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount()) {
    throw platform::EListError(Format("List index out of bounds (%d)", index));
  }
  return data_sets_[static_cast<size_t>(index)];
}

void TTorvikDatabase::MoveToSession(TTorvikSession& session) {
  if (session_ == &session) return;
  if (session_ != nullptr) session_->RemoveDatabase(*this);
  session.AddDatabase(*this);
}

void TTorvikDatabase::AddDataSet(TTorvikDatabaseUser& data_set) { data_sets_.push_back(&data_set); }

void TTorvikDatabase::RemoveDataSet(TTorvikDatabaseUser& data_set) {
  // Removing a data set that is not listed changes nothing.
  data_sets_.erase(std::remove(data_sets_.begin(), data_sets_.end(), &data_set), data_sets_.end());
}

}  // namespace tables
