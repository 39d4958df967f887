// Commands beside other programs that hold the same table: changes wait for
// it (--wait), readers share it and say when a change holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/data/data_file.h"
#include "engine/data/table_journal.h"
#include "tools/torvik/command_testing.h"
#include "tools/torvik/command_tree.h"
#include "tools/torvik/table_access.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view kSchema = R"({
  "fields": [{"name": "Id", "type": "integer"}, {"name": "Name", "type": "string", "size": 40}],
  "indexes": [{"primary": true, "fields": ["Id"]}, {"name": "ByName", "fields": ["Name"]}]
})";

// The rows as CSV, and as export writes them back.
std::string Rows(int from, int to) {
  std::string csv = "Id,Name\r\n";
  for (int i = from; i <= to; ++i) {
    csv += std::to_string(i) + ",row " + std::to_string(i) + " of the model table\r\n";
  }
  return csv;
}

using command_testing::RunResult;

RunResult Torvik(std::vector<std::string> args, std::string_view input = {}) {
  return command_testing::RunCommand(std::move(args), input);
}

// Reads what the descriptor gives until its end.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// A process of its own that holds the table while the test runs commands
// beside it, and lets it go when told (or when the test ends).
class OtherProgram {
 public:
  // Runs the body in a child process, its standard output the pipe that
  // Output() reads; the body returns the child's exit status.
  template <typename Body>
  explicit OtherProgram(Body body) {
    int out[2];
    int go[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(go), 0);
    child_ = fork();
    if (child_ == 0) {
      close(out[0]);
      close(go[1]);
      dup2(out[1], STDOUT_FILENO);
      close(out[1]);
      const int status = body(go[0]);
      std::cout.flush();
      _exit(status);
    }
    close(out[1]);
    close(go[0]);
    out_ = out[0];
    go_ = go[1];
  }
  ~OtherProgram() { EXPECT_EQ(Finish(), 0); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Waits for the first bytes of the child's output: the sign that it
  // holds the table.
  std::string FirstOutput() {
    char buffer[256];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  std::string RestOfOutput() { return ReadToEnd(out_); }
  // Tells a child waiting for it to go on.
  void Release() {
    if (go_ < 0) return;
    close(go_);
    go_ = -1;
  }
  // Its exit status, once it ended.
  int Finish() {
    Release();
    if (out_ >= 0) {
      ReadToEnd(out_);
      close(out_);
      out_ = -1;
    }
    if (child_ <= 0) return status_;
    int status = 0;
    EXPECT_EQ(waitpid(child_, &status, 0), child_);
    child_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  pid_t child_ = -1;
  int out_ = -1;
  int go_ = -1;
  int status_ = 0;
};

class TableWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvik-wait-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    table_ = (dir_ / "t").string();
    std::ofstream(dir_ / "schema.json") << kSchema;
    ASSERT_EQ(Torvik({"create", table_, "--schema", (dir_ / "schema.json").string()}).status, 0);
    ASSERT_EQ(Torvik({"import", table_, "-"}, Rows(1, kRows)).status, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Enough rows that an export into a pipe nobody reads stops half-way,
  // with the table open.
  static constexpr int kRows = 4000;
  fs::path dir_;
  std::string table_;
};

constexpr std::string_view kInUse = "t.DAT is in use by another program";

TEST_F(TableWaitTest, AChangeWaitsForAnExportAndFailsAtOnceWithoutAWait) {
  // An export that holds the table open until its output is read.
  OtherProgram exporter([&](int) {
    CommandStreams streams{std::cin, std::cout, std::cerr, false};
    const char* argv[] = {"torvik", "export", table_.c_str()};
    return RunTorvik(3, argv, streams);
  });
  std::string exported = exporter.FirstOutput();
  ASSERT_FALSE(exported.empty());

  const RunResult refused = Torvik({"import", table_, "--wait", "0", "-"}, Rows(5001, 5100));
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find(kInUse), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(torvik::TableJournalName(table_)));
  // Nor is the table made anew under it.
  const RunResult not_replaced = Torvik(
      {"create", table_, "--schema", (dir_ / "schema.json").string(), "--force", "--wait", "0"});
  EXPECT_EQ(not_replaced.status, 3);
  EXPECT_NE(not_replaced.err.find(kInUse), std::string::npos) << not_replaced.err;
  EXPECT_FALSE(fs::exists(torvik::TableJournalName(table_)));

  // Another reader shares the table with the export, and does not wait.
  const auto started = std::chrono::steady_clock::now();
  const RunResult info = Torvik({"verify", table_});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(400));

  // The export reads on a while the import waits for it.
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(300));
    exported += exporter.RestOfOutput();
  });
  const RunResult waited = Torvik({"import", table_, "--wait", "10", "-"}, Rows(5001, 5100));
  reader.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.out, "imported 100 records\n");
  EXPECT_EQ(exporter.Finish(), 0);

  // The export saw the table before the import, the table holds both.
  EXPECT_EQ(exported, Rows(1, kRows));
  EXPECT_EQ(Torvik({"export", table_}).out, Rows(1, kRows) + Rows(5001, 5100).substr(9));
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
}

