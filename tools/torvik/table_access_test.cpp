// Changes of a table under its rollback journal, through the commands.
#include "tools/torvik/table_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/engine_testing.h"
#include "engine/data/data_file.h"
#include "engine/data/table_journal.h"
#include "tools/torvik/command_testing.h"
#include "tools/torvik/command_tree.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// The tests here build their tables from this schema. The memo field gives the table a BLOB file
// beside its data and index files, so a change has three files to keep or put back, and the
// primary index on Id is what the refused update collides with.
constexpr std::string_view kSchema = R"({
  "blobBlockSize": 128,
  "fields": [
    {"name": "Id", "type": "integer"},
    {"name": "Name", "type": "string", "size": 20},
    {"name": "Notes", "type": "memo"}
  ],
  "indexes": [{"primary": true, "fields": ["Id"]}, {"name": "ByName", "fields": ["Name"]}]
})";

// Both ends are included. Names repeat every 17 rows, so ByName holds duplicate keys, and notes
// run from 0 to 299 characters, on both sides of the 128-byte BLOB block. Row 300 gets "name 11"
// and an empty note.
std::string Rows(int from, int to) {
  std::string csv = "Id,Name,Notes\r\n";
  for (int i = from; i <= to; ++i) {
    csv += std::to_string(i) + ",name " + std::to_string(i % 17) + "," +
           std::string(static_cast<size_t>(i % 300), 'n') + "\r\n";
  }
  return csv;
}

using command_testing::RunResult;

class TableAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so dir_ is taken from the pattern only
    // after the call.
    std::string pattern = (fs::temp_directory_path() / "torvik-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  RunResult Run(std::vector<std::string> args, std::string_view input = {}) const {
    return command_testing::RunCommand(std::move(args), input);
  }

  // The import meets an empty table, so it takes the exclusive path of ChangeTable. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void MakeTable(const std::string& table, int rows) const {
    std::ofstream(Path("schema.json")) << kSchema;
    ASSERT_EQ(Run({"create", table, "--schema", Path("schema.json")}).status, 0);
    ASSERT_EQ(Run({"import", table, "-"}, Rows(1, rows)).status, 0);
  }

  fs::path dir_;
};

struct stat StatOf(const fs::path& path) {
  // A failed stat is recorded and leaves the zeroed struct to be returned. ASSERT cannot be used
  // here, because it needs a function that returns nothing.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(TableAccessTest, ChangesKeepTheFilesTheirLinksOwnerAndMode) {
  fs::create_directory(dir_ / "real");
  const std::string real = Path("real/t");
  MakeTable(real, 300);
  // The table seen through a symbolic link (data and BLOB files) and a hard
  // link (index file), as a folder of links into another would hold it.
  fs::create_symlink(dir_ / "real/t.DAT", dir_ / "t.DAT");
  fs::create_symlink(dir_ / "real/t.BLB", dir_ / "t.BLB");
  fs::create_hard_link(dir_ / "real/t.IDX", dir_ / "t.IDX");
  for (const char* file : {"real/t.DAT", "real/t.IDX", "real/t.BLB"}) {
    ASSERT_EQ(chmod(Path(file).c_str(), 0640), 0);
  }
  // Taken after the chmod and before any change. The index file's inode shows whether it was
  // replaced, and its owner and group serve for all three files, which the same process made.
  const struct stat before = StatOf(dir_ / "real/t.IDX");

  const auto expect_same_files = [&] {
    EXPECT_TRUE(fs::is_symlink(dir_ / "t.DAT"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "t.BLB"));
    EXPECT_TRUE(fs::equivalent(dir_ / "t.IDX", dir_ / "real/t.IDX"));
    for (const char* file : {"real/t.DAT", "real/t.IDX", "real/t.BLB"}) {
      const struct stat now = StatOf(dir_ / file);
      EXPECT_EQ(now.st_mode & 07777, 0640u) << file;
      EXPECT_EQ(now.st_uid, before.st_uid) << file;
      EXPECT_EQ(now.st_gid, before.st_gid) << file;
    }
    // The same inode with two links means that the index file was written in place; a new file
    // renamed over it would leave the hard link on the old one.
    EXPECT_EQ(StatOf(dir_ / "real/t.IDX").st_ino, before.st_ino);
    EXPECT_EQ(StatOf(dir_ / "real/t.IDX").st_nlink, 2u);
    EXPECT_FALSE(fs::exists(torvik::TableJournalName(Path("t"))));
  };

