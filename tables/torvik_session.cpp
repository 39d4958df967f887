/*
 * Runs a session from start to stop and tracks the databases opened through it. A non-null
 * engine_session_ is what counts as active: StartSession sets it, StopSession clears it, and most
 * engine work first passes through Lock or MakeCurrent, which start the session and make its
 * engine session the current one. Starting, stopping and locking share the list's recursive
 * critical section, so they can call one another on the same thread. The default session has to
 * start before the others and stop after them, because it brings the engine up and down.
 */
#include "tables/torvik_session.h"

#include <algorithm>
#include <memory>

#include "engine/base/engine.h"
#include "engine/base/file_session.h"
#include "platform/db/db_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "tables/engine_version.h"
#include "tables/session_messages.h"
#include "tables/torvik_database.h"
#include "tables/torvik_database_user.h"
#include "tables/torvik_session_list.h"

namespace tables {

using platform::AnsiCompareText;
using platform::AnsiUpperCase;
using platform::Format;
using platform::db::DatabaseError;
using platform::db::TComponent;

TTorvikSession::TTorvikSession(TComponent* owner) : TTorvikSession(Sessions(), owner) {}

TTorvikSession::TTorvikSession(TTorvikSessionList& list, TComponent* owner)
    : TComponent(owner), list_(list) {
  // Checked before AddSession, so a refused session never enters the list; its destructor does not
  // run after the throw.
  if (list_.FindAutoSession(owner) != nullptr) DatabaseError(SAutoSessionExists);
  list_.AddSession(*this);
}

TTorvikSession::~TTorvikSession() {
  Destroying();
  // Stopping comes before RemoveSession because StopSession uses the list to reach the other
  // sessions and the default one.
  StopSession();
  list_.ReleaseSessionNumber(session_number_);
  list_.RemoveSession(*this);
  // Databases of forms still listed here go back to the default session;
  // once the default session is gone they belong to none.
  TTorvikSession* fallback = is_default_ ? nullptr : list_.DefaultSession();
  // Each pass must shrink databases_, so the loop relies on MoveToSession taking the database out
  // of this session.
  while (!databases_.empty()) {
    TTorvikDatabase* database = databases_.back();
    if (fallback != nullptr) {
      database->MoveToSession(*fallback);
    } else {
      RemoveDatabase(*database);
      // RemoveDatabase leaves the back pointer alone; without this the database would point to a
      // freed session.
      database->session_ = nullptr;
    }
  }
}

const char* TTorvikSession::EngineVersion() const { return kEngineVersion; }

void TTorvikSession::SetActive(bool active) {
  if (IsLoading()) {
    streamed_active_ = active;
  } else if (active) {
    StartSession();
  } else {
    StopSession();
  }
}

void TTorvikSession::Loaded() {
  TComponent::Loaded();
  // Waiting until here lets a stored name and private directory arrive before the start that needs
  // them.
  if (streamed_active_) SetActive(true);
}

void TTorvikSession::StartSession() {
  if (Active()) return;
  platform::os::CriticalSectionGuard guard(list_.Lock());
  // Runs while the session still counts as inactive and before the name test, so a handler can
  // still supply the session name or private directory.
  if (OnStartup) OnStartup(*this);
  if (session_name_.empty()) DatabaseError(SSessionNameMissing);
  if (!is_default_) {
    if (TTorvikSession* fallback = list_.DefaultSession()) fallback->StartSession();
  }
  if (is_default_) {
    torvik::InitEngine();
    engine_session_ = torvik::CurrentEngineSession();
  } else {
    engine_session_ = torvik::NewEngineSession();
  }
  // A session whose private directory cannot be stored does not stay
  // started.
  struct StopUnlessStarted {
    TTorvikSession& session;
    bool started = false;
    ~StopUnlessStarted() {
      if (!started) session.StopSession();
    }
  } start{*this};
  if (!private_dir_.empty()) {
    // Lock calls StartSession again, which returns at once because engine_session_ is already set;
    // taking the lock before that assignment would recurse.
    TTorvikSessionLock lock(*this);
    torvik::SetPrivateDir(private_dir_);
  }
  start.started = true;
}

void TTorvikSession::StopSession() {
  if (!Active()) return;
  platform::os::CriticalSectionGuard guard(list_.Lock());
  // The engine goes with the default session, so no other session may go
  // on working in it.
  if (is_default_) {
    for (int index = list_.Count() - 1; index >= 0; --index) {
      TTorvikSession* other = list_.Sessions(index);
      if (other != this) other->StopSession();
    }
  }
  torvik::SetCurrentSession(engine_session_);
  // Last first; a database that went while another closed is skipped.
  const std::vector<TTorvikDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    // Compares addresses only, so a database freed earlier in the loop is not dereferenced. With
    // A, B, C listed, if closing C frees B, the loop goes on to A.
    if (std::find(databases_.begin(), databases_.end(), *it) == databases_.end()) continue;
    if ((*it)->Temporary()) {
      delete *it;
    } else {
      (*it)->Close();
    }
  }
  if (is_default_) {
    torvik::ShutdownEngine();
    engine_session_ = nullptr;
    return;
  }
  torvik::FreeEngineSession(engine_session_);
  engine_session_ = nullptr;
  // The engine session just freed was the current one, so the default session's takes its place.
  if (const TTorvikSession* fallback = list_.DefaultSession()) {
    torvik::SetCurrentSession(fallback->engine_session_);
  }
}

