/*
 * Turns an argument list into one command run and its exit status. One CommandLine holds the
 * options of the commands; DefineCommands binds CLI11 options to its fields and gives each command
 * a parse callback that only stores an action. RunCommandLine parses first, then opens the engine
 * scope, rolls back an interrupted change of the named table and calls the stored action, mapping
 * what is thrown to a message and a status. CLI11 and the stored lambdas keep references into the
 * CommandLine, so it has to outlive the action's run. RunTorvik adds the last step, a flush of the
 * output that can still turn the result into a failure.
 */
#include "tools/torvik/command_tree.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "tables/engine_version.h"
#include "tools/torvik/csv.h"
#include "tools/torvik/demo_directory.h"
#include "tools/torvik/field_text.h"
#include "tools/torvik/output_check.h"
#include "tools/torvik/record_filter.h"
#include "tools/torvik/table_access.h"
#include "tools/torvik/table_schema.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

using tables::kEngineVersion;

// What a command does once its options are parsed.
using CommandAction = std::function<int(CommandStreams&)>;

void AddTableArgument(CLI::App& command, TableOptions& options) {
  // NamedTable looks this option up by the text "TABLE". A command whose table argument went by
  // another name would run without the rollback of an interrupted change.
  command.add_option("TABLE", options.table, "the table's data file (.DAT may be left out)")
      ->required();
  // The field is an optional and stays empty when the option is absent, so "no password file" and
  // "a file with an empty name" remain distinct.
  command.add_option("--password-file", options.password_file,
                     "file whose first line is the password of an encrypted table");
}

// What import, update and delete say of sharing the table; the manual says
// the same (a test compares them).
constexpr std::string_view kSharedChangeNote =
    "\nInto a table that holds records, import, update and delete run beside the\n"
    "table's readers as one transaction: readers read the table as it was until the\n"
    "change is committed, then all of it, and other changes wait for it. Measured on\n"
    "252,817 of 500,000 records (two runs), a shared update took 0.64 to 0.70 and a\n"
    "shared delete 1.01 to 1.07 times as long as with the table to itself, holding up\n"
    "to 3.4 times as much memory (275 MB for the delete) until it commits.";

// For the commands that change a table.
void AddWaitOption(CLI::App& command, TableOptions& options) {
  // capture_default_str reads the field when the option is defined, so the help shows the 10
  // seconds of kDefaultWaitSeconds. A number outside 0 to 86400 fails the parse and gives the
  // usage status before a table is touched.
  command
      .add_option("--wait", options.wait_seconds,
                  "seconds to wait while another program holds the table, its write lock or "
                  "a record (0: fail at once)")
      ->capture_default_str()
      ->check(CLI::Range(0u, 86400u));
}

void AddCodePageOption(CLI::App& command, TableOptions& options) {
  command.add_option("--codepage", options.code_page,
                     "code page of the table's texts (default: its locale's, or 1251)");
}

void AddTextOptions(CLI::App& command, TableOptions& options) {
  // The code page option is added here too. A command that calls this must not call
  // AddCodePageOption as well, since CLI11 throws when an option name is added twice.
  command
      .add_option("--encoding", options.encoding,
                  "encoding of the CSV text (utf-8, windows-1251, koi8-r, ibm866, ...)")
      ->capture_default_str();
  AddCodePageOption(command, options);
}

// One options object per command, side by side. The parse writes only into that of the command
// given; a field whose option is absent keeps the initial value it has here.
struct CommandLine {
  CreateOptions create;
  ImportOptions import;
  ExportOptions export_options;
  InfoOptions info;
  TableOptions verify;
  // DemoOptions itself starts both numbers at 0. These values take their place, and as they are
  // set before the options are defined, the help shows them as the defaults.
  DemoOptions demo{"", kDefaultDemoSubscriberCount, kDefaultDemoSeed};
  IndexAddOptions index_add;
  IndexDropOptions index_drop;
  TableOptions index_rebuild;
  RepairOptions repair;
  SeekOptions seek;
  DeleteOptions delete_options;
  UpdateOptions update;
};

// Makes the command's action run the function on its options once the
// command line is parsed.
template <typename Options>
void OnParsed(CLI::App& command, CommandAction& action, const Options& options,
              int (*run)(const Options&, CommandStreams&)) {
  // The callback runs inside app.parse, so it only stores the action. Calling run here would start
  // the command before RunCommandLine has opened the engine and rolled back an interrupted change.
  // Both lambdas hold options by reference, which is why they see the values parsed, and why
  // action and options must live until the action has run.
  command.callback([&action, &options, run] {
    action = [&options, run](CommandStreams& streams) { return run(options, streams); };
  });
}