TEST_F(TableWaitTest, WhileAChangeHoldsTheTableReadersSaySoAndChangesWait) {
  // A change of another program: its journal made, the table open
  // exclusively, a record deleted; it rolls back when it is let go.
  OtherProgram change([&](int go) {
    const EngineScope engine;
    torvik::TTableJournal journal(table_);
    torvik::TDataFile file;
    file.SetFileName(table_);
    file.SetExclusive(true);
    file.Open();
    file.First();
    std::vector<uint8_t> record(file.RecordSize());
    file.ReadNext(record);
    file.DeleteRecord(true);
    std::cout << "holding" << std::endl;
    ReadToEnd(go);
    file.Close();
    return 0;
  });
  ASSERT_EQ(change.FirstOutput(), "holding\n");

  struct Case {
    std::vector<std::string> args;
  };
  for (const Case& refused : std::vector<Case>{
           {{"verify", table_}},
           {{"export", table_}},
           {{"info", table_}},
           {{"seek", table_, "--index", "ByName", "row 5"}},
           {{"update", table_, "--wait", "0", "--filter", "Id = 5", "--set", "Name=x"}},
           {{"delete", table_, "--wait", "0", "--filter", "Id = 5"}},
           {{"index", "rebuild", table_, "--wait", "0"}},
           {{"repair", table_, "--wait", "0"}},
           {{"create", table_, "--schema", (dir_ / "schema.json").string(), "--force", "--wait",
             "0"}},
       }) {
    const RunResult result = Torvik(refused.args);
    EXPECT_EQ(result.status, 3) << refused.args[0];
    EXPECT_NE(result.err.find(kInUse), std::string::npos) << refused.args[0] << ": " << result.err;
    // Never a problem found, nor a half-changed table rolled back.
    EXPECT_EQ(result.out, "") << refused.args[0];
    EXPECT_EQ(result.err.find("rolled back"), std::string::npos) << result.err;
  }
  // A short wait runs out.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Torvik({"delete", table_, "--wait", "1", "--filter", "Id = 5"}).status, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(900));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().string().find(".backup-"), std::string::npos) << entry.path();
  }

  // A longer one meets the table let go (rolled back by the ending
  // change's journal) and changes it.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(300));
    change.Release();
  });
  const RunResult deleted = Torvik({"delete", table_, "--filter", "Id <= 10"});
  release.join();
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "10 records deleted\n");
  EXPECT_EQ(change.Finish(), 0);
  EXPECT_EQ(Torvik({"export", table_}).out, "Id,Name\r\n" + Rows(11, kRows).substr(9));
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
}

TEST_F(TableWaitTest, CreateForceWaitsForAReaderThenReplacesTheTable) {
  OtherProgram exporter([&](int) {
    CommandStreams streams{std::cin, std::cout, std::cerr, false};
    const char* argv[] = {"torvik", "export", table_.c_str()};
    return RunTorvik(3, argv, streams);
  });
  std::string exported = exporter.FirstOutput();
  ASSERT_FALSE(exported.empty());
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(300));
    exported += exporter.RestOfOutput();
  });
  const auto started = std::chrono::steady_clock::now();
  const RunResult created =
      Torvik({"create", table_, "--schema", (dir_ / "schema.json").string(), "--force"});
  reader.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(250));
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(exporter.Finish(), 0);
  // The export read the old table whole; the new one is empty.
  EXPECT_EQ(exported, Rows(1, kRows));
  EXPECT_EQ(Torvik({"export", table_}).out, "Id,Name\r\n");
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
}

}  // namespace
}  // namespace tools
