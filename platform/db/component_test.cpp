/*
 * Checks component ownership, free notification and naming, then how database errors are worded
 * and reported. Watcher serves the ownership and notification tests: it records the removals it is
 * told of and counts its own destruction through a pointer to a test's local.
 */
#include "platform/db/component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/db/db_error.h"
#include "platform/db/exception_report.h"

namespace platform::db {
namespace {

using ::testing::ElementsAre;

// Remembers the components it was told about going away.
class Watcher : public TComponent {
 public:
  using TComponent::TComponent;
  // Holds addresses of components that may be gone: compare them, never dereference them.
  std::vector<const TComponent*> removed;
  // Optional; when set, the counter must outlive the watcher.
  int* destroyed = nullptr;
  ~Watcher() override {
    if (destroyed != nullptr) ++*destroyed;
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    // Insertions are ignored, so creating a second sibling leaves the first one's record empty.
    if (operation == opRemove) removed.push_back(component);
  }
};

TEST(ComponentTest, OwnersDestroyWhatTheyOwn) {
  int destroyed = 0;
  {
    TComponent form;
    auto* first = new Watcher(&form);
    auto* second = new Watcher(&form);
    first->destroyed = &destroyed;
    second->destroyed = &destroyed;
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.Components(1), second);
    EXPECT_EQ(first->Owner(), &form);
    // Brings the count to 1; the form's destructor at the end of the block destroys the second
    // watcher and makes it 2.
    delete first;  // leaves its owner's list
    EXPECT_EQ(form.ComponentCount(), 1);
    // No FreeNotification was requested, so this single entry comes from being a sibling.
    EXPECT_THAT(second->removed, ElementsAre(first));
    EXPECT_THROW(form.Components(1), EListError);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(ComponentTest, FreeNotificationTellsAcrossOwners) {
  Watcher watcher;
  auto* other = new TComponent();
  // Neither component has an owner, so the sibling path cannot deliver this message.
  other->FreeNotification(&watcher);
  delete other;
  EXPECT_THAT(watcher.removed, ElementsAre(other));

  auto* quiet = new TComponent();
  quiet->FreeNotification(&watcher);
  quiet->RemoveFreeNotification(&watcher);
  delete quiet;
  // Still the one entry from the first half: the withdrawn request added nothing.
  EXPECT_EQ(watcher.removed.size(), 1u);
}

TEST(ComponentTest, NamesAreUniqueAmongTheOwnersComponents) {
  TComponent form;
  auto* table = new TComponent(&form);
  table->SetName("TorvikTable1");
  auto* other = new TComponent(&form);
  // Differs only in case from the first name, so it clashes. The throw comes before the
  // assignment, leaving this component unnamed.
  EXPECT_THROW(other->SetName("torviktable1"), EComponentError);
  other->SetName("TorvikTable2");
  EXPECT_EQ(form.FindComponent("TORVIKTABLE2"), other);
  TComponent stray;
  // Without an owner there is no list to search, so no clash can arise.
  stray.SetName("TorvikTable1");  // another owner, another name space
}

TEST(DatabaseErrorTest, NamesTheComponentFirst) {
  TComponent table;
  table.SetName("TorvikTable1");
  TComponent unnamed;
  struct Case {
    const TComponent* component;
    const char* expected;
  } cases[] = {
      {nullptr, "Cannot perform this operation on an open dataset"},
      {&table, "TorvikTable1: Cannot perform this operation on an open dataset"},
      // No empty name before the text.
      {&unnamed, "Cannot perform this operation on an open dataset"},
  };
  for (const Case& c : cases) {
    try {
      DatabaseError("Cannot perform this operation on an open dataset", c.component);
      // Reached only if DatabaseError() returns instead of throwing; the message then names the
      // failing case.
      FAIL() << c.expected;
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), c.expected);
    }
  }
}

TEST(ExceptionReportTest, TheHookSeesEveryReportedError) {
  std::vector<std::string> shown;
  // The old hook is kept so it can be put back; the replacement holds a reference to the local
  // `shown`.
  const TExceptionReport previous =
      SetExceptionReport([&](const std::exception& error) { shown.push_back(error.what()); });
  try {
    throw EDatabaseError("first");
  } catch (...) {
    HandleException();
  }
  try {
    // Not derived from std::exception, so the hook must receive a substitute whose text is
    // "Unknown exception".
    throw 42;
  } catch (...) {
    HandleException();
  }
  HandleException();  // nothing in flight: nothing to report
  // A hook that itself throws must not let its exception out of ShowException(), or the test would
  // end here.
  SetExceptionReport([](const std::exception&) { throw std::runtime_error("box failed"); });
  ShowException(EDatabaseError("must not escape"));
  // Restored before the check, so later tests do not inherit the throwing hook.
  SetExceptionReport(previous);
  EXPECT_THAT(shown, ElementsAre("first", "Unknown exception"));
}

}  // namespace
}  // namespace platform::db