void DefineIndexCommands(CLI::App& app, CommandLine& line, CommandAction& action) {
  auto* index = app.add_subcommand("index", "add, drop or rebuild indexes");
  // Exactly one inner command is needed. The bare `torvik index` is thus a parse error with the
  // usage status; it has no action of its own to fall back on.
  index->require_subcommand(1);

  auto* add = index->add_subcommand("add", "add a secondary index, built from the records");
  AddTableArgument(*add, line.index_add.table);
  AddWaitOption(*add, line.index_add.table);
  add->add_option("--name", line.index_add.name, "the index's name")->required();
  // Taken as one text, semicolons included, and handed on unsplit; export's --fields is split by
  // the parser instead.
  add->add_option("--fields", line.index_add.fields, "key fields, separated by ;")->required();
  add->add_flag("--unique", line.index_add.unique, "no two records with equal keys");
  add->add_flag("--descending", line.index_add.descending, "descending order");
  add->add_flag("--case-insensitive", line.index_add.case_insensitive,
                "letter case does not count");
  // The check runs during the parse, so an unknown word such as "best" ends as a usage error and
  // never reaches RunIndexAdd.
  add->add_option("--compression", line.index_add.compression, "leaf compression")
      ->check(CLI::IsMember({"none", "prefix", "trailing", "both"}))
      ->capture_default_str();
  OnParsed(*add, action, line.index_add, RunIndexAdd);

  auto* drop = index->add_subcommand("drop", "drop a secondary index");
  AddTableArgument(*drop, line.index_drop.table);
  AddWaitOption(*drop, line.index_drop.table);
  // CLI11 fills positional arguments in the order they were defined, so TABLE has to be added
  // before NAME for `index drop people byname` to read as table, then index.
  drop->add_option("NAME", line.index_drop.name, "the index's name")->required();
  OnParsed(*drop, action, line.index_drop, RunIndexDrop);

  auto* rebuild = index->add_subcommand(
      "rebuild", "build every index again from the records, \"Sys Deleted\" included");
  AddTableArgument(*rebuild, line.index_rebuild);
  AddWaitOption(*rebuild, line.index_rebuild);
  OnParsed(*rebuild, action, line.index_rebuild, RunIndexRebuild);
}

