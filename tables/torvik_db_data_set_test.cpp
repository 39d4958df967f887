/*
 * Opens real tables on generated street files to check how the database and session names decide
 * where files are looked for and when the database is held. Each test sets names on the table,
 * opens it or reads its definitions, then looks at the binding, the file name and the error texts.
 */
#include "tables/torvik_db_data_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tables/directory_tables_testing.h"
#include "tables/torvik_database.h"
#include "tables/torvik_table.h"

namespace tables {
namespace {

using testing::DatabaseMessageOf;
using testing::TablesTest;

// Runs the test body in another working directory.
class WorkingDirectory {
 public:
  // The old directory is saved in the initializer, before the change, so the destructor can return
  // to it even when an assertion leaves the test early.
  explicit WorkingDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

class DBDataSetTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    testing::LoadStreets(Directory(), testing::GenerateStreets(5));
    table_.SetName("Streets");
  }

  platform::db::TComponent form_;
  // Declared after form_, its owner, and therefore destroyed before it.
  TTorvikTable table_{&form_};
};

TEST_F(DBDataSetTest, WithoutNamesTheTableOpensInTheCurrentDirectoryThroughDefault) {
  const WorkingDirectory here(Directory());
  table_.SetTableName("street.DAT");
  table_.Open();
  TTorvikDatabase* database = table_.Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->Directory(), "");
  EXPECT_TRUE(database->Session()->IsDefault());
  EXPECT_EQ(table_.Cursor()->FileName(), "street.DAT");
  EXPECT_EQ(table_.RecordCount(), 5);
  table_.Close();
  EXPECT_EQ(table_.Database(), nullptr);
  // The temporary database keeps its connection for the next table.
  EXPECT_EQ(Sessions().DefaultSession()->FindDatabase("", &form_), database);
  EXPECT_TRUE(database->Connected());
}

TEST_F(DBDataSetTest, ADirectoryAsDatabaseNameHoldsTheTableFiles) {
  // The trailing slash is kept: Directory() returns the name unchanged, yet the file name below
  // has a single separator.
  table_.SetDatabaseName(Directory().string() + "/");
  table_.SetTableName("street.DAT");
  table_.FieldDefs().Update();
  // Reading the definitions while closed holds the database only meanwhile.
  EXPECT_FALSE(table_.HoldsDatabase());
  EXPECT_EQ(table_.FieldDefs().Count(), 3);
  table_.Open();
  EXPECT_EQ(table_.Database()->Directory(), Directory().string() + "/");
  EXPECT_EQ(table_.Cursor()->FileName(), (Directory() / "street.DAT").string());
  // The two setters refuse for different reasons: the database name while a database is held, the
  // session name while the data set is active, whose message also carries the component's name.
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetDatabaseName("other"); }),
            "Cannot perform this operation on an open database.");
  EXPECT_EQ(DatabaseMessageOf([&] { table_.SetSessionName("Other"); }),
            "Streets: Cannot perform this operation on an open dataset");

  // A database that disconnects closes its tables.
  table_.Database()->Close();
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(table_.Database(), nullptr);
}

TEST_F(DBDataSetTest, AnUnknownSessionKeepsTheTableClosed) {
  table_.SetDatabaseName(Directory().string());
  table_.SetTableName("street.DAT");
  table_.SetSessionName("Nowhere");
  EXPECT_EQ(DatabaseMessageOf([&] { table_.Open(); }), "Session name Nowhere is not valid.");
  EXPECT_FALSE(table_.Active());
  // The failed binding set no reason bit, so the session name can be changed and the same table
  // opened again.
  EXPECT_FALSE(table_.HoldsDatabase());
  // An empty name means the default session.
  table_.SetSessionName("");
  table_.Open();
  EXPECT_TRUE(table_.Active());
}

}  // namespace
}  // namespace tables
