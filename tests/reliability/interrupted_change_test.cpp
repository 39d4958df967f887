// The tool's changes interrupted as they are in use: import, update,
// delete, index add, repair and create --force killed with SIGKILL at
// random moments, and stopped with SIGINT and SIGTERM. Whatever the moment,
// the next use of the table must find exactly the table before the command
// or the table after it, and a table that verifies. Beside the changes that
// share the table (import, update, delete) a reader verifies it again and
// again: it must find the table sound every time.
//
// Each round starts from the same table (copied in), so the two tables a
// round may end with are known: the one before, byte for byte, and the one
// the command gives when it runs to its end (the same export and info).
// Rounds: TORVIK_KILL_ROUNDS in all (default 100), seed TORVIK_KILL_SEED.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSchema = R"({
  "blobBlockSize": 128,
  "fields": [
    {"name": "Id", "type": "integer"},
    {"name": "Name", "type": "string", "size": 24},
    {"name": "Group", "type": "integer"},
    {"name": "Notes", "type": "memo"}
  ],
  "indexes": [
    {"primary": true, "fields": ["Id"]},
    {"name": "ByName", "fields": ["Name"]},
    {"name": "ByGroup", "fields": ["Group"]}
  ]
})";

std::string Rows(int from, int to) {
  std::string csv = "Id,Name,Group,Notes\r\n";
  for (int i = from; i <= to; ++i) {
    csv += std::to_string(i) + ",name " + std::to_string((i * 7919) % 1000) + "," +
           std::to_string(i % 13) + "," + std::string(static_cast<size_t>((i * 31) % 400), 'a') +
           "\r\n";
  }
  return csv;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

struct Outcome {
  int status = 0;  // exit status, or 128 + signal when killed by one
  std::string out;
  std::string err;
};

class InterruptedChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvik-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "schema.json") << kSchema;
    std::ofstream(dir_ / "base.csv") << Rows(1, 800);
    std::ofstream(dir_ / "more.csv") << Rows(801, 2000);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Table(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the tool with the arguments; its output goes to the files.
  pid_t Start(const std::vector<std::string>& args, const std::string& out_file = "out.txt",
              const std::string& err_file = "err.txt") const {
    const std::string out = (dir_ / out_file).string();
    const std::string err = (dir_ / err_file).string();
    const pid_t child = fork();
    if (child == 0) {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
      std::vector<const char*> argv{TORVIK_TOOL};
      for (const std::string& arg : args) argv.push_back(arg.c_str());
      argv.push_back(nullptr);
      execv(TORVIK_TOOL, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    return child;
  }
  Outcome Wait(pid_t child) const {
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = FileText(dir_ / "out.txt");
    outcome.err = FileText(dir_ / "err.txt");
    return outcome;
  }
  Outcome Run(const std::vector<std::string>& args) const { return Wait(Start(args)); }

  // What a user sees of the table: its records and its indexes.
  std::string State(const std::string& table) const {
    const Outcome exported = Run({"export", table});
    const Outcome info = Run({"info", table});
    return std::to_string(exported.status) + exported.out + std::to_string(info.status) + info.out;
  }

  std::map<std::string, std::string> Files(const std::string& table) const {
    std::map<std::string, std::string> files;
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
      const fs::path path = table + extension;
      if (fs::exists(path)) files[extension] = FileText(path);
    }
    return files;
  }

  void PutFiles(const std::string& table, const std::map<std::string, std::string>& files) const {
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) fs::remove(table + extension);
    for (const auto& [extension, bytes] : files) std::ofstream(table + extension) << bytes;
  }

  fs::path dir_;
};

// A reader beside a change: `verify` of the table run again and again, in a
// process of its own, until Stop. Every run must find the table sound: a
// reader never sees half a change, nor a change that died half written
// (the run that meets one rolls it back first).
class VerifyLoop {
 public:
  // start_verify starts one run, its output into reader-out.txt and
  // reader-err.txt in the directory.
  VerifyLoop(const fs::path& dir, const std::function<pid_t()>& start_verify)
      : stop_(dir / "reader.stop"), report_(dir / "reader.txt") {
    fs::remove(stop_);
    fs::remove(report_);
    child_ = fork();
    if (child_ != 0) return;
    int runs = 0;
    std::string failures;
    while (!fs::exists(stop_)) {
      int status = 0;
      waitpid(start_verify(), &status, 0);
      ++runs;
      const std::string out = FileText(dir / "reader-out.txt");
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
          out.find(": sound, ") == std::string::npos) {
        failures += out + FileText(dir / "reader-err.txt");
      }
    }
    std::ofstream(report_) << runs << "\n" << failures;
    _exit(0);
  }
  VerifyLoop(const VerifyLoop&) = delete;
  VerifyLoop& operator=(const VerifyLoop&) = delete;
  ~VerifyLoop() {
    if (child_ > 0) Stop();
  }

  // Ends the loop; the number of runs and what the failing ones said.
  std::pair<int, std::string> Stop() {
    std::ofstream(stop_).put('\n');
    waitpid(child_, nullptr, 0);
    child_ = -1;
    std::ifstream in(report_);
    int runs = 0;
    in >> runs;
    in.ignore();
    return {runs, std::string(std::istreambuf_iterator<char>(in), {})};
  }

 private:
  fs::path stop_;
  fs::path report_;
  pid_t child_ = -1;
};

struct Command {
  const char* name;
  std::vector<std::string> args;  // after the table
  bool damaged_base = false;      // repair starts from a damaged table
  bool shared = false;            // readers share the table with it
};

