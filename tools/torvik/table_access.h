// Opening a table for a command, and changing it all at once or not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/torvik/password_source.h"
#include "tools/torvik/text_encoding.h"
#include "tools/torvik/tool_error.h"

namespace tools {

// The engine, set up for the run of one command.
class EngineScope {
 public:
  EngineScope();
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
};

enum class TableAccess : uint8_t {
  ReadOnly,
  // Read and written beside other programs, under the engine's locks.
  Shared,
  // Kept by this cursor alone: no locks, caches written back on close.
  Exclusive,
};

// The data file's name for a table path (".DAT" added or put in place of
// another extension).
std::string DataFileName(std::string_view table);
// The table's three files, which exist; the BLOB file only when present.
std::vector<std::filesystem::path> TableFiles(std::string_view table);

// A table that another program held for the whole of a command's wait.
class TableInUseError : public ToolError {
 public:
  explicit TableInUseError(std::string_view table);
};

// How long a reader gives a change to let the table go: long enough for a
// change that is just taking or releasing it, or for a waiting change's
// look at whether the table is free.
inline constexpr std::chrono::milliseconds kReaderWait{500};

// Whether another program holds the table so that an opening with the
// access fails: its data file opened in a way that excludes it, or a change
// of the table alive (its journal held); for a shared change also the
// table write lock (the data file's write token) or a record lock taken.
bool TableHeldElsewhere(std::string_view table, TableAccess access);

// Runs the attempt, which opens the table with the access (or makes its
// journal), and runs it again while it fails because another program holds
// the table, for at most the wait; a zero wait tries once. Raises
// TableInUseError when the table is still held at the end, and lets every
// other failure go on at once.
void WaitForTable(std::string_view table, TableAccess access, std::chrono::milliseconds wait,
                  const std::function<void()>& attempt);

class OpenTable {
 public:
  // Raises ToolError when the data file does not exist, and the engine's
  // error when the table does not open. An encrypted table's password is
  // asked for once when the session lacks it. A read-only opening gives a
  // change that holds the table kReaderWait, then raises TableInUseError.
  OpenTable(std::string_view table, TableAccess access, const PasswordSource& passwords);
  ~OpenTable();
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  torvik::TDataFile& File() { return file_; }
  const torvik::TDataFile& File() const { return file_; }
  // Writes back and closes, raising what fails on the way.
  void Close() { file_.Close(); }

  // The encoding of the table's texts: the given code page, or the table's.
  TextEncoding TextOf(std::optional<int> code_page) const;

 private:
  torvik::TDataFile file_;
};

// The encoding of a table's texts: the code page given, or the one of the
// locale. Raises UsageError for a code page the platform cannot convert.
TextEncoding TableTextEncoding(uint16_t language_id, uint16_t sort_id,
                               std::optional<int> code_page);

// The UTF-8 text of a name or value in the table's code page; ToolError
// naming what it is when the code page lacks one of its characters.
std::string InTableText(const TextEncoding& table_text, const std::string& text,
                        const std::string& what);

// A new directory beside the table for copies of its files, named after it
// ("T.DAT.backup-XXXXXX"). Raises ToolError when it cannot be made.
std::filesystem::path MakeBackupDirectory(std::string_view table);

// Rolls back the change of the table that a journal beside it says did not
// end (a killed or failed run), and says so on the stream. Leaves a change
// that is alive in another program alone. Raises the engine's error naming
// the journal when it cannot be rolled back.
void RollBackInterruptedChange(std::string_view table, std::ostream& notices);

// How a change holds its table.
enum class ChangeHold : uint8_t {
  // Opened exclusively: nobody else opens the table until the change ends.
  Exclusive,
  // Opened shared, the change made as one engine transaction under the table
  // write lock: other writers wait, readers go on reading the table as it
  // was, and see the whole change at once when it is committed.
  Shared,
  // Shared while the table holds records, else exclusive (an import into an
  // empty table loads it in bulk, which needs the table to itself).
  SharedUnlessEmpty,
};

// Opens the table as the hold says, waiting for it at most the wait while
// another program holds what the change needs (the table, or its write
// lock), runs the change on it and closes it, under the table's rollback
// journal: when anything fails on the way, the closing included, or SIGINT
// or SIGTERM comes, the table's files are put back exactly as they were and
// the failure goes on (a signal ends the tool with 130 or 143). The files
// stay the same files: links, owner and mode are kept.
void ChangeTable(std::string_view table, const PasswordSource& passwords,
                 std::chrono::milliseconds wait, ChangeHold hold,
                 const std::function<void(OpenTable&)>& change);

}  // namespace tools
