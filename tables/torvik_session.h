// TTorvikSession: one engine session with its private directory, passwords
// and databases.
//
// A session is inactive until it starts (Active, or implicitly when a table
// opens through it). The default session, the first one made, starts the
// engine and its engine session is the engine's default one; every other
// session starts the default session first and gets an engine session of its
// own. Stopping a session closes its databases (temporary ones are freed);
// stopping the default session stops the others as well and shuts the engine
// down.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/component.h"

namespace torvik {
class TFileSession;
}

namespace tables {

class TTorvikDatabase;
class TTorvikSession;
class TTorvikSessionList;

// Asked when an encrypted table's password is missing: the handler may add
// passwords and sets `continue_open` to have them tried again.
using TTorvikPasswordEvent = std::function<void(TTorvikSession& sender, bool& continue_open)>;
using TTorvikSessionEvent = std::function<void(TTorvikSession& sender)>;

class TTorvikSession : public platform::db::TComponent {
 public:
  // Raises "This auto-session already exists." when the owner holds a
  // session with automatic naming.
  explicit TTorvikSession(platform::db::TComponent* owner = nullptr);
  ~TTorvikSession() override;

  const char* EngineVersion() const;

  bool Active() const { return engine_session_ != nullptr; }
  // While loading from stored form data the value is only remembered.
  void SetActive(bool active);

  // The session's name is "<component name>_<n>" with the lowest free n,
  // kept up with the component's name. Switching it on requires the session
  // to be inactive and alone on its owner; switching it off frees n.
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);

  // Copied into every temporary database the session makes.
  bool KeepConnections() const { return keep_connections_; }
  void SetKeepConnections(bool value) { keep_connections_ = value; }

  // Read back upper-cased: the stored text while inactive (or being written),
  // else the engine session's.
  std::string PrivateDir();
  void SetPrivateDir(std::string_view directory);

  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  void SetName(std::string_view name) override;

  TTorvikPasswordEvent OnPassword;
  TTorvikSessionEvent OnStartup;

  // The first session of the process.
  bool IsDefault() const { return is_default_; }
  // None while inactive.
  torvik::TFileSession* EngineSession() const { return engine_session_; }

  // A database of this session for a data set on `owner`: one on the same
  // owner that shares its handles, else any of that name (an empty name
  // matches temporary databases only), else a temporary one made now. It is
  // connected and its reference count goes up. The session starts if it has
  // not, and its engine session becomes current, so that a table's cursor
  // opens in it.
  TTorvikDatabase* OpenDatabase(std::string_view name, platform::db::TComponent* owner);
  // Ends one use: at no use left a database whose connection is not kept is
  // freed (temporary) or disconnected.
  void CloseDatabase(TTorvikDatabase& database);
  // The database OpenDatabase would choose, without making one.
  TTorvikDatabase* FindDatabase(std::string_view name, const platform::db::TComponent* owner) const;
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TTorvikDatabase* Databases(int index) const;  // raises EListError out of range

  // On the engine session, under the session lock.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // The session lock, nested: the outermost Lock enters the session list's
  // critical section and makes this session's engine session current,
  // starting the session if it has not.
  void Lock();
  void Unlock();

 protected:
  void Loaded() override;

 private:
  friend class TTorvikSessionList;
  friend class TTorvikDatabase;

  TTorvikSession(TTorvikSessionList& list, platform::db::TComponent* owner);

  void StartSession();
  void StopSession();
  // Starts the session if needed and makes its engine session current.
  void MakeCurrent();
  // Names the session after its component and number and gives the name to
  // the data sets and databases on its owner.
  void UpdateAutoSessionName();
  void CheckInactive() const;
  void CheckSessionName(std::string_view name) const;
  void AddDatabase(TTorvikDatabase& database);
  void RemoveDatabase(TTorvikDatabase& database);

  TTorvikSessionList& list_;
  torvik::TFileSession* engine_session_ = nullptr;
  bool is_default_ = false;
  bool streamed_active_ = false;
  bool auto_session_name_ = false;
  bool keep_connections_ = true;
  std::string private_dir_;
  std::string session_name_;
  std::vector<TTorvikDatabase*> databases_;
  int session_number_ = -1;
  int lock_count_ = 0;
};

// Holds the session lock of a session for the lifetime of the guard.
class TTorvikSessionLock {
 public:
  explicit TTorvikSessionLock(TTorvikSession& session) : session_(session) { session_.Lock(); }
  ~TTorvikSessionLock() { session_.Unlock(); }
  TTorvikSessionLock(const TTorvikSessionLock&) = delete;
  TTorvikSessionLock& operator=(const TTorvikSessionLock&) = delete;

 private:
  TTorvikSession& session_;
};

}  // namespace tables