TEST_F(InterruptedChangeTest, TheNextUseFindsTheTableBeforeOrAfterTheCommand) {
  const std::string base = Table("base");
  ASSERT_EQ(Run({"create", base, "--schema", (dir_ / "schema.json").string()}).status, 0);
  ASSERT_EQ(Run({"import", base, (dir_ / "base.csv").string()}).status, 0);
  const std::map<std::string, std::string> sound = Files(base);
  // The damaged table for repair: the index file cut to its header and a
  // page of the record slots zeroed.
  std::map<std::string, std::string> damaged = sound;
  damaged[".IDX"].resize(4096);
  std::fill_n(damaged[".DAT"].begin() + 8192, 4096, '\0');

  const std::vector<Command> commands = {
      {"import", {(dir_ / "more.csv").string()}, false, true},
      {"update",
       {"--filter", "Group < 7", "--set", "Name=changed", "--set", "Group=40"},
       false,
       true},
      {"delete", {"--filter", "Group > 3"}, false, true},
      {"index add", {"--name", "ByNameId", "--fields", "Name;Id", "--unique"}},
      {"repair", {}, true},
      {"create", {"--schema", (dir_ / "schema.json").string(), "--force"}},
  };
  const std::string work = Table("work");
  struct Expected {
    std::map<std::string, std::string> before;
    std::string after;
    Clock::duration length;
  };
  std::vector<Expected> expected;
  for (const Command& command : commands) {
    std::vector<std::string> args;
    if (std::string(command.name) == "index add") {
      args = {"index", "add", work};
    } else {
      args = {command.name, work};
    }
    args.insert(args.end(), command.args.begin(), command.args.end());
    Expected e;
    e.before = command.damaged_base ? damaged : sound;
    PutFiles(work, e.before);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(Run(args).status, 0) << command.name;
    e.length = Clock::now() - start;
    e.after = State(work);
    ASSERT_EQ(Run({"verify", work}).status, 0) << command.name;
    expected.push_back(std::move(e));
  }

  const int rounds = EnvironmentNumber("TORVIK_KILL_ROUNDS", 100);
  std::mt19937 random(static_cast<uint32_t>(EnvironmentNumber("TORVIK_KILL_SEED", 19)));
  std::map<std::string, std::map<std::string, int>> tally;
  std::map<std::string, int> reader_runs;
  for (int round = 0; round < rounds; ++round) {
    const size_t which = static_cast<size_t>(round) % commands.size();
    const Command& command = commands[which];
    const Expected& e = expected[which];
    // Mostly SIGKILL; every fourth round of a command SIGINT or SIGTERM.
    const int kind = round / static_cast<int>(commands.size()) % 8;
    const int signal_number = kind == 3 ? SIGINT : kind == 7 ? SIGTERM : SIGKILL;
    SCOPED_TRACE(std::string(command.name) + ", round " + std::to_string(round) + ", signal " +
                 std::to_string(signal_number));
    PutFiles(work, e.before);
    std::vector<std::string> args;
    if (std::string(command.name) == "index add") {
      args = {"index", "add", work};
    } else {
      args = {command.name, work};
    }
    args.insert(args.end(), command.args.begin(), command.args.end());
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(e.length) *
                       std::uniform_real_distribution<double>(0.05, 1.1)(random);
    std::optional<VerifyLoop> reader;
    if (command.shared) {
      reader.emplace(dir_, [&] {
        return Start({"verify", work}, "reader-out.txt", "reader-err.txt");
      });
    }
    const pid_t child = Start(args);
    std::this_thread::sleep_for(delay);
    kill(child, signal_number);
    const Outcome stopped = Wait(child);
    if (reader) {
      const auto [runs, failures] = reader->Stop();
      EXPECT_EQ(failures, "") << "a reader beside the change saw a table that is not sound";
      reader_runs[command.name] += runs;
    }

    const bool untouched = Files(work) == e.before;
    std::string result;
    if (untouched) {
      result = "as before";
    } else {
      // The next use: the tool rolls back a change that did not end.
      const std::string state = State(work);
      if (Files(work) == e.before) {
        result = "rolled back";
      } else {
        ASSERT_EQ(state, e.after) << "neither the table before nor the one after";
        ASSERT_EQ(Run({"verify", work}).status, 0);
        result = "done";
      }
    }
    EXPECT_FALSE(fs::exists(work + ".JNL"));
    if (signal_number != SIGKILL) {
      // The tool stops itself: 130 or 143, the change undone before it
      // exits; 0 when it had ended. A signal that comes before the tool
      // watches for it (while it starts) or after the change ended ends it
      // where it stands.
      const int status = stopped.status;
      if (stopped.err.find("was rolled back") != std::string::npos) {
        EXPECT_EQ(status, 128 + signal_number);
        EXPECT_EQ(result, "as before") << "the tool said it rolled back, but did not";
      } else if (stopped.err.find("had ended already") != std::string::npos) {
        EXPECT_EQ(status, 128 + signal_number);
        EXPECT_EQ(result, "done");
      } else if (status == 0) {
        EXPECT_EQ(result, "done");
      } else {
        // Ended by the signal itself: while it started (nothing written),
        // or after the change had ended.
        EXPECT_EQ(status, 128 + signal_number) << stopped.err;
      }
      if (result == "as before" && stopped.err.find("was rolled back") != std::string::npos) {
        result = "stopped, rolled back by itself";
      }
    }
    ++tally[command.name][(signal_number == SIGKILL  ? "kill: "
                           : signal_number == SIGINT ? "SIGINT: "
                                                     : "SIGTERM: ") +
                          result];
  }
  for (const auto& [command, results] : tally) {
    std::string line = command;
    for (const auto& [result, count] : results) line += ", " + result + " " + std::to_string(count);
    if (reader_runs.count(command) != 0) {
      line += ", reader verified " + std::to_string(reader_runs[command]) + " times";
    }
    std::cout << line << "\n";
  }
}

}  // namespace
