// torvik_bench: the same subscriber table and the same workloads on Torvik
// and on its peers, in one run on one machine.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench/lmdb_side.h"
#include "bench/report.h"
#include "bench/sqlite_side.h"
#include "bench/table_side.h"
#include "bench/torvik_side.h"

namespace {

namespace fs = std::filesystem;

// The engines a run compares unless told otherwise; then those it may be
// asked for besides.
constexpr const char* kEngines[] = {"torvik", "sqlite", "lmdb"};
constexpr const char* kExtraEngines[] = {"torvik-exclusive", "torvik-table"};

// The list serves twice: main checks the names given to --engines against it, and the destructor
// of WorkingDirectory takes from it the subdirectories to delete. A new engine name therefore
// belongs here as well as in MakeSides, or its tables would outlive the run.
std::vector<std::string> KnownEngines() {
  std::vector<std::string> known(std::begin(kEngines), std::end(kEngines));
  known.insert(known.end(), std::begin(kExtraEngines), std::end(kExtraEngines));
  known.insert(known.end(), std::begin(tools::kNameCompressionSides),
               std::end(tools::kNameCompressionSides));
  return known;
}

// The engines' tables live below it; unless kept, they go with it, also when
// the run fails. A directory the run made itself goes as well.
class WorkingDirectory {
 public:
  WorkingDirectory(fs::path given, bool keep) : path_(std::move(given)), keep_(keep) {
    // A directory given by the user is taken as it is, and made_here_ stays false, so the
    // destructor never removes the directory itself.
    if (!path_.empty()) return;
    std::string pattern = (fs::temp_directory_path() / "torvik_bench.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, which is why the pattern is a mutable string and is
    // copied to path_ only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path_ = pattern;
    made_here_ = true;
  }
  ~WorkingDirectory() {
    if (keep_) return;
    // The overloads that take an error code do not throw on a file system error, which matters
    // because the destructor also runs while an exception unwinds main.
    std::error_code ignored;
    for (const std::string& engine : KnownEngines()) fs::remove_all(path_ / engine, ignored);
    // Not recursive: a directory that still holds anything besides the engines' tables stays where
    // it is.
    if (made_here_) fs::remove(path_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool keep_;
  bool made_here_ = false;
};

// In the order given, which is the order of the report's columns.
std::vector<std::unique_ptr<tools::EngineSide>> MakeSides(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<tools::EngineSide>> sides;
  // A name that matches no branch adds no side, so the names have to be checked before; a name
  // given twice adds two sides.
  for (const std::string& name : names) {
    if (name == "torvik") sides.push_back(tools::MakeTorvikSide());
    if (name == "torvik-exclusive") {
      sides.push_back(tools::MakeTorvikSide(tools::TorvikReaders::Exclusive));
    }
    if (name == "torvik-table") sides.push_back(tools::MakeTableSide());
    for (int mode = 0; mode < 3; ++mode) {
      if (name == tools::kNameCompressionSides[mode]) {
        // The position in kNameCompressionSides picks the compression: index 0 becomes enumerator
        // value 1 and index 2 becomes value 3. The names must stay in the order of the
        // enumerators.
        sides.push_back(tools::MakeTorvikSide(tools::TorvikReaders::Shared,
                                              static_cast<torvik::TPageCompression>(mode + 1)));
      }
    }
    if (name == "sqlite") sides.push_back(tools::MakeSqliteSide());
    if (name == "lmdb") sides.push_back(tools::MakeLmdbSide());
  }
  return sides;
}

}  // namespace

int main(int argc, char** argv) {
  tools::BenchSettings settings;
  bool json = false;
  bool keep = false;
  std::vector<std::string> engines(std::begin(kEngines), std::end(kEngines));
  CLI::App app("Torvik against SQLite and LMDB on the directory's subscriber table");
  app.add_option("--rows", settings.rows, "Rows of the table")->check(CLI::Range(1, 4'000'000));
  app.add_option("--seed", settings.seed, "Seed of the rows and the queries");
  app.add_option("--repeat", settings.repeat, "Runs of each workload (median reported)")
      ->check(CLI::PositiveNumber);
  app.add_option("--searches", settings.searches, "Searches per run of the search workloads")
      ->check(CLI::PositiveNumber);
  app.add_option("--inserts", settings.inserts, "Inserts per run of shared-insert")
      ->check(CLI::PositiveNumber);
  app.add_option("--opens", settings.opens, "Opens per run of open")->check(CLI::PositiveNumber);
  app.add_option("--waited-writes", settings.waited_writes,
                 "Writes of writer-wait for each way the other process reads")
      ->check(CLI::PositiveNumber);
  app.add_option("--dir", settings.directory, "Working directory (default: a new temporary one)");
  app.add_option("--engines", engines,
                 "Engines to run, Torvik first when present; torvik-exclusive reads without locks, "
                 "to show what they cost; torvik-table runs the keystrokes through the table "
                 "layer; torvik-name-prefix, -trailing and -both compress the name index's "
                 "leaves")
      ->delimiter(',')
      ->check(CLI::IsMember(KnownEngines()));
  app.add_option("--workloads", settings.workloads,
                 "Workloads to run (bulk-load always runs; profiling)")
      ->delimiter(',');
  app.add_flag("--json", json, "Print the figures as JSON");
  app.add_flag("--keep", keep, "Keep the tables");
  // On a bad option or --help the macro prints the message and returns from main, before any
  // directory has been made.
  CLI11_PARSE(app, argc, argv);

  try {
    // Made first, so that it goes after the sides have closed their tables.
    const WorkingDirectory directory(settings.directory, keep);
    // Without --dir the setting was empty; from here on the benchmark and DescribeMachine both see
    // the directory really in use.
    settings.directory = directory.path();
    const std::vector<std::unique_ptr<tools::EngineSide>> owned = MakeSides(engines);
    // Borrowed pointers: owned keeps the sides alive until the end of the block.
    std::vector<tools::EngineSide*> sides;
    for (const auto& side : owned) sides.push_back(side.get());
    const tools::BenchResults results = tools::RunBenchmark(settings, sides);
    const tools::MachineInfo machine = tools::DescribeMachine(settings.directory);
    if (json) {
      std::cout << tools::ToJson(results, machine).dump(2) << '\n';
    } else {
      tools::PrintTable(results, machine, std::cout);
    }
    // Three exit codes: 0 for sound results, 2 for a run that finished and printed its report but
    // is not sound, and EXIT_FAILURE when an exception ended it.
    return results.Sound() ? EXIT_SUCCESS : 2;
  } catch (const std::exception& error) {
    std::cerr << "torvik_bench: " << error.what() << '\n';
    return EXIT_FAILURE;
  }
}
