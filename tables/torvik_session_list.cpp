#include "tables/torvik_session_list.h"

#include <algorithm>

#include "engine/base/engine.h"
#include "platform/db/db_error.h"
#include "platform/rtl/sysutils.h"
#include "tables/session_messages.h"
#include "tables/torvik_database.h"
#include "tables/torvik_database_user.h"
#include "tables/torvik_session.h"

namespace tables {

using platform::AnsiCompareText;
using platform::Format;
using platform::db::DatabaseError;

TTorvikSessionList::TTorvikSessionList() {
  // The engine's state must outlive the list, whose default session shuts
  // the engine down when the program ends: made while the list is being
  // made, it is destroyed after the list.
  torvik::EngineInitialised();
  // The default session's constructor adds itself as the first entry; it
  // belongs to the list, not to a component.
  TTorvikSession* session = new TTorvikSession(*this, nullptr);
  session->SetSessionName("Default");
}

TTorvikSessionList::~TTorvikSessionList() {
  // A session leaves the list when it is freed.
  while (!sessions_.empty()) delete sessions_.back();
}

TTorvikSession* TTorvikSessionList::DefaultSession() const {
  return sessions_.empty() || !sessions_.front()->IsDefault() ? nullptr : sessions_.front();
}

TTorvikSession* TTorvikSessionList::Sessions(int index) const {
  if (index < 0 || index >= Count()) {
    throw platform::EListError(Format("List index out of bounds (%d)", index));
  }
  return sessions_[static_cast<size_t>(index)];
}

TTorvikSession* TTorvikSessionList::GetSession(std::string_view name) const {
  TTorvikSession* session = FindSession(name);
  if (session == nullptr) DatabaseError(Format(SInvalidSessionName, std::string(name).c_str()));
  return session;
}

TTorvikSession* TTorvikSessionList::FindSession(std::string_view name) const {
  if (name.empty()) return DefaultSession();
  for (TTorvikSession* session : sessions_) {
    if (AnsiCompareText(session->SessionName(), name) == 0) return session;
  }
  return nullptr;
}

TTorvikSession* TTorvikSessionList::FindAutoSession(const platform::db::TComponent* owner) const {
  if (owner == nullptr) return nullptr;
  for (TTorvikSession* session : sessions_) {
    if (session->AutoSessionName() && session->Owner() == owner) return session;
  }
  return nullptr;
}

TTorvikDatabase* TTorvikSessionList::OpenDatabaseFor(TTorvikDatabaseUser& user) {
  const std::string& session_name = user.SessionName();
  const std::string& database_name = user.DatabaseName();
  platform::db::TComponent* owner = user.OwnerComponent();
  if (!session_name.empty() && !database_name.empty()) {
    // A database component is listed in the default session until it first
    // connects; the data set finds it in its own session.
    TTorvikSession* named = FindSession(session_name);
    TTorvikSession* fallback = DefaultSession();
    if (named != nullptr && named != fallback &&
        named->FindDatabase(database_name, owner) == nullptr) {
      if (TTorvikDatabase* database = fallback->FindDatabase(database_name, owner)) {
        database->MoveToSession(*named);
      }
    }
  }
  TTorvikDatabase* database = GetSession(session_name)->OpenDatabase(database_name, owner);
  database->AddDataSet(user);
  return database;
}

void TTorvikSessionList::CloseDatabaseFor(TTorvikDatabaseUser& user, TTorvikDatabase& database) {
  database.RemoveDataSet(user);
  if (TTorvikSession* session = database.Session()) {
    session->CloseDatabase(database);
  }
}

void TTorvikSessionList::AddSession(TTorvikSession& session) {
  session.is_default_ = sessions_.empty();
  sessions_.push_back(&session);
}

void TTorvikSessionList::RemoveSession(TTorvikSession& session) {
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), &session), sessions_.end());
}

int TTorvikSessionList::ReserveSessionNumber() {
  const auto free = std::find(session_numbers_.begin(), session_numbers_.end(), false);
  const int number = static_cast<int>(free - session_numbers_.begin());
  if (free == session_numbers_.end()) {
    session_numbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TTorvikSessionList::ReleaseSessionNumber(int number) {
  if (number >= 0 && number < static_cast<int>(session_numbers_.size())) {
    session_numbers_[static_cast<size_t>(number)] = false;
  }
}

uint32_t TTorvikSessionList::NewConnectionMark() {
  // Zero means "not connected"; the count wraps past it.
  if (++last_connection_mark_ == 0) ++last_connection_mark_;
  return last_connection_mark_;
}

TTorvikSessionList& Sessions() {
  static TTorvikSessionList list;
  return list;
}

}  // namespace tables
