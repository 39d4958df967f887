/*
 * Exercises sessions through the one list that Sessions() returns: starting and stopping the
 * engine, passwords, nested locks, private directories, automatic names and error messages. The
 * default session is shared by the tests and the engine runs and stops with it, so the fixture
 * stops it around each test. Other sessions belong to a TComponent local to the test, which stands
 * for a form and must outlive the pointers used on them. A started session has an engine session
 * of its own, and the checks on CurrentEngineSession() show which one the engine is working with
 * after a call.
 */
#include "tables/torvik_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "engine/base/engine.h"
#include "engine/base/file_session.h"
#include "platform/db/db_error.h"
#include "tables/fake_database_user.h"
#include "tables/torvik_database.h"
#include "tables/torvik_session_list.h"

namespace tables {
namespace {

using platform::db::EDatabaseError;
using platform::db::TComponent;

// Every test starts and ends with the default session stopped and the engine
// shut down.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Default().SetActive(false); }
  // Runs after the locals of the test body are gone, so the forms have already given up their
  // sessions when the engine stops.
  void TearDown() override { Default().SetActive(false); }

  static TTorvikSession& Default() { return *Sessions().DefaultSession(); }

  // Whether another thread enters the session list's critical section
  // within the time given. The thread may go on waiting after the answer.
  static bool SectionIsFree(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    // Shared between this function and the thread: after a time-out the function returns while the
    // thread still has to set the value, so neither may own the promise alone.
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> done = entered->get_future();
    // The probe is detached because the caller may hold the section itself; joining a thread that
    // waits for that section would never return.
    std::thread([entered] {
      platform::os::CriticalSectionGuard guard(Sessions().Lock());
      entered->set_value();
    }).detach();
    return done.wait_for(wait) == std::future_status::ready;
  }

