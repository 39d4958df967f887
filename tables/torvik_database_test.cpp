/*
 * Exercises databases through the process-wide default session, with fake data sets standing in
 * for real ones, so no table files are needed. Opening a fake user makes the session find or
 * create a database, and the tests then follow its reference count, its connection and its place
 * in the session's list. They cover temporary databases, named components, shared handles, named
 * sessions and delayed connecting while a form loads. Since the default session outlives each
 * test, what a test changes there has to be undone.
 */
#include "tables/torvik_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/engine.h"
#include "platform/db/db_error.h"
#include "tables/fake_database_user.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"

namespace tables {
namespace {

using platform::db::EDatabaseError;
using platform::db::TComponent;

// Stops the default session on both sides of each test, which frees the temporary databases a test
// leaves connected; otherwise the DatabaseCount() checks would see entries from earlier tests.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { Default().SetActive(false); }
  void TearDown() override { Default().SetActive(false); }

  static TTorvikSession& Default() { return *Sessions().DefaultSession(); }

  static TTorvikDatabase* NewDatabase(TComponent& owner, const char* name) {
    // The database joins a session's list before it has a name, so the duplicate check in
    // SetDatabaseName() already runs against that list.
    auto* database = new TTorvikDatabase(&owner);
    database->SetDatabaseName(name);
    return database;
  }
};

TEST_F(DatabaseTest, EmptyNamesBindTheDefaultSessionToATemporaryDatabase) {
  TComponent form;
  FakeDatabaseUser first(&form);
  first.Open();
  TTorvikDatabase* database = first.Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(Default().Active());
  EXPECT_EQ(torvik::CurrentEngineSession(), Default().EngineSession());
  EXPECT_EQ(database->Session(), &Default());
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  // Copied from the session's KeepConnections() when the temporary database was made.
  EXPECT_TRUE(database->KeepConnection());
  EXPECT_EQ(database->Directory(), "");
  EXPECT_STREQ(database->EngineVersion(), "1.19");
  EXPECT_EQ(database->RefCount(), 1);

  // The same empty name leads to the database already listed, so the count of uses rises to 2 and
  // no second database appears.
  FakeDatabaseUser second(&form);
  second.Open();
  EXPECT_EQ(second.Database(), database);
  EXPECT_EQ(database->RefCount(), 2);
  EXPECT_EQ(database->DataSetCount(), 2);

  // The connection is kept: the database stays when its data sets close.
  first.Close();
  second.Close();
  ASSERT_EQ(Default().DatabaseCount(), 1);
  EXPECT_EQ(Default().Databases(0), database);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->RefCount(), 0);
  EXPECT_EQ(database->DataSetCount(), 0);

  // Stopping the session frees its temporary databases.
  Default().SetActive(false);
  EXPECT_EQ(Default().DatabaseCount(), 0);
}

