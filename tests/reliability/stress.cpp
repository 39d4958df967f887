// Several processes writing and reading one shared table at once.
//
//   torvik_stress [--processes N] [--operations M] [--seed S] [--keep]
//
// Each process runs M seeded operations on records of its own key span
// (appends, modifies, BLOB rewrites, deletes) and on everybody's records
// (nearest-key searches, range walks), and logs every write the engine
// reported done. Afterwards the table must be sound for the checker, hold
// exactly the records the logs leave, with the versions last written, in
// every index; a process that met any error other than a retried lock error
// fails the run. Prints the counts and the operations per second; exit
// status 0 when everything held.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "engine/base/engine_error.h"
#include "engine/data/table_checker.h"
#include "tests/reliability/row_table.h"

namespace torvik::reliability {
namespace {

// Keys of process p lie in [p * kKeySpan, (p + 1) * kKeySpan).
constexpr int32_t kKeySpan = 1'000'000;

struct TSettings {
  int processes = 8;
  int operations = 2000;
  uint32_t seed = 1;
  bool keep = false;
};

// What one process did, as it reports it to the parent.
struct TCounts {
  uint64_t appends = 0, modifies = 0, blob_writes = 0, deletes = 0;
  uint64_t searches = 0, walks = 0, walked_records = 0, lock_retries = 0;

  uint64_t Operations() const {
    return appends + modifies + blob_writes + deletes + searches + walks;
  }
  void Add(const TCounts& other) {
    appends += other.appends, modifies += other.modifies, blob_writes += other.blob_writes;
    deletes += other.deletes, searches += other.searches, walks += other.walks;
    walked_records += other.walked_records, lock_retries += other.lock_retries;
  }
};

class TStressProcess {
 public:
  TStressProcess(const std::string& table_name, int process, const TSettings& settings,
                 std::ofstream& log)
      : writer_(table_name, false),
        random_(settings.seed * 7919u + static_cast<uint32_t>(process)),
        first_key_(process * kKeySpan),
        log_(log) {}

  TCounts Run(int operations) {
    for (int step = 0; step < operations; ++step) Step();
    counts_.lock_retries = writer_.LockRetries();
    return counts_;
  }

 private:
  void Step() {
    const uint32_t choice = random_() % 100;
    if (mine_.empty() || choice < 30) {
      const int32_t key = first_key_ + next_key_++;
      writer_.Append(key, 0);
      Logged('A', key, 0);
      ++counts_.appends;
    } else if (choice < 50) {
      const int32_t key = MyKey();
      const int32_t version = NextFullVersion(mine_[key]);
      writer_.Modify(key, version);
      Logged('M', key, version);
      ++counts_.modifies;
    } else if (choice < 60) {
      // Only the BLOB value changes when the version becomes odd.
      const int32_t key = MyKey();
      const int32_t version = mine_[key] % 2 == 0 ? mine_[key] + 1 : NextFullVersion(mine_[key]);
      writer_.Modify(key, version);
      Logged('M', key, version);
      ++counts_.blob_writes;
    } else if (choice < 70) {
      const int32_t key = MyKey();
      writer_.Delete(key);
      Logged('D', key, 0);
      ++counts_.deletes;
    } else if (choice < 85) {
      Search();
    } else {
      Walk();
    }
  }

  int32_t MyKey() {
    auto it = mine_.begin();
    std::advance(it, static_cast<long>(random_() % mine_.size()));
    return it->first;
  }

  void Logged(char kind, int32_t key, int32_t version) {
    log_ << kind << ' ' << key << ' ' << version << '\n';
    if (kind == 'D') {
      mine_.erase(key);
    } else {
      mine_[key] = version;
    }
  }

  // A nearest search in the unique index for a token of its own key span,
  // which only this process writes: it lands on the smallest of its own
  // tokens at or beyond the one searched, and finds it when they are equal.
  void Search() {
    ++counts_.searches;
    const int32_t key = first_key_ + static_cast<int32_t>(random_() % (next_key_ + 1));
    const std::string token = RowValues(key, static_cast<int32_t>(random_() % 8)).token;
    std::string expected;
    for (const auto& [mine, version] : mine_) {
      const std::string candidate = RowValues(mine, version).token;
      if (candidate >= token && (expected.empty() || candidate < expected)) expected = candidate;
    }
    TDataFile& cursor = writer_.Cursor();
    cursor.SelectIndex(kTokenIndex);
    TRowImage image(cursor);
    image.SetToken(token);
    const bool found = cursor.FindKey(false, image.Bytes(), image.Bytes(), 0, true, 0);
    cursor.SelectIndex(kPrimaryIndex);
    if (found != (expected == token) || (found && image.Token() != token)) {
      Fail("the search for " + token + (found ? " found " : " did not find ") + image.Token());
    }
    if (!expected.empty() && image.Token() != expected) {
      Fail("the nearest search for " + token + " stopped at " + image.Token() + ", not at " +
           expected);
    }
  }