  // A session owned by `owner` with the given component name.
  static TTorvikSession* NewSession(TComponent& owner, const char* name) {
    // The owner keeps the session and the tests never delete it, so the pointer is good only while
    // `owner` lives.
    auto* session = new TTorvikSession(&owner);
    // This sets the component name only. The session name stays empty, and a session without one
    // cannot start, unless SetSessionName or automatic naming supplies it.
    session->SetName(name);
    return session;
  }
};

TEST_F(SessionTest, DefaultSessionComesFirstAndRunsTheEngine) {
  ASSERT_GE(Sessions().Count(), 1);
  EXPECT_EQ(Sessions().Sessions(0), &Default());
  EXPECT_TRUE(Default().IsDefault());
  EXPECT_EQ(Default().SessionName(), "Default");
  // An empty name stands for the default session, and the look-up of "DEFAULT" shows that letter
  // case does not matter.
  EXPECT_EQ(Sessions().GetSession(""), &Default());
  EXPECT_EQ(Sessions().GetSession("DEFAULT"), &Default());
  EXPECT_STREQ(Default().EngineVersion(), "1.19");
  // The fixture stopped the engine and the look-ups above must not have started it, so the next
  // step is what brings it up.
  EXPECT_FALSE(torvik::EngineInitialised());

  Default().SetActive(true);
  EXPECT_TRUE(torvik::EngineInitialised());
  EXPECT_EQ(Default().EngineSession(), torvik::CurrentEngineSession());
  Default().SetActive(false);
  EXPECT_FALSE(torvik::EngineInitialised());
  EXPECT_EQ(Default().EngineSession(), nullptr);
}

TEST_F(SessionTest, OtherSessionsStartTheDefaultAndHaveEngineSessionsOfTheirOwn) {
  TComponent form;
  TTorvikSession* other = NewSession(form, "Session1");
  other->SetSessionName("Other");
  // Only this session is asked to start; the default one must come up as well, because the engine
  // runs with it.
  other->SetActive(true);
  ASSERT_TRUE(Default().Active());
  ASSERT_NE(other->EngineSession(), nullptr);
  EXPECT_NE(other->EngineSession(), Default().EngineSession());

  // Passwords go to the session's own engine session, whichever is current.
  torvik::SetCurrentSession(Default().EngineSession());
  // The default engine session was made current just before, so a password added to whichever
  // session is current would land in the wrong one and fail the next two checks.
  other->AddPassword("secret");
  EXPECT_TRUE(other->EngineSession()->HasPassword("secret"));
  EXPECT_FALSE(Default().EngineSession()->HasPassword("secret"));
  EXPECT_EQ(torvik::CurrentEngineSession(), other->EngineSession());
  // A second password stays behind when the first is removed, which gives RemoveAllPasswords
  // something to clear.
  other->AddPassword("second");
  other->RemovePassword("secret");
  EXPECT_FALSE(other->EngineSession()->HasPassword("secret"));
  other->RemoveAllPasswords();
  EXPECT_EQ(other->EngineSession()->Passwords().Count(), 0);

  // Stopping the session that is current must hand the engine back to the default session and not
  // leave a stopped one selected.
  other->SetActive(false);
  EXPECT_EQ(torvik::CurrentEngineSession(), Default().EngineSession());
  other->SetActive(true);
  // The engine goes with the default session, and every session with it.
  Default().SetActive(false);
  EXPECT_FALSE(other->Active());
  EXPECT_FALSE(torvik::EngineInitialised());
}

TEST_F(SessionTest, SessionLockNestsAndMakesTheEngineSessionCurrent) {
  TComponent form;
  TTorvikSession* other = NewSession(form, "Session1");
  other->SetSessionName("Other");
  {
    // The lock starts an inactive session.
    TTorvikSessionLock outer(*other);
    ASSERT_TRUE(other->Active());
    EXPECT_EQ(torvik::CurrentEngineSession(), other->EngineSession());
    // Moves the selection away from `other`, so that an inner lock that selected again would be
    // noticed.
    torvik::SetCurrentSession(Default().EngineSession());
    // An inner lock only counts: it selects nothing.
    {
      TTorvikSessionLock inner(*other);
      EXPECT_EQ(torvik::CurrentEngineSession(), Default().EngineSession());
    }
    // The inner lock is gone but the outer one still holds the section. The wait is short because
    // it is expected to run out in full; the probe thread then enters once the outer lock ends.
    EXPECT_FALSE(SectionIsFree(std::chrono::milliseconds(200)));
  }
  EXPECT_TRUE(SectionIsFree());
  // A lock whose start fails leaves the section free and the count at 0, so
  // that the next lock selects again.
  TTorvikSession* unnamed = NewSession(form, "Session2");
  // The session has no name, so the start inside Lock raises after the call has begun its work.
  EXPECT_THROW(unnamed->Lock(), EDatabaseError);
  EXPECT_TRUE(SectionIsFree());
  // With the default engine session current, the check in the block below passes only if the new
  // lock really selects.
  torvik::SetCurrentSession(Default().EngineSession());
  {
    TTorvikSessionLock again(*other);
    EXPECT_EQ(torvik::CurrentEngineSession(), other->EngineSession());
  }
}

TEST_F(SessionTest, StartupEventRunsBeforeTheNameIsChecked) {
  TComponent form;
  TTorvikSession* session = NewSession(form, "Session1");
  // The handler supplies the name the start needs. If the name were checked first, SetActive would
  // raise "Session name is missing." before the handler ran.
  session->OnStartup = [](TTorvikSession& sender) { sender.SetSessionName("Named"); };
  session->SetActive(true);
  EXPECT_TRUE(session->Active());
}

TEST_F(SessionTest, ActiveStoredInFormDataStartsWhenLoadingEnds) {
  TComponent form;
  TTorvikSession* session = NewSession(form, "Session1");
  session->SetSessionName("Stored");
  form.BeginLoading();
  // While the owner is loading, the request is only remembered; EndLoading carries it out.
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  form.EndLoading();
  EXPECT_TRUE(session->Active());
}

TEST_F(SessionTest, PrivateDirReadsBackUpperCased) {
  TComponent form;
  TTorvikSession* session = NewSession(form, "Session1");
  session->SetSessionName("Private");
  // Mixed case makes the two readings differ: the session answers in upper case, while the engine
  // session must get the text as typed.
  session->SetPrivateDir("/tmp/Nabor/priv");
  EXPECT_EQ(session->PrivateDir(), "/TMP/NABOR/PRIV");

  // Starting hands the stored text to the engine session unchanged.
  session->SetActive(true);
  EXPECT_EQ(session->EngineSession()->PrivateDir(), "/tmp/Nabor/priv");
  // On a running session the change reaches the engine session at once, without a restart.
  session->SetPrivateDir("/var/Cache");
  EXPECT_EQ(session->EngineSession()->PrivateDir(), "/var/Cache");
  EXPECT_EQ(session->PrivateDir(), "/VAR/CACHE");
  session->SetActive(false);
  EXPECT_EQ(session->PrivateDir(), "/VAR/CACHE");
}

TEST_F(SessionTest, AutomaticNamesTakeTheLowestFreeNumber) {
  TComponent form1;
  TComponent form2;
  TComponent form3;
  // A data set already on the form takes the name; so does a database placed
  // on it later.
  auto* data_set = new FakeDatabaseUser(&form1);
  TTorvikSession* first = NewSession(form1, "Session1");
  // The name is the component name, an underscore and the lowest free number, here "Session1" and
  // 1.
  first->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "Session1_1");
  EXPECT_EQ(data_set->SessionName(), "Session1_1");
  auto* database = new TTorvikDatabase(&form1);
  EXPECT_EQ(database->SessionName(), "Session1_1");
  EXPECT_EQ(Sessions().FindAutoSession(&form1), first);

