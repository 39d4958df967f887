// Asking for the passwords of encrypted tables.
//
// When a table opens and the engine session lacks its password, the cursor
// calls the password handler the table gave it for the time of the opening.
// The handler lets the session's OnPassword answer; a session without one
// asks the user through the password asker the program installed (the
// password dialog, or a program's own way without a GUI). With neither, the
// table does not open (engine error 10498).
#pragma once

#include <functional>

namespace torvik {
class TDataFile;
}

namespace tables {

class TTorvikSession;

// Shows the user a way to add passwords to the session; true when the user
// confirmed, so that the engine tests the session's passwords again.
using TPasswordAsker = std::function<bool(TTorvikSession& session)>;

// Installs the process's password asker; an empty one removes it.
void SetPasswordAsker(TPasswordAsker asker);

// OnPassword of the session with its continue flag preset to false, else the
// installed asker; false when there is neither. True: the engine tests the
// session's passwords again; false: it gives up.
bool PasswordHandler(TTorvikSession& session);

// Gives a cursor the session's password handler for the lifetime of the
// guard, which covers the opening of a table and no more: the cursor's other
// use of the hook (notices while records are written) never reaches the
// handler.
class TPasswordHandlerScope {
 public:
  TPasswordHandlerScope(torvik::TDataFile& cursor, TTorvikSession& session);
  ~TPasswordHandlerScope();
  TPasswordHandlerScope(const TPasswordHandlerScope&) = delete;
  TPasswordHandlerScope& operator=(const TPasswordHandlerScope&) = delete;

 private:
  torvik::TDataFile& cursor_;
};

}  // namespace tables
