// Commands beside other programs that hold the same table: changes wait for
// it (--wait), readers share it and say when a change holds it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST_F(TableWaitTest, AnImportBesideAnExportWaitsForItsBracketAndSucceeds) {
  // An export that stops half-way inside one of its read batches (the pipe
  // is full), holding its read lock until its output is read.
  OtherProgram exporter([&](int) {
    CommandStreams streams{std::cin, std::cout, std::cerr, false};
    const char* argv[] = {"torvik", "export", table_.c_str()};
    return RunTorvik(3, argv, streams);
  });
  std::string exported = exporter.FirstOutput();
  ASSERT_FALSE(exported.empty());

  // A change that needs the table to itself is refused at once, and the
  // table is not made anew under the export.
  const RunResult not_replaced = Torvik(
      {"create", table_, "--schema", (dir_ / "schema.json").string(), "--force", "--wait", "0"});
  EXPECT_EQ(not_replaced.status, 3);
  EXPECT_NE(not_replaced.err.find(kInUse), std::string::npos) << not_replaced.err;
  EXPECT_FALSE(fs::exists(torvik::TableJournalName(table_)));

  // Other readers share the table with the export, and do not wait.
  const auto started = std::chrono::steady_clock::now();
  const RunResult verified = Torvik({"verify", table_});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(400));

  // The import runs beside the export and writes its records back once the
  // export's batch lets it.
  const auto released_at = std::chrono::steady_clock::now() + milliseconds(300);
  std::thread reader([&] {
    std::this_thread::sleep_until(released_at);
    exported += exporter.RestOfOutput();
  });
  const RunResult imported = Torvik({"import", table_, "--wait", "10", "-"}, Rows(5001, 5100));
  EXPECT_GE(std::chrono::steady_clock::now(), released_at);
  reader.join();
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 100 records\n");
  EXPECT_EQ(exporter.Finish(), 0);

  // The export saw the table before the import, or with all of it (its
  // later batches may come after the commit); the table holds both.
  const std::string after = Rows(1, kRows) + Rows(5001, 5100).substr(9);
  EXPECT_TRUE(exported == Rows(1, kRows) || exported == after) << exported.size();
  EXPECT_EQ(Torvik({"export", table_}).out, after);
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
}

// A change of another program in shared mode: the table open shared, the
// table write lock taken and the journal made, a record deleted in the
// transaction; it commits when it is let go.
OtherProgram SharedChange(const std::string& table) {
  return OtherProgram([table](int go) {
    const EngineScope engine;
    torvik::TDataFile file;
    file.SetFileName(table);
    file.Open();
    file.StartTransaction();
    file.LockTableWrite();
    torvik::TTableJournal journal(table);
    file.First();
    std::vector<uint8_t> record(file.RecordSize());
    file.ReadNext(record);
    file.DeleteRecord(true);
    std::cout << "holding" << std::endl;
    ReadToEnd(go);
    file.CommitTransaction(journal);
    file.Close();
    return 0;
  });
}

TEST_F(TableWaitTest, WhileASharedChangeHoldsTheTableReadersReadAndWritersWait) {
  OtherProgram change = SharedChange(table_);
  ASSERT_EQ(change.FirstOutput(), "holding\n");

  // Readers read the table as it was, and are told that a change is under
  // way; verify finds no problem in it.
  const RunResult exported = Torvik({"export", table_});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, Rows(1, kRows));
  const RunResult verified = Torvik({"verify", table_});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, DataFileName(table_) + ": sound, 4000 records\n");
  EXPECT_NE(verified.err.find(kInUse), std::string::npos) << verified.err;
  EXPECT_EQ(Torvik({"seek", table_, "--index", "ByName", "row 5 "}).status, 0);

  // Writers wait for its table write lock: without a wait they fail at once.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"update", table_, "--wait", "0", "--filter", "Id = 5", "--set", "Name=x"},
           {"delete", table_, "--wait", "0", "--filter", "Id = 5"},
           {"import", table_, "--wait", "0", "-"},
           {"index", "rebuild", table_, "--wait", "0"},
       }) {
    const RunResult result = Torvik(args, Rows(9001, 9001));
    EXPECT_EQ(result.status, 3) << args[0];
    EXPECT_NE(result.err.find(kInUse), std::string::npos) << args[0] << ": " << result.err;
    EXPECT_EQ(result.out, "") << args[0];
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Torvik({"delete", table_, "--wait", "1", "--filter", "Id = 5"}).status, 3);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(900));

  // A longer wait meets the change committed and makes its own.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(300));
    change.Release();
  });
  const RunResult deleted = Torvik({"delete", table_, "--filter", "Id <= 10"});
  release.join();
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  // Record 1 went with the other program's change.
  EXPECT_EQ(deleted.out, "9 records deleted\n");
  EXPECT_EQ(change.Finish(), 0);
  EXPECT_EQ(Torvik({"export", table_}).out, "Id,Name\r\n" + Rows(11, kRows).substr(9));
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
  EXPECT_FALSE(fs::exists(torvik::TableJournalName(table_)));
}