void TTorvikSession::MakeCurrent() {
  StartSession();
  torvik::SetCurrentSession(engine_session_);
}

void TTorvikSession::CheckInactive() const {
  if (Active()) DatabaseError(SSessionActive);
}

// An empty name makes FindSession return the default session, so it is excluded from the duplicate
// test. The search ignores case: "default" clashes with "Default", while a session may change the
// case of its own name.
void TTorvikSession::CheckSessionName(std::string_view name) const {
  const TTorvikSession* other = list_.FindSession(name);
  if (!name.empty() && other != nullptr && other != this) {
    DatabaseError(Format(SDuplicateSessionName, std::string(name).c_str()));
  }
}

void TTorvikSession::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  if (auto_session_name_) DatabaseError(SAutoSessionActive);
  CheckInactive();
  CheckSessionName(name);
  session_name_ = std::string(name);
}

void TTorvikSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  if (!value) {
    list_.ReleaseSessionNumber(session_number_);
    session_number_ = -1;
    auto_session_name_ = false;
    return;
  }
  CheckInactive();
  // Sessions without an owner, such as the default one, all have a null owner and would otherwise
  // count as sharing one.
  if (Owner() != nullptr) {
    for (int index = 0; index < list_.Count(); ++index) {
      const TTorvikSession* other = list_.Sessions(index);
      if (other != this && other->Owner() == Owner()) DatabaseError(SAutoSessionExclusive);
    }
  }
  {
    platform::os::CriticalSectionGuard guard(list_.Lock());
    session_number_ = list_.ReserveSessionNumber();
  }
  auto_session_name_ = true;
  struct ReleaseUnlessNamed {
    TTorvikSession& session;
    bool named = false;
    // If naming throws, for instance on a duplicate name, the number is freed and automatic naming
    // is off again.
    ~ReleaseUnlessNamed() {
      if (named) return;
      session.list_.ReleaseSessionNumber(session.session_number_);
      session.session_number_ = -1;
      session.auto_session_name_ = false;
    }
  } naming{*this};
  UpdateAutoSessionName();
  naming.named = true;
}

void TTorvikSession::SetName(std::string_view name) {
  // Tested before the base class stores the name, so a refused rename changes nothing.
  if (auto_session_name_) CheckInactive();
  TComponent::SetName(name);
  if (auto_session_name_) UpdateAutoSessionName();
}

void TTorvikSession::UpdateAutoSessionName() {
  // Numbers are stored from 0 and shown from 1: component "Session1" with number 0 becomes
  // "Session1_1".
  const std::string name = Format("%s_%d", Name().c_str(), session_number_ + 1);
  CheckInactive();
  CheckSessionName(name);
  session_name_ = name;
  if (Owner() == nullptr) return;
  for (int index = 0; index < Owner()->ComponentCount(); ++index) {
    TComponent* component = Owner()->Components(index);
    if (auto* data_set = dynamic_cast<TTorvikDatabaseUser*>(component)) {
      if (AnsiCompareText(data_set->SessionName(), name) != 0) data_set->SetSessionName(name);
    } else if (auto* database = dynamic_cast<TTorvikDatabase*>(component)) {
      if (AnsiCompareText(database->SessionName(), name) != 0) database->SetSessionName(name);
    }
  }
}

