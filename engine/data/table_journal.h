// The rollback journal of a change of a table: it covers the table's data,
// index and BLOB files and lies beside them as "T.JNL" (see
// engine/base/rollback_journal.h for what it keeps and how).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/rollback_journal.h"

namespace torvik {

inline constexpr std::string_view kJournalFileExtension = ".JNL";

// The journal's file name for a table name (any extension of it replaced).
std::string TableJournalName(std::string_view table_name);

// A change of a table that is undone unless it is committed. Begin it while
// the table is held without sharing (opened exclusively), so that no other
// process reads the table while its journal is made.
class TTableJournal : public TRollbackJournal {
 public:
  explicit TTableJournal(std::string_view table_name);
};

// Rolls back the journal a change of the table left when it did not end.
// Returns false when there is none (or the change is alive in this
// process). Raises the engine error naming the journal when it cannot be
// rolled back: the change is alive in another process, or the table's files
// cannot be written.
bool RollBackInterruptedChange(std::string_view table_name);

}  // namespace torvik