  TTorvikSession* second = NewSession(form2, "Session2");
  // Numbers are shared across forms: 1 is taken by the session on the first form, so this one gets
  // 2 although its component name differs.
  second->SetAutoSessionName(true);
  EXPECT_EQ(second->SessionName(), "Session2_2");
  // Renaming the component renames the session.
  second->SetName("Lookup");
  EXPECT_EQ(second->SessionName(), "Lookup_2");

  // Gives number 1 back while 2 stays in use, so the third session must fill the gap and not take
  // 3.
  first->SetAutoSessionName(false);
  TTorvikSession* third = NewSession(form3, "Session3");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->SessionName(), "Session3_1");
  // Without automatic naming the name is free to change again.
  first->SetSessionName("Manual");
  EXPECT_EQ(first->SessionName(), "Manual");
}

// Random switching of automatic naming on a few sessions against a model of
// the numbers in use: each switch-on takes the lowest free number.
TEST_F(SessionTest, AutomaticNumbersFollowAModelOfTheFreeNumbers) {
  constexpr int kSessions = 6;
  std::vector<std::unique_ptr<TComponent>> forms;
  std::vector<TTorvikSession*> sessions;
  for (int index = 0; index < kSessions; ++index) {
    // One form for each session, because an automatically named session must be the only one on
    // its owner.
    forms.push_back(std::make_unique<TComponent>());
    sessions.push_back(NewSession(*forms.back(), ("S" + std::to_string(index)).c_str()));
  }
  // The model: `used` holds the numbers taken now, and `numbers` the last one each session took,
  // which counts only while its automatic naming is on.
  std::set<int> used;
  std::vector<int> numbers(kSessions, 0);
  // A fixed seed and a plain remainder give the same sequence on every run, so a failing step can
  // be reproduced.
  std::mt19937 random(20261221);
  for (int step = 0; step < 500; ++step) {
    const int index = static_cast<int>(random() % kSessions);
    TTorvikSession& session = *sessions[static_cast<size_t>(index)];
    if (session.AutoSessionName()) {
      session.SetAutoSessionName(false);
      used.erase(numbers[static_cast<size_t>(index)]);
      continue;
    }
    // With 1 and 3 in use the loop stops at 2. At most five other sessions hold numbers here, so
    // the result never passes 6.
    int lowest = 1;
    while (used.count(lowest) != 0) ++lowest;
    session.SetAutoSessionName(true);
    used.insert(lowest);
    numbers[static_cast<size_t>(index)] = lowest;
    ASSERT_EQ(session.SessionName(), "S" + std::to_string(index) + "_" + std::to_string(lowest))
        << "step " << step;
  }
}

