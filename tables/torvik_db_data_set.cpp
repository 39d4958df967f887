/*
 * Ties a data set's need for a database to a set of reason bits. The first bit set asks the
 * session list for a database, and the last one cleared gives it back, so an open cursor and a
 * reading of definitions can overlap on one binding. Closing can start from the data set or from
 * the database, and both ways end in CloseDatabaseFor().
 */
#include "tables/torvik_db_data_set.h"

#include <utility>

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "tables/session_messages.h"
#include "tables/torvik_database.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables {

using namespace platform::db;

TTorvikDBDataSet::TTorvikDBDataSet(TComponent* owner) : TTorvikDataSet(owner) {
  if (const TTorvikSession* session = Sessions().FindAutoSession(owner)) {
    session_name_ = session->SessionName();
  }
}

TTorvikDBDataSet::~TTorvikDBDataSet() { CloseBeforeDestroy(); }

void TTorvikDBDataSet::SetDatabaseName(std::string_view name) {
  if (name == database_name_) return;
  if (Active() || HoldsDatabase()) DatabaseError(SDatabaseOpen);
  database_name_ = std::string(name);
  DataEvent(dePropertyChange);
}

void TTorvikDBDataSet::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckInactive();
  session_name_ = std::string(name);
  DataEvent(dePropertyChange);
}

void TTorvikDBDataSet::CloseForDatabase() {
  Close();
  // Definitions being read while closed hold it too; the database goes all
  // the same.
  if (database_ == nullptr) return;
  hold_ = 0;
  // database_ is cleared before the call, so nothing reached from it finds the database still held
  // here.
  Sessions().CloseDatabaseFor(*this, *std::exchange(database_, nullptr));
}

void TTorvikDBDataSet::SetDatabaseHold(TDatabaseHold reason, bool on) {
  if (on) {
    if ((hold_ & reason) != 0) return;
    // The bit is set only after this succeeds; if it raises, no hold remains.
    if (hold_ == 0) database_ = Sessions().OpenDatabaseFor(*this);
    hold_ |= reason;
    return;
  }
  if ((hold_ & reason) == 0) return;
  // With cursor and field definitions held (1 + 16 = 17), clearing 16 leaves 1 and the database
  // stays bound.
  hold_ &= static_cast<uint16_t>(~reason);
  if (hold_ == 0 && database_ != nullptr) {
    Sessions().CloseDatabaseFor(*this, *std::exchange(database_, nullptr));
  }
}

std::string TTorvikDBDataSet::DatabaseDirectory() const {
  return database_ != nullptr ? database_->Directory() : std::string();
}

void TTorvikDBDataSet::OpenCursor() {
  SetDatabaseHold(dhCursor, true);
  TTorvikDataSet::OpenCursor();
}

void TTorvikDBDataSet::CloseCursor() {
  TTorvikDataSet::CloseCursor();
  SetDatabaseHold(dhCursor, false);
}

}  // namespace tables