  // A range of its own keys gives exactly its own records, in order; a group
  // range gives records of that group only, its own among them.
  void Walk() {
    ++counts_.walks;
    TDataFile& cursor = writer_.Cursor();
    const bool by_group = random_() % 2 == 0;
    TRowImage low(cursor), high(cursor);
    int16_t group = 0;
    if (by_group) {
      group = static_cast<int16_t>(random_() % kGroupCount);
      cursor.SelectIndex(kGroupIndex);
      low.SetGroup(group);
      high.SetGroup(group);
    } else {
      const int32_t from = first_key_ + static_cast<int32_t>(random_() % (next_key_ + 1));
      low.SetKey(from);
      high.SetKey(from + 50);
    }
    cursor.SetRange(false, low.Bytes(), 0, high.Bytes(), 0);
    cursor.First();
    std::set<int32_t> seen;
    TRowImage image(cursor);
    while (cursor.ReadNext(image.Bytes()) == 0) {
      ++counts_.walked_records;
      if (by_group && image.Group() != group) Fail("a group range gave " + image.Token());
      seen.insert(image.Key());
    }
    cursor.CancelRange();
    cursor.SelectIndex(kPrimaryIndex);
    for (const auto& [key, version] : mine_) {
      const bool in_range =
          by_group ? RowValues(key, version).group == group : key >= low.Key() && key <= high.Key();
      if (in_range != seen.contains(key)) {
        Fail("a range walk " + std::string(in_range ? "missed" : "gave") + " record " +
             std::to_string(key));
      }
    }
    if (!by_group) {
      for (const int32_t key : seen) {
        if (!mine_.contains(key))
          Fail("a range walk gave the foreign record " + std::to_string(key));
      }
    }
  }

  [[noreturn]] static void Fail(const std::string& text) { throw std::runtime_error(text); }

  TRowWriter writer_;
  std::mt19937 random_;
  int32_t first_key_;
  int32_t next_key_ = 0;
  TRows mine_;
  TCounts counts_;
  std::ofstream& log_;
};

std::string LogPath(const std::string& directory, int process) {
  return directory + "/log." + std::to_string(process);
}

// The child's body; its exit status tells the parent whether it held.
int RunChild(const std::string& directory, int process, const TSettings& settings) {
  InitEngine();
  std::ofstream log(LogPath(directory, process));
  int status = 0;
  try {
    TStressProcess stress(directory + "/table", process, settings, log);
    const TCounts counts = stress.Run(settings.operations);
    log << "C " << counts.appends << ' ' << counts.modifies << ' ' << counts.blob_writes << ' '
        << counts.deletes << ' ' << counts.searches << ' ' << counts.walks << ' '
        << counts.walked_records << ' ' << counts.lock_retries << '\n';
  } catch (const ETorvikEngineError& error) {
    std::fprintf(stderr, "process %d: engine error %u: %s\n", process, error.Code(), error.what());
    status = 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "process %d: %s\n", process, error.what());
    status = 1;
  }
  log.close();
  ShutdownEngine();
  return status;
}

// Replays the logs; false when one lacks its counts line.
bool ReadLogs(const std::string& directory, int processes, TRows& rows, TCounts& total) {
  for (int p = 0; p < processes; ++p) {
    std::ifstream log(LogPath(directory, p));
    bool complete = false;
    char kind = 0;
    while (log >> kind) {
      if (kind == 'C') {
        TCounts counts;
        log >> counts.appends >> counts.modifies >> counts.blob_writes >> counts.deletes >>
            counts.searches >> counts.walks >> counts.walked_records >> counts.lock_retries;
        total.Add(counts);
        complete = true;
        continue;
      }
      int32_t key = 0, version = 0;
      log >> key >> version;
      if (kind == 'D') {
        rows.erase(key);
      } else {
        rows[key] = version;
      }
    }
    if (!complete) return false;
  }
  return true;
}

int Run(const TSettings& settings) {
  const std::string directory = MakePrivateDirectory("torvik-stress");
  InitEngine();
  CreateRowTable(directory + "/table");
  ShutdownEngine();

  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < settings.processes; ++p) {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) _exit(RunChild(directory, p, settings));
    children.push_back(child);
  }
  bool children_held = true;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    children_held = children_held && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  TRows expected;
  TCounts total;
  const bool logs_complete = ReadLogs(directory, settings.processes, expected, total);
  InitEngine();
  const std::vector<std::string> problems = CheckTable(directory + "/table");
  const TTableReading reading = ReadRows(directory + "/table");
  ShutdownEngine();
  std::vector<std::string> differences = CompareRows(expected, reading.rows);
  differences.insert(differences.end(), reading.problems.begin(), reading.problems.end());

  std::printf("processes %d, operations per process %d, seed %u: %.2f s\n", settings.processes,
              settings.operations, settings.seed, seconds);
  std::printf(
      "appends %llu, modifies %llu, BLOB rewrites %llu, deletes %llu, searches %llu, "
      "range walks %llu (%llu records), lock retries %llu\n",
      static_cast<unsigned long long>(total.appends),
      static_cast<unsigned long long>(total.modifies),
      static_cast<unsigned long long>(total.blob_writes),
      static_cast<unsigned long long>(total.deletes),
      static_cast<unsigned long long>(total.searches), static_cast<unsigned long long>(total.walks),
      static_cast<unsigned long long>(total.walked_records),
      static_cast<unsigned long long>(total.lock_retries));
  std::printf("%.0f operations/s; %zu records at the end\n",
              static_cast<double>(total.Operations()) / seconds, reading.rows.size());
  for (const std::string& problem : problems) std::printf("checker: %s\n", problem.c_str());
  for (size_t i = 0; i < differences.size() && i < 20; ++i) {
    std::printf("contents: %s\n", differences[i].c_str());
  }
  const bool held = children_held && logs_complete && problems.empty() && differences.empty();
  std::printf("%s\n", held ? "PASS" : "FAIL");
  if (settings.keep || !held) {
    std::printf("table kept in %s\n", directory.c_str());
  } else {
    std::filesystem::remove_all(directory);
  }
  return held ? 0 : 1;
}

}  // namespace
}  // namespace torvik::reliability

int main(int argc, char** argv) {
  torvik::reliability::TSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--processes" && has_value) {
      settings.processes = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--operations" && has_value) {
      settings.operations = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--seed" && has_value) {
      settings.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--keep") {
      settings.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: torvik_stress [--processes N] [--operations M] [--seed S] [--keep]\n");
      return 2;
    }
  }
  return torvik::reliability::Run(settings);
}