// The table argument is added first in each command that has one, which makes it the first
// positional; import's CSV and seek's values follow it. Only commands that change an existing or
// new table under its name get --wait.
void DefineCommands(CLI::App& app, CommandLine& line, CommandAction& action) {
  auto* create = app.add_subcommand("create", "create an empty table from a JSON schema");
  AddTableArgument(*create, line.create.table);
  create->add_option("--schema", line.create.schema_file, "the table's schema (JSON)")->required();
  create->add_flag("--force", line.create.force, "replace a table of that name, all or nothing");
  AddWaitOption(*create, line.create.table);
  OnParsed(*create, action, line.create, RunCreate);

  auto* import = app.add_subcommand("import", "append the rows of a CSV file to a table");
  AddTableArgument(*import, line.import.table);
  AddTextOptions(*import, line.import.table);
  AddWaitOption(*import, line.import.table);
  import->footer(std::string(kSharedChangeNote));
  import->add_option("CSV", line.import.csv_file, "CSV file with a header row; - for stdin")
      ->required();
  OnParsed(*import, action, line.import, RunImport);

  auto* export_command = app.add_subcommand("export", "write the records as CSV to stdout");
  AddTableArgument(*export_command, line.export_options.table);
  AddTextOptions(*export_command, line.export_options.table);
  export_command->add_option("--index", line.export_options.index, "write in this index's order");
  export_command->add_option("--filter", line.export_options.filter,
                             "only the records the filter text accepts");
  // The parser splits at commas: `--fields Name,Count` arrives as the two entries "Name" and
  // "Count". Without the option the list is empty.
  export_command->add_option("--fields", line.export_options.fields, "the fields to write")
      ->delimiter(',');
  export_command->add_flag("--no-blobs", line.export_options.no_blobs, "leave BLOB fields out");
  OnParsed(*export_command, action, line.export_options, RunExport);

  auto* info = app.add_subcommand("info", "show a table's header, fields, indexes and files");
  AddTableArgument(*info, line.info.table);
  // Binds the same field as AddCodePageOption does, with a help text that names no default.
  info->add_option("--codepage", line.info.table.code_page, "code page of the table's texts");
  info->add_flag("--json", line.info.json, "as JSON");
  OnParsed(*info, action, line.info, RunInfo);

  auto* verify = app.add_subcommand("verify", "check a table's files; exit 1 on problems");
  AddTableArgument(*verify, line.verify);
  OnParsed(*verify, action, line.verify, RunVerify);

  auto* demo = app.add_subcommand("demo", "write the demo directory's three tables");
  demo->add_option("DIR", line.demo.directory, "directory for the tables")->required();
  // The bounds are uint64_t like the field, so the check compares in that type. "many" or 9000001
  // fails the parse with the usage status.
  demo->add_option("--subscribers", line.demo.subscribers, "number of subscribers")
      ->capture_default_str()
      ->check(CLI::Range(uint64_t{0}, uint64_t{9'000'000}));
  demo->add_option("--seed", line.demo.seed, "seed of the generator")->capture_default_str();
  OnParsed(*demo, action, line.demo, RunDemo);

  auto* del = app.add_subcommand("delete", "delete the records a filter accepts");
  AddTableArgument(*del, line.delete_options.table);
  AddCodePageOption(*del, line.delete_options.table);
  AddWaitOption(*del, line.delete_options.table);
  del->footer(std::string(kSharedChangeNote));
  // Required, so a forgotten filter is a usage error and not a deletion of the whole table.
  del->add_option("--filter", line.delete_options.filter, "filter text")->required();
  OnParsed(*del, action, line.delete_options, RunDelete);

  auto* update = app.add_subcommand("update", "change the records a filter accepts");
  AddTableArgument(*update, line.update.table);
  AddCodePageOption(*update, line.update.table);
  AddWaitOption(*update, line.update.table);
  update->footer(std::string(kSharedChangeNote));
  update->add_option("--filter", line.update.filter, "filter text")->required();
  // The field is a vector: `--set A=1 B=2` and `--set A=1 --set B=2` give the same two entries.
  // The text is split at its "=" only by the command, so a setting without one gets past the
  // parser.
  update
      ->add_option("--set", line.update.settings,
                   "FIELD=VALUE, the value as a CSV cell gives it; FIELD= is null")
      ->required();
  OnParsed(*update, action, line.update, RunUpdate);

  auto* seek = app.add_subcommand("seek", "print the record a nearest-key search lands on");
  AddTableArgument(*seek, line.seek.table);
  AddTextOptions(*seek, line.seek.table);
  seek->add_option("--index", line.seek.index, "the index searched")->required();
  // Takes each positional argument left after the table: `seek people --index ByNumtel 1 2` gives
  // the values "1" and "2". Whether the index has that many key fields is checked later, by the
  // command.
  seek->add_option("VALUE", line.seek.values, "values of the leading key fields")->required();
  OnParsed(*seek, action, line.seek, RunSeek);

  auto* repair = app.add_subcommand(
      "repair", "rebuild a table's indexes, record count and free chains; keeps a backup");
  AddTableArgument(*repair, line.repair.table);
  AddWaitOption(*repair, line.repair.table);
  repair->add_option("--schema", line.repair.schema_file,
                     "the table's schema (JSON), for a table whose index file is lost");
  OnParsed(*repair, action, line.repair, RunRepair);

  DefineIndexCommands(app, line, action);
}

// The table the command given names, if it names one.
std::optional<std::string> NamedTable(const CLI::App& app) {
  // get_subcommands without a filter gives the subcommands met in the parse, so this is meaningful
  // only after app.parse. `index` has no TABLE of its own; the recursion finds the one of `index
  // add`.
  for (const CLI::App* command : app.get_subcommands()) {
    // The no-throw lookup gives null where the plain one would raise an error; demo, for one, has
    // no TABLE.
    const CLI::Option* table = command->get_option_no_throw("TABLE");
    if (table != nullptr && table->count() > 0) return table->as<std::string>();
    if (std::optional<std::string> inner = NamedTable(*command)) return inner;
  }
  return std::nullopt;
}

// Gives the status back so that a handler can report and return in one statement. Until a command
// has set message_names the message goes out as it is; after that, names in the table's code page
// are made readable.
int Report(CommandStreams& streams, const std::string& message, int status) {
  streams.err << "torvik: "
              << (streams.message_names ? ReadableMessage(message, *streams.message_names)
                                        : message)
              << "\n";
  return status;
}

