// Repairing a table from its data file.
//
// The data file is the one store of the records; everything else a table
// keeps can be derived from it: the trees of every index, "Sys Deleted", the
// record count, the chain of deleted slots and which BLOB blocks are in use.
// A repair keeps every record slot that lies whole in the data file and
// rebuilds the rest around them:
// - the header's slot count follows the whole slots the file holds (a record
//   written before a writer stopped is kept, a torn last slot is cut off);
// - a slot whose status byte is neither live nor deleted becomes deleted, so
//   does a live slot that does not name itself (it is damaged, not a
//   record: a page of zeros reads as such slots), and the last record ID
//   covers every live one;
// - the free chain is laid anew through the deleted slots;
// - every BLOB value that loads whole is written into a fresh BLOB file, a
//   value that does not is lost and its field becomes null;
// - the index file is made anew from the index definitions in its header,
//   every tree is built from the records and the record count set.
//
// The index definitions exist only in the index file's header: a table whose
// index header is damaged, or whose data file header or field descriptors
// are, cannot be repaired (the opening error is raised). A unique index that
// two live records collide in raises 9729: the repair does not choose which
// record to drop. The table must not be open anywhere else.
//
// The repair is one change under the table's rollback journal: it either
// ends with the table rebuilt or, whatever stops it (a refusal, a failure,
// a killed process), leaves every file exactly as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvik {

struct TRepairOutcome {
  // What was found and changed, one text each; empty for a sound table
  // (which is rebuilt all the same).
  std::vector<std::string> actions;
  uint32_t live_records = 0;
  // Live slots that did not name themselves, dropped.
  uint32_t damaged_slots = 0;
  uint32_t blob_values_kept = 0;
  uint32_t blob_values_lost = 0;
};

class TTableJournal;

// Copies the table's files under the backup table name first (each keeps its
// extension), then repairs the table in place. Given the journal of a change
// of the table the caller has begun, the repair is part of that change and
// the caller commits it; otherwise the repair makes its own and commits it.
TRepairOutcome RepairTable(std::string_view table_name, std::string_view backup_name,
                           TTableJournal* change = nullptr);

}  // namespace torvik