TEST_F(DatabaseTest, PathLikeNameOfATemporaryDatabaseIsItsDirectory) {
  const struct {
    const char* name;
    const char* directory;
  } cases[] = {
      {"/var/lib/nabor", "/var/lib/nabor"},
      {"data/phones", "data/phones"},
      {"c:\\phones", "c:\\phones"},
      {"PHONES", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The data set goes at the end of each round, but its database stays because connections are
    // kept. That is why four are listed after the loop.
    FakeDatabaseUser data_set(nullptr, c.name);
    data_set.Open();
    ASSERT_TRUE(data_set.Database()->Temporary());
    EXPECT_EQ(data_set.Database()->DatabaseName(), c.name);
    EXPECT_EQ(data_set.Database()->Directory(), c.directory);
  }
  // One temporary database per name.
  EXPECT_EQ(Default().DatabaseCount(), 4);
}

TEST_F(DatabaseTest, TemporaryDatabaseWithoutKeptConnectionGoesWithItsLastUse) {
  // Must come before the first Open(): a temporary database copies this setting once, in its
  // constructor.
  Default().SetKeepConnections(false);
  FakeDatabaseUser first(nullptr, "/var/lib/nabor");
  FakeDatabaseUser second(nullptr, "/var/lib/nabor");
  first.Open();
  second.Open();
  EXPECT_FALSE(first.Database()->KeepConnection());
  // The count of uses falls from 2 to 1 here, so the database stays; the second closing brings it
  // to 0 and frees it.
  first.Close();
  EXPECT_EQ(Default().DatabaseCount(), 1);
  second.Close();
  EXPECT_EQ(Default().DatabaseCount(), 0);
  // The setting belongs to the shared default session, so it is put back for the tests that
  // follow.
  Default().SetKeepConnections(true);
}

TEST_F(DatabaseTest, DatabaseComponentWithoutKeptConnectionDisconnects) {
  TComponent form;
  TTorvikDatabase* database = NewDatabase(form, "PHONES");
  database->SetKeepConnection(false);
  // The lower-case name still finds the component "PHONES", because database names are matched
  // without regard to case.
  FakeDatabaseUser data_set(&form, "phones");
  data_set.Open();
  EXPECT_EQ(data_set.Database(), database);
  EXPECT_TRUE(database->Connected());
  data_set.Close();
  EXPECT_FALSE(database->Connected());
  // Only a temporary database is freed after its last use; a component disconnects and stays
  // listed.
  EXPECT_EQ(Default().DatabaseCount(), 1);
}

TEST_F(DatabaseTest, DisconnectingClosesTheDataSetsLastFirst) {
  TComponent form;
  TTorvikDatabase* database = NewDatabase(form, "PHONES");
  database->SetDirectory("/var/lib/nabor");
  bool before_connect = false;
  database->BeforeConnect = [&](TTorvikDatabase&) { before_connect = true; };
  std::vector<const FakeDatabaseUser*> closings;
  FakeDatabaseUser first(&form, "PHONES");
  FakeDatabaseUser second(&form, "PHONES");
  first.RecordClosingsIn(&closings);
  second.RecordClosingsIn(&closings);
  first.Open();
  second.Open();
  EXPECT_TRUE(before_connect);
  EXPECT_EQ(second.Database(), database);
  EXPECT_EQ(database->Directory(), "/var/lib/nabor");
  EXPECT_EQ(database->RefCount(), 2);

  database->SetConnected(false);
  // Bound first, then second, so the closings arrive in the opposite order.
  EXPECT_EQ(closings, (std::vector<const FakeDatabaseUser*>{&second, &first}));
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(database->RefCount(), 0);
  EXPECT_EQ(database->DataSetCount(), 0);
  // The component stays for the next connection.
  first.Open();
  EXPECT_EQ(first.Database(), database);

  // Freeing the database closes its data sets too.
  closings.clear();
  delete database;
  // Only the first data set was opened again, so the second is not closed twice.
  EXPECT_EQ(closings, (std::vector<const FakeDatabaseUser*>{&first}));
  EXPECT_FALSE(first.Active());
}

TEST_F(DatabaseTest, SharedHandlesShareTheConnection) {
  TComponent form1;
  TComponent form2;
  TTorvikDatabase* shared1 = new TTorvikDatabase(&form1);
  TTorvikDatabase* shared2 = new TTorvikDatabase(&form2);
  // Sharing is switched on before the names are given. Both components sit in the default
  // session's list, and the second "PHONES" would be refused as a duplicate if either did not
  // share. NewDatabase() names at once, so it does not serve here.
  shared1->SetHandleShared(true);
  shared2->SetHandleShared(true);
  shared1->SetDatabaseName("PHONES");
  shared2->SetDatabaseName("PHONES");
  TTorvikDatabase* own = NewDatabase(form1, "STREETS");
  shared1->Open();
  shared2->Open();
  own->Open();
  EXPECT_NE(shared1->ConnectionMark(), 0u);
  EXPECT_EQ(shared2->ConnectionMark(), shared1->ConnectionMark());
  // STREETS does not share its handles, so it draws a mark of its own.
  EXPECT_NE(own->ConnectionMark(), shared1->ConnectionMark());

  // A data set on the second form finds its own form's shared database.
  FakeDatabaseUser data_set(&form2, "PHONES");
  data_set.Open();
  EXPECT_EQ(data_set.Database(), shared2);
}

TEST_F(DatabaseTest, ComponentTakingTheNameOfAnUnusedTemporaryDatabaseFreesIt) {
  TComponent form;
  FakeDatabaseUser data_set(&form, "PHONES");
  data_set.Open();
  // Leaves the temporary "PHONES" connected but with no uses and no data sets, the state in which
  // another database may take its name.
  data_set.Close();
  ASSERT_EQ(Default().DatabaseCount(), 1);
  ASSERT_TRUE(Default().Databases(0)->Temporary());

  TTorvikDatabase* database = NewDatabase(form, "PHONES");
  // Still one entry: the component was added and the temporary database was deleted while the name
  // was being set.
  EXPECT_EQ(Default().DatabaseCount(), 1);
  data_set.Open();
  EXPECT_EQ(data_set.Database(), database);
  // A temporary database in use keeps its name.
  FakeDatabaseUser other(&form, "/var/lib/nabor");
  other.Open();
  EXPECT_THROW(NewDatabase(form, "Streets")->SetDatabaseName("/VAR/lib/nabor"), EDatabaseError);
}

TEST_F(DatabaseTest, DataSetOfANamedSessionFindsTheDatabaseItNames) {
  TComponent form;
  auto* session = new TTorvikSession(&form);
  session->SetSessionName("Lookup");
  TTorvikDatabase* database = NewDatabase(form, "PHONES");
  // Only stores the name; the move to the other session's list happens in Open().
  database->SetSessionName("Lookup");
  // Until it connects the database component is listed in the default
  // session.
  EXPECT_EQ(database->Session(), &Default());

  FakeDatabaseUser data_set(&form, "PHONES", "Lookup");
  data_set.Open();
  EXPECT_EQ(data_set.Database(), database);
  EXPECT_EQ(database->Session(), session);
  EXPECT_TRUE(session->Active());
  // The cursor opens in the named session.
  EXPECT_EQ(torvik::CurrentEngineSession(), session->EngineSession());

  // Stopping the session closes the database and the data set.
  session->SetActive(false);
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(data_set.Active());

  // A database of a session that goes returns to the default session.
  delete session;
  EXPECT_EQ(database->Session(), &Default());
}

TEST_F(DatabaseTest, UnknownSessionBindsNothing) {
  FakeDatabaseUser data_set(nullptr, "PHONES", "Nowhere");
  EXPECT_THROW(data_set.Open(), EDatabaseError);
  EXPECT_FALSE(data_set.Active());
  // The failure comes before a temporary database is made, so nothing is left in the default
  // session.
  EXPECT_EQ(Default().DatabaseCount(), 0);
}

TEST_F(DatabaseTest, ConnectedStoredInFormDataConnectsWhenLoadingEnds) {
  TComponent form;
  TTorvikDatabase* database = NewDatabase(form, "PHONES");
  // Loading begins after the name is set and before SetConnected(), so the request is only
  // remembered, and the connection made when loading ends has a name to use.
  form.BeginLoading();
  database->SetConnected(true);
  EXPECT_FALSE(database->Connected());
  form.EndLoading();
  EXPECT_TRUE(database->Connected());
}

}  // namespace
}  // namespace tables