// A pipe that holds child processes back until it is opened: each reads
// until the test closes its end.
class Gate {
 public:
  Gate() { EXPECT_EQ(pipe(ends_), 0); }
  ~Gate() { Open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  // In a child: waits until the gate opens.
  void Wait() {
    close(ends_[1]);
    ReadToEnd(ends_[0]);
  }
  void Open() {
    for (int& end : ends_) {
      if (end >= 0) close(end);
      end = -1;
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

// Runs the command in a child process of its own once the gate opens, and
// gives its exit status; its output is dropped.
class CommandProcess {
 public:
  CommandProcess(std::vector<std::string> args, Gate& gate) {
    child_ = fork();
    if (child_ == 0) {
      gate.Wait();
      _exit(command_testing::RunCommand(std::move(args)).status);
    }
  }
  CommandProcess(const CommandProcess&) = delete;
  CommandProcess& operator=(const CommandProcess&) = delete;
  int Finish() {
    int status = 0;
    EXPECT_EQ(waitpid(child_, &status, 0), child_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t child_ = -1;
};

TEST_F(TableWaitTest, TwoUpdatesOfDisjointRecordsStartedTogetherBothSucceed) {
  Gate gate;
  CommandProcess low({"update", table_, "--filter", "Id <= 2000", "--set", "Name=low"}, gate);
  CommandProcess high({"update", table_, "--filter", "Id > 2000", "--set", "Name=high"}, gate);
  gate.Open();
  EXPECT_EQ(low.Finish(), 0);
  EXPECT_EQ(high.Finish(), 0);
  std::string expected = "Id,Name\r\n";
  for (int i = 1; i <= kRows; ++i) {
    expected += std::to_string(i) + (i <= 2000 ? ",low\r\n" : ",high\r\n");
  }
  EXPECT_EQ(Torvik({"export", table_}).out, expected);
  EXPECT_EQ(Torvik({"verify", table_}).status, 0);
}

// Whether the other end of the pipe was closed (without waiting).
bool Closed(int fd) {
  pollfd poll_fd{fd, POLLIN, 0};
  return poll(&poll_fd, 1, 0) == 1;
}

TEST_F(TableWaitTest, AReaderExportingInALoopSeesEachChangeWholeOrNotAtAll) {
  // A table whose export is one read batch (at most 256 records): a longer
  // walk may meet a change committed between two of its batches.
  const std::string small = (dir_ / "small").string();
  ASSERT_EQ(Torvik({"create", small, "--schema", (dir_ / "schema.json").string()}).status, 0);
  ASSERT_EQ(Torvik({"import", small, "-"}, Rows(1, 200)).status, 0);
  const auto model = [](int first, int last, int changed_from) {
    std::string csv = "Id,Name\r\n";
    for (int i = first; i <= last; ++i) {
      csv += std::to_string(i) + "," +
             (i > changed_from ? "changed" : "row " + std::to_string(i) + " of the model table") +
             "\r\n";
    }
    return csv;
  };
  // The import fills the 30 slots the delete freed first, the slot freed
  // last first; the export runs in slot order.
  std::string refilled = "Id,Name\r\n";
  for (int i = 1030; i >= 1001; --i) refilled += Rows(i, i).substr(9);
  const std::vector<std::string> models = {
      model(1, 200, 200),
      model(1, 200, 50),
      model(31, 200, 50),
      refilled + model(31, 200, 50).substr(9) + Rows(1031, 1050).substr(9),
  };

  // Prints, for each export, the number of the model it equals (X for
  // none), until the test closes the pipe.
  OtherProgram reader([&](int go) {
    bool last = false;
    while (!last) {
      last = Closed(go);
      const RunResult exported = command_testing::RunCommand({"export", small});
      const auto found = std::find(models.begin(), models.end(), exported.out);
      std::cout << (exported.status == 0 && found != models.end()
                        ? static_cast<char>('0' + (found - models.begin()))
                        : 'X')
                << std::flush;
    }
    return 0;
  });
  ASSERT_EQ(reader.FirstOutput(), "0");
  for (const std::vector<std::string>& change : std::vector<std::vector<std::string>>{
           {"update", small, "--filter", "Id > 50", "--set", "Name=changed"},
           {"delete", small, "--filter", "Id <= 30"},
           {"import", small, "-"},
       }) {
    const RunResult result = Torvik(change, Rows(1001, 1050));
    EXPECT_EQ(result.status, 0) << change[0] << ": " << result.err;
    std::this_thread::sleep_for(milliseconds(100));
  }
  reader.Release();
  const std::string seen = reader.RestOfOutput();
  EXPECT_EQ(reader.Finish(), 0);
  // Every export gave one of the models, in the order of the changes.
  EXPECT_EQ(seen.find('X'), std::string::npos) << seen;
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << seen;
  EXPECT_EQ(seen.back(), '3') << seen;
  EXPECT_EQ(Torvik({"export", small}).out, models[3]);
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

// Words separated by single blanks, troff's escaped hyphens as hyphens.
std::string Words(std::string text) {
  for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
    text.erase(at, 1);
  }
  std::istringstream in(text);
  std::string words;
  for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

TEST(SharedChangeNoteTest, TheManualSaysWhatTheHelpSaysOfSharedChanges) {
  std::ifstream in(TORVIK_MANUAL);
  ASSERT_TRUE(in) << TORVIK_MANUAL;
  const std::string manual = Words(std::string(std::istreambuf_iterator<char>(in), {}));
  for (const char* command : {"import", "update", "delete"}) {
    const std::string help = command_testing::RunCommand({command, "--help"}).out;
    const size_t note = help.find("Into a table that holds records");
    ASSERT_NE(note, std::string::npos) << command << " --help:\n" << help;
    EXPECT_NE(manual.find(Words(help.substr(note))), std::string::npos) << Words(help.substr(note));
  }
}

}  // namespace
}  // namespace tools