  const std::string start = Run({"export", real}).out;
  // A failed import: a cell that is no integer, after many good rows.
  const RunResult failed = Run({"import", Path("t"), "-"}, Rows(301, 900) + "x,bad,\r\n");
  EXPECT_EQ(failed.status, 3) << failed.err;
  expect_same_files();
  EXPECT_EQ(Run({"export", real}).out, start);

  // A refused update: a key that is taken, found half-way.
  const RunResult refused = Run({"update", Path("t"), "--filter", "Id > 150", "--set", "Id=1"});
  EXPECT_EQ(refused.status, 3);
  expect_same_files();
  EXPECT_EQ(Run({"export", real}).out, start);

  // Each command works on what the one before left: 600 rows after the import, Ids 101 to 600
  // renamed, Ids 1 to 49 gone. The unique index still fits the many rows named "changed", because
  // Id is part of its key.
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"import", Path("t"), "-"},
        {"update", Path("t"), "--filter", "Id > 100", "--set", "Name=changed"},
        {"delete", Path("t"), "--filter", "Id < 50"},
        {"index", "add", Path("t"), "--name", "ByNameId", "--fields", "Name;Id", "--unique"},
        {"index", "rebuild", Path("t")},
        {"repair", Path("t")}}) {
    const RunResult done = Run(change, Rows(301, 600));
    EXPECT_EQ(done.status, 0) << change[0] << ": " << done.err;
    expect_same_files();
  }
  EXPECT_EQ(Run({"verify", real}).status, 0);
  EXPECT_NE(Run({"export", real}).out, start);
  // The changes reached the real files.
  const RunResult info = Run({"export", real, "--filter", "Id = 300", "--fields", "Name"});
  EXPECT_EQ(info.out, "Name\r\nchanged\r\n");
}

TEST_F(TableAccessTest, ACommandFindingAJournalRollsBackAndSaysSo) {
  const std::string table = Path("t");
  MakeTable(table, 200);
  const std::string before = Run({"export", table}).out;
  // A change that dies before it commits, its cursor's writes made.
  ASSERT_TRUE(torvik::RanInDyingChild([&table] {
    const EngineScope engine;
    new torvik::TTableJournal(table);  // never ended
    torvik::TDataFile file;
    file.SetFileName(table);
    file.SetExclusive(true);
    file.Open();
    std::vector<uint8_t> record(file.RecordSize());
    // Going back to the first record each time deletes from the front, 150 of the 200 records. The
    // Close() after the loop puts the deletions into the files, so the journal has something to
    // undo.
    for (int i = 0; i < 150; ++i) {
      file.First();
      file.ReadNext(record);
      file.DeleteRecord(true);
    }
    file.Close();
  }));
  ASSERT_TRUE(fs::exists(torvik::TableJournalName(table)));

  // A table whose files cannot be written is not read half changed.
  ASSERT_EQ(chmod(Path("t.DAT").c_str(), 0444), 0);
  // The roll back comes before the reading and needs to write the data file, so the export fails
  // and names the journal.
  const RunResult refused = Run({"export", table});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("t.JNL"), std::string::npos) << refused.err;
  ASSERT_EQ(chmod(Path("t.DAT").c_str(), 0644), 0);

  // This succeeds only if the refused attempt left the journal in place, since the old rows come
  // back from it.
  const RunResult exported = Run({"export", table});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, before);
  EXPECT_NE(exported.err.find("rolled back from " + torvik::TableJournalName(table)),
            std::string::npos)
      << exported.err;
  EXPECT_FALSE(fs::exists(torvik::TableJournalName(table)));
  EXPECT_EQ(Run({"verify", table}).status, 0);
}

}  // namespace
}  // namespace tools
