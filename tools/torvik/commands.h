// The commands of the torvik tool, each a function of its options. Output
// goes to the command's streams; failures are raised (ToolError, the
// engine's and the platform's errors) and turned into exit statuses by the
// command tree.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/torvik/password_source.h"
#include "tools/torvik/text_encoding.h"

namespace tools {

struct CommandStreams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Progress lines are shown only on a terminal.
  bool err_is_terminal = false;
  // The encoding of the table's names (its code page), once the command
  // knows it: the engine's messages name fields and indexes in it, and are
  // shown in UTF-8 with it.
  std::optional<TextEncoding> message_names = std::nullopt;
};

// How long a command that changes a table waits for it while another
// program holds it, unless --wait says otherwise.
inline constexpr unsigned kDefaultWaitSeconds = 10;

// Options shared by the commands that read or write a table's texts.
struct TableOptions {
  std::string table;
  std::optional<std::string> password_file;
  std::optional<int> code_page;                 // the table's code page, overriding its locale's
  std::string encoding = "utf-8";               // of the CSV text
  unsigned wait_seconds = kDefaultWaitSeconds;  // of the commands that change the table

  PasswordSource Passwords() const { return PasswordSource(password_file); }
  std::chrono::seconds Wait() const { return std::chrono::seconds(wait_seconds); }
};

struct CreateOptions {
  TableOptions table;
  std::string schema_file;
  bool force = false;
};
int RunCreate(const CreateOptions& options, CommandStreams& streams);

struct ImportOptions {
  TableOptions table;
  std::string csv_file;  // "-" is standard input
};
int RunImport(const ImportOptions& options, CommandStreams& streams);

struct ExportOptions {
  TableOptions table;
  std::optional<std::string> index;
  std::optional<std::string> filter;
  std::vector<std::string> fields;
  bool no_blobs = false;
};
int RunExport(const ExportOptions& options, CommandStreams& streams);

struct SeekOptions {
  TableOptions table;
  std::string index;
  // Texts of the leading key fields' values, as CSV cells give them.
  std::vector<std::string> values;
};
int RunSeek(const SeekOptions& options, CommandStreams& streams);

struct DeleteOptions {
  TableOptions table;
  std::string filter;
};
int RunDelete(const DeleteOptions& options, CommandStreams& streams);

struct UpdateOptions {
  TableOptions table;
  std::string filter;
  // FIELD=VALUE, the value as a CSV cell gives it.
  std::vector<std::string> settings;
};
int RunUpdate(const UpdateOptions& options, CommandStreams& streams);

struct InfoOptions {
  TableOptions table;
  bool json = false;
};
int RunInfo(const InfoOptions& options, CommandStreams& streams);

int RunVerify(const TableOptions& options, CommandStreams& streams);

struct IndexAddOptions {
  TableOptions table;
  std::string name;
  std::string fields;  // key field names separated by ;
  bool unique = false;
  bool descending = false;
  bool case_insensitive = false;
  std::string compression = "none";
};
int RunIndexAdd(const IndexAddOptions& options, CommandStreams& streams);

struct IndexDropOptions {
  TableOptions table;
  std::string name;
};
int RunIndexDrop(const IndexDropOptions& options, CommandStreams& streams);

int RunIndexRebuild(const TableOptions& options, CommandStreams& streams);

struct RepairOptions {
  TableOptions table;
  // The table's schema, for a table whose index file is lost.
  std::optional<std::string> schema_file;
};
int RunRepair(const RepairOptions& options, CommandStreams& streams);

struct DemoOptions {
  std::string directory;
  uint64_t subscribers = 0;
  uint64_t seed = 0;
};
int RunDemo(const DemoOptions& options, CommandStreams& streams);

}  // namespace tools
