// The rollback journal of a change of a table: it covers the table's data,
// index and BLOB files and lies beside them as "T.JNL" (see
// engine/base/rollback_journal.h for what it keeps and how).
//
// A change that lives holds its journal open without sharing. A journal found
// without that hold was left by a change whose process died; it is rolled
// back under the table's write locks (the data file's write token and the
// index and BLOB write locks), which keep out every other user of the table
// (readers included) while its files are put back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/rollback_journal.h"

namespace torvik {

inline constexpr std::string_view kJournalFileExtension = ".JNL";

// The journal's file name for a table name (any extension of it replaced).
std::string TableJournalName(std::string_view table_name);

// A change of a table that is undone unless it is committed. Begin it while
// no other user can write the table: with the table opened exclusively, or
// with the table write lock of a shared cursor held, so that no other change
// is under way.
class TTableJournal : public TRollbackJournal {
 public:
  explicit TTableJournal(std::string_view table_name);
};

// The journal a change of the table left when it did not end, if any; none
// when there is no journal or its change is alive (in this process or in
// another).
std::optional<TLeftoverJournal> FindInterruptedChange(std::string_view table_name);

// Puts the table back from the journal its interrupted change left. The
// caller holds the table's write locks, so that nobody reads or writes the
// files meanwhile. Raises the engine error naming the journal when the
// table's files cannot be written.
void RollBackTable(TLeftoverJournal& journal, std::string_view table_name);

// Finds the journal of an interrupted change and rolls the table back from
// it, taking the table's write locks through handles of its own (10249, naming
// the journal, when they stay taken through every try). Returns false when
// there is nothing to roll back. Raises the engine error naming the journal
// when the table's files cannot be opened for writing.
bool RollBackInterruptedChange(std::string_view table_name);

}  // namespace torvik
