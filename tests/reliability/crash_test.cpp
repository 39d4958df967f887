// A writer process killed with SIGKILL at a random moment, round after round,
// on one table; after each kill the table is checked from another process.
//
// Either the table is sound and holds every write that returned before the
// kill (in exclusive mode: every write before the writer's last close), or
// the checker names damage and the repair gives a sound table that still
// holds them. The writes under way when the writer died may be found done or
// not done; a record such a write touched may lose its BLOB value. Rounds:
// TORVIK_CRASH_ROUNDS (default 20) per mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "engine/base/engine.h"
#include "engine/data/table_checker.h"
#include "engine/data/table_repair.h"
#include "tests/reliability/row_table.h"

namespace torvik::reliability {
namespace {

int Rounds() {
  const char* rounds = std::getenv("TORVIK_CRASH_ROUNDS");
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 20;
}

constexpr int32_t kAbsent = -1;

// One write as the writer logged it before starting it.
struct TLoggedWrite {
  char kind = 0;  // A(ppend), M(odify), D(elete)
  int32_t key = 0;
  int32_t version = 0;
};

// The writer's log: every write it began, and how many of them had reached
// the files when it was killed (returned in shared mode; before the last
// close in exclusive mode).
struct TWriterLog {
  std::vector<TLoggedWrite> writes;
  size_t durable = 0;
};

// Lines: "W kind key version" before a write, "R" when it returned, "S"
// when the cursor closed. Each is one write(2), so a kill loses none.
class TLogWriter {
 public:
  explicit TLogWriter(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0600)) {}
  ~TLogWriter() { close(fd_); }
  void Line(const std::string& line) {
    const std::string text = line + "\n";
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(4);
  }

 private:
  int fd_;
};

TWriterLog ReadLog(const std::string& path, bool exclusive) {
  TWriterLog log;
  std::ifstream in(path);
  std::string tag;
  size_t returned = 0;
  while (in >> tag) {
    if (tag == "W") {
      TLoggedWrite write;
      in >> write.kind >> write.key >> write.version;
      log.writes.push_back(write);
    } else if (tag == "R") {
      returned = log.writes.size();
      if (!exclusive) log.durable = returned;
    } else if (tag == "S") {
      log.durable = returned;
    }
  }
  return log;
}

// The writer: random writes until it is killed. In exclusive mode it closes
// the cursor after every few writes, which is when they reach the files.
[[noreturn]] void RunWriter(const std::string& table, bool exclusive, TRows rows, uint32_t seed,
                            const std::string& log_path, int ready_fd) {
  InitEngine();
  TLogWriter log(log_path);
  std::mt19937 random(seed);
  int32_t next_key = rows.empty() ? 1 : rows.rbegin()->first + 1;
  bool ready_told = false;
  try {
    for (;;) {
      TRowWriter writer(table, exclusive);
      if (!ready_told) {
        const char ready = 1;
        if (write(ready_fd, &ready, 1) != 1) _exit(4);
        ready_told = true;
      }
      const int batch = exclusive ? 1 + static_cast<int>(random() % 20) : 1 << 30;
      for (int i = 0; i < batch; ++i) {
        const uint32_t choice = random() % 10;
        if (rows.size() < 5 || choice < 4) {
          const int32_t key = next_key++;
          log.Line("W A " + std::to_string(key) + " 0");
          writer.Append(key, 0);
          rows[key] = 0;
        } else {
          auto it = rows.begin();
          std::advance(it, static_cast<long>(random() % rows.size()));
          const int32_t key = it->first;
          if (choice < 8) {
            const int32_t version = choice < 6 ? NextFullVersion(it->second) : it->second + 1;
            log.Line("W M " + std::to_string(key) + " " + std::to_string(version));
            writer.Modify(key, version);
            it->second = version;
          } else {
            log.Line("W D " + std::to_string(key) + " 0");
            writer.Delete(key);
            rows.erase(it);
          }
        }
        log.Line("R");
      }
      writer.Close();
      log.Line("S");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer failed: %s\n", error.what());
  }
  _exit(3);
}

// The damage seen after the kills, by kind (numbers left out).
std::string DamageKind(const std::string& problem) {
  std::string kind;
  for (const char c : problem) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (kind.empty() || kind.back() != '#') kind += '#';
    } else {
      kind += c;
    }
  }
  return kind;
}

class CrashTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    directory_ = MakePrivateDirectory("torvik-crash");
    table_ = directory_ + "/table";
    InitEngine();
    CreateRowTable(table_);
  }
  void TearDown() override {
    ShutdownEngine();
    std::filesystem::remove_all(directory_);
  }

  bool Exclusive() const { return GetParam(); }

  // Starts the writer and kills it after a random time once it has the
  // table open; false when it died on its own.
  bool KillWriterAtRandom(uint32_t seed) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      RunWriter(table_, Exclusive(), rows_, seed, directory_ + "/log", ready[1]);
    }
    close(ready[1]);
    pollfd wait_ready{ready[0], POLLIN, 0};
    const bool opened = poll(&wait_ready, 1, 30'000) == 1;
    close(ready[0]);
    if (opened) usleep(static_cast<useconds_t>(random_() % (Exclusive() ? 80'000 : 40'000)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return opened && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  // Per key, the states the table may show: exactly the durable one, or for
  // a key a write after the durable ones touched, any state it went through.
  std::map<int32_t, std::set<int32_t>> AllowedStates(const TWriterLog& log) const {
    const auto apply = [](TRows& rows, const TLoggedWrite& write) {
      if (write.kind == 'D') {
        rows.erase(write.key);
      } else {
        rows[write.key] = write.version;
      }
    };
    const auto state_of = [](const TRows& rows, int32_t key) {
      const auto it = rows.find(key);
      return it == rows.end() ? kAbsent : it->second;
    };
    TRows state = rows_;
    for (size_t i = 0; i < log.durable; ++i) apply(state, log.writes[i]);
    std::map<int32_t, std::set<int32_t>> allowed;
    for (const auto& [key, version] : state) allowed[key] = {version};
    for (size_t i = log.durable; i < log.writes.size(); ++i) {
      const int32_t key = log.writes[i].key;
      allowed[key].insert(state_of(state, key));
      apply(state, log.writes[i]);
      allowed[key].insert(state_of(state, key));
    }
    return allowed;
  }

  void CheckRound(int round, const TWriterLog& log) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::string> problems = CheckTable(table_);
    if (!problems.empty()) {
      ++damaged_rounds_;
      for (const std::string& problem : problems) ++damage_[DamageKind(problem)];
      const TRepairOutcome outcome = RepairTable(table_, directory_ + "/backup");
      blob_values_lost_ += outcome.blob_values_lost;
      ASSERT_EQ(CheckTable(table_), std::vector<std::string>{});
    }
    const std::map<int32_t, std::set<int32_t>> allowed = AllowedStates(log);
    const TTableReading reading = ReadRows(table_);
    std::set<int32_t> keys;
    for (const auto& [key, states] : allowed) keys.insert(key);
    for (const auto& [key, version] : reading.rows) keys.insert(key);
    for (const int32_t key : keys) {
      const auto found = reading.rows.find(key);
      const int32_t state = found == reading.rows.end() ? kAbsent : found->second;
      const auto it = allowed.find(key);
      const bool may_be = it != allowed.end() ? it->second.contains(state) : state == kAbsent;
      EXPECT_TRUE(may_be) << "record " << key << " in state " << state;
      // Only a record touched by a write under way may have lost its value.
      if (reading.bad_values.contains(key)) {
        EXPECT_TRUE(it != allowed.end() && it->second.size() > 1) << "record " << key;
      }
    }
    rows_ = reading.rows;
    // A record whose BLOB value was lost is removed, so that the next round
    // starts from records whose values all follow.
    if (!reading.bad_values.empty()) {
      TRowWriter writer(table_, false);
      for (const int32_t key : reading.bad_values) {
        writer.Delete(key);
        rows_.erase(key);
      }
    }
    if (problems.empty()) ++clean_rounds_;
  }

  std::string directory_;
  std::string table_;
  TRows rows_;
  std::mt19937 random_{20261220};
  int clean_rounds_ = 0;
  int damaged_rounds_ = 0;
  uint32_t blob_values_lost_ = 0;
  std::map<std::string, int> damage_;
};

TEST_P(CrashTest, KilledWriterLeavesASoundOrRepairableTable) {
  const int rounds = Rounds();
  size_t writes = 0;
  for (int round = 1; round <= rounds; ++round) {
    ASSERT_TRUE(KillWriterAtRandom(random_())) << "round " << round;
    const TWriterLog log = ReadLog(directory_ + "/log", Exclusive());
    writes += log.writes.size();
    CheckRound(round, log);
    if (HasFatalFailure()) return;
  }
  std::cout << (Exclusive() ? "exclusive" : "shared") << ": " << rounds << " kills, " << writes
            << " writes begun, " << clean_rounds_ << " sound, " << damaged_rounds_ << " repaired, "
            << blob_values_lost_ << " BLOB values lost, " << rows_.size()
            << " records at the end\n";
  for (const auto& [kind, count] : damage_) std::cout << "  " << count << " x " << kind << "\n";
  EXPECT_EQ(clean_rounds_ + damaged_rounds_, rounds);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

}  // namespace
}  // namespace torvik::reliability