TEST_F(SessionTest, AutomaticNameTakenByAnotherSessionFreesItsNumber) {
  TComponent form1;
  TComponent form2;
  TTorvikSession* manual = NewSession(form1, "Manual");
  // Takes by hand the very name that the automatic session would build from its component name and
  // number 1.
  manual->SetSessionName("Session2_1");
  TTorvikSession* automatic = NewSession(form2, "Session2");
  // The failure must undo the switch and give number 1 back; had the number stayed taken, the
  // later success would read "Session2_2".
  EXPECT_THROW(automatic->SetAutoSessionName(true), EDatabaseError);
  EXPECT_FALSE(automatic->AutoSessionName());
  manual->SetSessionName("Manual");
  automatic->SetAutoSessionName(true);
  EXPECT_EQ(automatic->SessionName(), "Session2_1");
}

// Each message of the sessions and databases once, raised by the situation
// it names.
TEST_F(SessionTest, EachMisuseRaisesItsMessage) {
  struct Case {
    const char* situation;
    std::function<void(TComponent& form)> run;
    const char* message;
  };
  // The clashing names differ from the existing ones only in letter case, "default" against
  // "Default" and "Phones" against "PHONES", and the message quotes the new spelling.
  const Case cases[] = {
      {"unknown session name", [](TComponent&) { Sessions().GetSession("Nowhere"); },
       "Session name Nowhere is not valid."},
      {"session started without a name",
       [](TComponent& form) { NewSession(form, "Session1")->SetActive(true); },
       "Session name is missing."},
      {"session name taken",
       [](TComponent& form) { NewSession(form, "Session1")->SetSessionName("default"); },
       "Session name default already exists."},
      {"change on an active session",
       [](TComponent& form) {
         // The name and the start come first, so that the last call meets a running session and
         // raises the message expected.
         TTorvikSession* session = NewSession(form, "Session1");
         session->SetSessionName("Running");
         session->SetActive(true);
         session->SetSessionName("Renamed");
       },
       "Cannot perform this operation on an active session."},
      {"automatic naming of an active session",
       [](TComponent& form) {
         TTorvikSession* session = NewSession(form, "Session1");
         session->SetSessionName("Running");
         session->SetActive(true);
         session->SetAutoSessionName(true);
       },
       "Cannot perform this operation on an active session."},
      {"name of an automatically named session",
       [](TComponent& form) {
         TTorvikSession* session = NewSession(form, "Session1");
         session->SetAutoSessionName(true);
         session->SetSessionName("Manual");
       },
       "Cannot perform this operation on the active auto-session."},
      {"automatic naming with another session on the owner",
       [](TComponent& form) {
         // This session is not automatically named; its mere presence on the owner is what refuses
         // the switch on the second.
         NewSession(form, "Session1");
         NewSession(form, "Session2")->SetAutoSessionName(true);
       },
       "The active auto-session can be the only active session."},
      {"second session on an owner with an automatically named one",
       [](TComponent& form) {
         // The reverse order of the case above: here the constructor of the second session raises.
         NewSession(form, "Session1")->SetAutoSessionName(true);
         new TTorvikSession(&form);
       },
       "This auto-session already exists."},
      {"database without a name", [](TComponent& form) { (new TTorvikDatabase(&form))->Open(); },
       "Database name is missing."},
      {"path-like name for a database component",
       [](TComponent& form) { (new TTorvikDatabase(&form))->SetDatabaseName("/var/lib/nabor"); },
       "Database name /var/lib/nabor is not valid."},
      {"database name taken",
       [](TComponent& form) {
         (new TTorvikDatabase(&form))->SetDatabaseName("PHONES");
         (new TTorvikDatabase(&form))->SetDatabaseName("Phones");
       },
       "Database name Phones already exists."},
      {"change on a connected database",
       [](TComponent& form) {
         // The database needs its name before Open; the directory change on the connected database
         // is the step that raises.
         auto* database = new TTorvikDatabase(&form);
         database->SetDatabaseName("PHONES");
         database->Open();
         database->SetDirectory("/tmp");
       },
       "Cannot perform this operation on an open database."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // A fresh form for each case lets names such as "Session1" and "PHONES" be used again.
    auto form = std::make_unique<TComponent>();
    try {
      c.run(*form);
      // Reached only when the case returned normally. The failure is recorded and the remaining
      // cases still run.
      ADD_FAILURE() << "nothing raised";
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // The form goes first, with the sessions and databases on it, and then the default session,
    // which a case may have started.
    form.reset();
    Default().SetActive(false);
  }
}

}  // namespace
}  // namespace tables
