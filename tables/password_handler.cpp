/*
 * Answers a cursor's password request from the session's own event first, then from one
 * process-wide asker, and otherwise declines.
 */
#include "tables/password_handler.h"

#include <utility>

#include "engine/data/data_file.h"
#include "tables/torvik_session.h"

namespace tables {

namespace {

TPasswordAsker& InstalledAsker() {
  static TPasswordAsker asker;
  return asker;
}

}  // namespace

void SetPasswordAsker(TPasswordAsker asker) { InstalledAsker() = std::move(asker); }

bool PasswordHandler(TTorvikSession& session) {
  if (session.OnPassword) {
    bool continue_open = false;
    session.OnPassword(session, continue_open);
    return continue_open;
  }
  const TPasswordAsker& asker = InstalledAsker();
  return asker ? asker(session) : false;
}

TPasswordHandlerScope::TPasswordHandlerScope(torvik::TDataFile& cursor, TTorvikSession& session)
    : cursor_(cursor) {
  // The lambda holds the session by reference, so the session must outlive this guard.
  cursor_.SetPasswordHandler([&session] { return PasswordHandler(session); });
}

// Clears the hook; a handler set earlier is not restored.
TPasswordHandlerScope::~TPasswordHandlerScope() { cursor_.SetPasswordHandler(nullptr); }

}  // namespace tables