std::string TTorvikSession::PrivateDir() {
  // Returns before taking the lock, which would start an inactive session merely to read a
  // property.
  if (!Active() || IsWriting()) return AnsiUpperCase(private_dir_);
  TTorvikSessionLock lock(*this);
  return AnsiUpperCase(torvik::GetPrivateDir());
}

void TTorvikSession::SetPrivateDir(std::string_view directory) {
  if (Active()) {
    TTorvikSessionLock lock(*this);
    // The engine goes first: if it raises, private_dir_ keeps its old value. While inactive the
    // text is only stored, and StartSession applies it.
    torvik::SetPrivateDir(directory);
  }
  private_dir_ = std::string(directory);
}

TTorvikDatabase* TTorvikSession::OpenDatabase(std::string_view name, TComponent* owner) {
  MakeCurrent();
  TTorvikDatabase* database = FindDatabase(name, owner);
  std::unique_ptr<TTorvikDatabase> made;
  if (database == nullptr) {
    made.reset(new TTorvikDatabase(*this, name));
    database = made.get();
  }
  database->Open();
  // Until Open succeeds, made owns a new database and frees it on an exception. The use is counted
  // only afterwards, so a failed open leaves no count behind.
  made.release();
  ++database->ref_count_;
  return database;
}

void TTorvikSession::CloseDatabase(TTorvikDatabase& database) {
  // Only the use that brings the count down to 0 ends the connection: a
  // database being disconnected has set its count to 0 already.
  if (database.ref_count_ == 0) return;
  // With two uses, the first close leaves 1 and returns; the second reaches 0 and goes on unless
  // the connection is kept.
  if (--database.ref_count_ > 0 || database.KeepConnection()) return;
  if (!database.Temporary()) {
    database.Close();
  } else if (!database.IsDestroying()) {
    // The reference is dead after this. A database already being destroyed is skipped, so it is
    // not deleted twice.
    delete &database;
  }
}

TTorvikDatabase* TTorvikSession::FindDatabase(std::string_view name,
                                              const TComponent* owner) const {
  // A full pass for the owner's own database comes first, so it wins over a same-named one listed
  // earlier.
  for (TTorvikDatabase* database : databases_) {
    if (database->Owner() == owner && database->HandleShared() &&
        AnsiCompareText(database->DatabaseName(), name) == 0) {
      return database;
    }
  }
  for (TTorvikDatabase* database : databases_) {
    if (AnsiCompareText(database->DatabaseName(), name) == 0 &&
        (!name.empty() || database->Temporary())) {
      return database;
    }
  }
  return nullptr;
}

TTorvikDatabase* TTorvikSession::Databases(int index) const {
  if (index < 0 || index >= DatabaseCount()) {
    throw platform::EListError(Format("List index out of bounds (%d)", index));
  }
  return databases_[static_cast<size_t>(index)];
}

void TTorvikSession::AddPassword(std::string_view password) {
  TTorvikSessionLock lock(*this);
  // The lock has started the session, so engine_session_ is not null here.
  engine_session_->AddPassword(password);
}

void TTorvikSession::RemovePassword(std::string_view password) {
  TTorvikSessionLock lock(*this);
  engine_session_->RemovePassword(password);
}

void TTorvikSession::RemoveAllPasswords() {
  TTorvikSessionLock lock(*this);
  engine_session_->RemoveAllPasswords();
}

void TTorvikSession::Lock() {
  if (lock_count_ > 0) {
    ++lock_count_;
    return;
  }
  // The section is held while the session starts, then once more for the
  // lock itself (it is recursive), so a failed start leaves it free.
  platform::os::CriticalSectionGuard starting(list_.Lock());
  StartSession();
  // Depth goes 1 for the guard, 2 here, back to 1 when the guard ends, and 0 at the outermost
  // Unlock.
  list_.Lock().Enter();
  torvik::SetCurrentSession(engine_session_);
  lock_count_ = 1;
}

void TTorvikSession::Unlock() {
  if (lock_count_ == 0) return;
  if (--lock_count_ == 0) list_.Lock().Leave();
}

void TTorvikSession::AddDatabase(TTorvikDatabase& database) {
  databases_.push_back(&database);
  database.session_ = this;
}

void TTorvikSession::RemoveDatabase(TTorvikDatabase& database) {
  // Keeps the remaining order, which StopSession follows in reverse; a database not listed is
  // ignored.
  databases_.erase(std::remove(databases_.begin(), databases_.end(), &database), databases_.end());
}

}  // namespace tables
