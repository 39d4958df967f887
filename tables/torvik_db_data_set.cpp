#include "tables/torvik_db_data_set.h"

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"

namespace tables {

using namespace platform::db;

namespace {

constexpr char SDatabaseOpen[] = "Cannot perform this operation on an open database.";

}  // namespace

TTorvikDBDataSet::TTorvikDBDataSet(TComponent* owner) : TTorvikDataSet(owner) {}

TTorvikDBDataSet::~TTorvikDBDataSet() { CloseBeforeDestroy(); }

void TTorvikDBDataSet::SetDatabaseName(std::string_view name) {
  if (name == database_name_) return;
  if (Active() || HoldsDatabase()) DatabaseError(SDatabaseOpen, this);
  database_name_ = std::string(name);
  DataEvent(dePropertyChange);
}

void TTorvikDBDataSet::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckInactive();
  session_name_ = std::string(name);
  DataEvent(dePropertyChange);
}

void TTorvikDBDataSet::CloseForDatabase() { Close(); }

void TTorvikDBDataSet::SetDatabaseHold(TDatabaseHold reason, bool on) {
  if (on) {
    hold_ |= reason;
  } else {
    hold_ &= static_cast<uint16_t>(~reason);
  }
}

std::string TTorvikDBDataSet::DatabaseDirectory() const { return database_name_; }

void TTorvikDBDataSet::OpenCursor() {
  SetDatabaseHold(dhCursor, true);
  TTorvikDataSet::OpenCursor();
}

void TTorvikDBDataSet::CloseCursor() {
  TTorvikDataSet::CloseCursor();
  SetDatabaseHold(dhCursor, false);
}

}  // namespace tables