// Parses the command line and runs the command, turning its failures into
// messages and exit statuses.
int RunCommandLine(int argc, const char* const* argv, CommandStreams& streams) {
  CLI::App app("Creates, fills, checks, repairs and queries Torvik tables.", "torvik");
  // No command at all is let through the parse, so that the bare `torvik` reaches the check of the
  // empty action below and gets the full help on standard error.
  app.require_subcommand(0, 1);
  app.footer(
      "\nValues in CSV cells, filters, --set, seek and schemas, whatever the table's locale:\n"
      "  date        YYYY-MM-DD\n"
      "  time        HH:MM:SS or HH:MM:SS.mmm, 24-hour\n"
      "  timestamp   YYYY-MM-DDTHH:MM:SS[.mmm], or a blank in place of the T\n"
      "  number      a point before the decimals, no thousands separators\n"
      "In a filter, dates and times go in single quotes.");
  app.set_version_flag("--version", std::string("torvik ") + kEngineVersion,
                       "show the engine version and exit");
  CommandLine line;
  CommandAction action;
  DefineCommands(app, line, action);
  try {
    // Parsing comes before the engine starts, so help, version and usage errors open no table. The
    // two CallFor types derive from ParseError and need their handlers ahead of its own.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    streams.out << app.help();
    return kExitSuccess;
  } catch (const CLI::CallForVersion&) {
    streams.out << "torvik " << kEngineVersion << "\n";
    return kExitSuccess;
  } catch (const CLI::ParseError& error) {
    // --help of a command is raised as CallForHelp with that command's text.
    if (error.get_exit_code() == 0) {
      // Exit code 0 means a request was met rather than refused. The text is gathered first and
      // goes to the command's output stream, where RunTorvik's flush can notice a failed write.
      std::ostringstream help;
      app.exit(error, help, streams.err);
      streams.out << help.str();
      return kExitSuccess;
    }
    streams.err << "torvik: " << error.what() << "\n"
                << "Run with --help for more information.\n";
    // The tool's own status replaces CLI11's exit code, which differs from one kind of parse error
    // to another.
    return kExitUsage;
  }
  if (!action) {
    streams.err << app.help();
    return kExitUsage;
  }
  try {
    // Lives until the action has returned. When something is thrown it is closed before a handler
    // below runs, so the handlers may use the exception and the streams but not the engine.
    EngineScope engine;
    // Whatever the command, it meets the table as the last change that
    // ended left it.
    if (const std::optional<std::string> table = NamedTable(app)) {
      // Comes before the action opens the table. If it throws, the handlers below report that and
      // the command itself does not run.
      RollBackInterruptedChange(*table, streams.err);
    }
    return action(streams);
  } catch (const UsageError& error) {
    // Usage mistakes the parser cannot see, such as a --set without "=", are raised by the
    // commands and get the same status as parse errors.
    return Report(streams, error.what(), kExitUsage);
  } catch (const ToolError& error) {
    return Report(streams, error.what(), kExitFailure);
  } catch (const SchemaError& error) {
    return Report(streams, error.what(), kExitFailure);
  } catch (const CsvSyntaxError& error) {
    return Report(streams, error.what(), kExitFailure);
  } catch (const FilterError& error) {
    return Report(streams, std::string("filter: ") + error.what(), kExitFailure);
  } catch (const platform::Exception& error) {
    // The engine's errors read "Torvik Engine Error # ..."; conversion errors
    // name the text.
    return Report(streams, error.what(), kExitFailure);
  } catch (const std::exception& error) {
    return Report(streams, error.what(), kExitFailure);
  }
}

}  // namespace

int RunTorvik(int argc, const char* const* argv, CommandStreams& streams) {
  // Both conditions of the next check matter. A failed command with a good stream still has output
  // to flush, and a failed stream with another status has not been reported yet.
  const int status = RunCommandLine(argc, argv, streams);
  // A command that stopped on a failed write has said so already.
  if (status == kExitFailure && streams.out.fail()) return status;
  // What is still buffered goes out now, while a failure can be reported.
  try {
    // Applies to help and version texts too. If the buffered text cannot be written, the failure
    // status replaces the command's own, even success or verify's "problems found".
    FlushOutput(streams.out);
  } catch (const OutputError& error) {
    return Report(streams, error.what(), kExitFailure);
  }
  return status;
}

}  // namespace tools
