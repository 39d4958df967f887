/*
 * Drives the password dialog with real key and mouse events and checks the outcome in the engine
 * session's password list. Some tests show the dialog directly; others install it as the asker and
 * call PasswordHandler or open an encrypted table, which blocks in the modal dialog. For those,
 * WhenDialogShows has to be called first, so that a timer can work the dialog from inside its own
 * event loop. All of them share one QApplication and, but for one test, the default session.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_testing.h"
#include "engine/base/file_session.h"
#include "engine/data/data_file_testing.h"
#include "engine/data/table_creation.h"
#include "platform/db/exception_report.h"
#include "tables/password_handler.h"
#include "tables/pw/TorvikPw.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"
#include "tables/torvik_table.h"

namespace tables {
namespace {

using torvik::CodeOf;

// One application object for the whole test program.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // rather than locals.
    static int argc = 1;
    static char name[] = "torvik_pw_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete application_; }

 private:
  QApplication* application_ = nullptr;
};

// Initialised before main, so the environment is registered before the tests run. GoogleTest takes
// ownership of it and deletes it.
const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Starts the default session for each test and stops it afterwards. Tests that compare Count()
// rely on beginning with an empty password list.
class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Default().SetActive(true); }
  void TearDown() override {
    // The asker belongs to the process, so one left installed would show a dialog in a later test
    // that expects none.
    SetPasswordAsker(nullptr);
    Default().SetActive(false);
  }

  static TTorvikSession& Default() { return *Sessions().DefaultSession(); }
  static const torvik::TFileSession& Engine() { return *Default().EngineSession(); }

  // Shows the dialog as the user sees it: active, the entry focused.
  static void ShowActive(TTorvikPasswordDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  // Runs `drive` on the dialog once the modal dialog the next call opens is
  // up. `drive` must close it.
  static void WhenDialogShows(std::function<void(TTorvikPasswordDialog&)> drive) {
    // A zero timer fires only when an event loop runs, here the one the modal dialog starts. The
    // lambda copies drive, because the parameter is gone by then.
    QTimer::singleShot(0, [drive] {
      auto* dialog = dynamic_cast<TTorvikPasswordDialog*>(QApplication::activeModalWidget());
      // On failure this returns from the lambda, so drive is not called with a null dialog.
      ASSERT_NE(dialog, nullptr);
      drive(*dialog);
    });
  }

  // Key presses carrying each character, so that letters beyond ASCII type
  // as they do from a keyboard layout.
  static void Type(TTorvikPasswordDialog& dialog, const QString& text) {
    for (const QChar character : text) {
      // The line edit inserts the text the event carries, so the key code can stay unknown.
      // sendEvent delivers at once and straight to the entry, whatever has the focus.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
      QApplication::sendEvent(dialog.Edit(), &press);
      QApplication::sendEvent(dialog.Edit(), &release);
    }
  }
  // A key as the window system delivers it, shortcuts included.
  static void Press(TTorvikPasswordDialog& dialog, Qt::Key key,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key goes to the window rather than to a widget, so Qt matches shortcuts first and then
    // passes it to the focused widget. The window handle exists only once the dialog has been
    // shown.
    QTest::keyClick(dialog.windowHandle(), key, modifiers);
  }
};

TEST_F(PasswordDialogTest, OpensWithItsCaptionControlsAndStates) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Enter password");
  EXPECT_EQ(dialog.size(), QSize(273, 132));
  // Equal limits mean the user cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  const QPoint off_centre = dialog.frameGeometry().center() -
                            QGuiApplication::primaryScreen()->availableGeometry().center();
  // Centres are whole pixels, so rounding of odd and even sizes may put them one apart.
  EXPECT_LE(off_centre.manhattanLength(), 1);
  EXPECT_EQ(dialog.GroupBox()->title(), "Password");
  for (QWidget* control : std::vector<QWidget*>{dialog.Edit(), dialog.AddButton(),
                                                dialog.RemoveButton(), dialog.RemoveAllButton()}) {
    EXPECT_EQ(control->parentWidget(), dialog.GroupBox());
  }
  EXPECT_EQ(dialog.AddButton()->text(), "&Add");
  EXPECT_EQ(dialog.RemoveButton()->text(), "&Remove");
  EXPECT_EQ(dialog.RemoveAllButton()->text(), "Re&move all");
  EXPECT_EQ(dialog.OKButton()->text(), "&OK");
  EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
  EXPECT_FALSE(dialog.AddButton()->isEnabled());
  EXPECT_FALSE(dialog.RemoveButton()->isEnabled());
  EXPECT_TRUE(dialog.RemoveAllButton()->isEnabled());
  EXPECT_FALSE(dialog.OKButton()->isEnabled());
  EXPECT_TRUE(dialog.OKButton()->isDefault());
  EXPECT_EQ(QApplication::focusWidget(), dialog.Edit());

  // The entry shows a star for each character.
  Type(dialog, "abc");
  EXPECT_EQ(dialog.Edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.Edit()->displayText(), "***");
}

TEST_F(PasswordDialogTest, TabVisitsTheControlsInOrder) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  Type(dialog, "abc");  // every control enabled
  // The entry has the focus at the start, so the list begins with the control after it and ends
  // with the wrap back to it.
  const std::vector<QWidget*> order = {dialog.AddButton(),       dialog.RemoveButton(),
                                       dialog.RemoveAllButton(), dialog.OKButton(),
                                       dialog.CancelButton(),    dialog.Edit()};
  for (QWidget* expected : order) {
    Press(dialog, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
  }
}

TEST_F(PasswordDialogTest, ButtonsFollowTheEntry) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  struct Step {
    const char* what;
    std::function<void()> action;
    bool add_and_remove;
    bool ok;
  };
  // The steps run on one dialog and build on each other. An empty entry disables OK in the second
  // step but not in the last, because "first" has been added in between.
  const Step steps[] = {
      {"a letter typed", [&] { Type(dialog, "x"); }, true, true},
      {"the entry emptied", [&] { Press(dialog, Qt::Key_Backspace); }, false, false},
      {"a password added",
       [&] {
         Type(dialog, "first");
         QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
       },
       false, true},
      {"typing after adding", [&] { Type(dialog, "y"); }, true, true},
      {"the entry emptied after adding", [&] { dialog.Edit()->clear(); }, false, true},
  };
  for (const Step& step : steps) {
    step.action();
    EXPECT_EQ(dialog.AddButton()->isEnabled(), step.add_and_remove) << step.what;
    EXPECT_EQ(dialog.RemoveButton()->isEnabled(), step.add_and_remove) << step.what;
    EXPECT_TRUE(dialog.RemoveAllButton()->isEnabled()) << step.what;
    EXPECT_EQ(dialog.OKButton()->isEnabled(), step.ok) << step.what;
  }
}

// The results are read from the engine session, not the dialog, to show that each click got
// through to the list.
TEST_F(PasswordDialogTest, AddRemoveAndRemoveAllWorkOnTheSession) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  Type(dialog, "first");
  QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog.Edit()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), dialog.Edit());
  // The mnemonic adds too (a button's mnemonic clicks it a moment later).
  Type(dialog, "second");
  Press(dialog, Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([] { return Engine().HasPassword("second"); }));
  EXPECT_TRUE(Engine().HasPassword("first"));
  // A password the list holds already is not added again.
  Type(dialog, "first");
  QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
  EXPECT_EQ(Engine().Passwords().Count(), 2);

  // Remove takes the password to drop from the entry, so it has to be typed again.
  Type(dialog, "first");
  QTest::mouseClick(dialog.RemoveButton(), Qt::LeftButton);
  EXPECT_FALSE(Engine().HasPassword("first"));
  EXPECT_TRUE(Engine().HasPassword("second"));
  EXPECT_TRUE(dialog.Edit()->text().isEmpty());

  // Remove all must empty the list without touching the text in the entry, unlike Add and Remove.
  Type(dialog, "kept in the entry");
  Press(dialog, Qt::Key_M, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([] { return Engine().Passwords().Count() == 0; }));
  EXPECT_EQ(dialog.Edit()->text(), "kept in the entry");
  EXPECT_EQ(QApplication::focusWidget(), dialog.Edit());
}

TEST_F(PasswordDialogTest, PasswordsGoToTheSessionInTheCodePageOfTheTables) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  Type(dialog, QString::fromUtf8("Ёж"));
  QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
  // "Ё" is A8 and "ж" is E6 in code page 1251, so the session holds two bytes and not the four of
  // UTF-8.
  EXPECT_TRUE(Engine().HasPassword("\xA8\xE6"));
  // A character the code page lacks is no '?' in a password.
  Type(dialog, QString::fromUtf8("日本"));
  QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
  // Add has cleared the entry although it added nothing, so the text is typed again to put OK
  // through the same check.
  Type(dialog, QString::fromUtf8("日本"));
  QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
  // The one password is "Ёж" from above.
  EXPECT_EQ(Engine().Passwords().Count(), 1);
}

TEST_F(PasswordDialogTest, TwoPasswordsAddedAndOkWithAnEmptyEntryKeepsBoth) {
  InstallPasswordDialog();
  // Set up before PasswordHandler, which does not return until the dialog has closed.
  WhenDialogShows([](TTorvikPasswordDialog& dialog) {
    Type(dialog, "first");
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    Type(dialog, "second");
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    // The entry is empty here; OK can be clicked only because passwords were added before.
    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(PasswordHandler(Default()));
  EXPECT_TRUE(Engine().HasPassword("first"));
  EXPECT_TRUE(Engine().HasPassword("second"));
  EXPECT_EQ(Engine().Passwords().Count(), 2);
}

TEST_F(PasswordDialogTest, EnterInTheEntryAddsItAndCloses) {
  InstallPasswordDialog();
  WhenDialogShows([](TTorvikPasswordDialog& dialog) {
    Type(dialog, "typed");
    // The entry has the focus, and Return there clicks the default button, which is OK.
    Press(dialog, Qt::Key_Return);
  });
  EXPECT_TRUE(PasswordHandler(Default()));
  EXPECT_TRUE(Engine().HasPassword("typed"));
}

TEST_F(PasswordDialogTest, CancelOrClosingKeepsWhatWasAddedAndGivesUp) {
  InstallPasswordDialog();
  // The Cancel button, the Escape key and closing the window must all end as a rejected dialog.
  const std::vector<std::function<void(TTorvikPasswordDialog&)>> endings = {
      [](TTorvikPasswordDialog& dialog) {
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
      },
      [](TTorvikPasswordDialog& dialog) { Press(dialog, Qt::Key_Escape); },
      [](TTorvikPasswordDialog& dialog) { dialog.close(); },
  };
  for (size_t index = 0; index < endings.size(); ++index) {
    // Each round needs its own password: the earlier ones stay in the session, so a repeated one
    // would be found even if this round had added nothing.
    const std::string password = "added" + std::to_string(index);
    WhenDialogShows([&](TTorvikPasswordDialog& dialog) {
      Type(dialog, QString::fromStdString(password));
      QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
      // Left in the entry on purpose, since only Add or OK may take it to the session.
      Type(dialog, "not added");
      endings[index](dialog);
    });
    EXPECT_FALSE(PasswordHandler(Default())) << index;
    EXPECT_TRUE(Engine().HasPassword(password)) << index;
    EXPECT_FALSE(Engine().HasPassword("not added")) << index;
  }
}

TEST_F(PasswordDialogTest, OnPasswordAnswersAndTheDialogNeverShows) {
  InstallPasswordDialog();
  bool shown = false;
  // A watcher for a dialog that should not come. If one opened, its event loop would fire the
  // timer, which closes it so that the test fails instead of hanging.
  QTimer::singleShot(0, [&] {
    if (QApplication::activeModalWidget() != nullptr) {
      shown = true;
      QApplication::activeModalWidget()->close();
    }
  });
  Default().OnPassword = [](TTorvikSession& sender, bool& continue_open) {
    sender.AddPassword("from the event");
    continue_open = true;
  };
  EXPECT_TRUE(PasswordHandler(Default()));
  // With no dialog no event loop has run yet, so the timer gets its turn here.
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  EXPECT_TRUE(Engine().HasPassword("from the event"));
  // This fixture's TearDown does not reset the event, and the default session is shared with the
  // tests that follow.
  Default().OnPassword = nullptr;
}

TEST_F(PasswordDialogTest, FailureOfAButtonIsReportedAndTheDialogStays) {
  // A session that cannot start cannot take a password.
  TTorvikSession unnamed;
  std::vector<std::string> reports;
  // The report function is replaced for the process and refers to a local vector, so the former
  // one is kept and put back below.
  const platform::db::TExceptionReport saved = platform::db::SetExceptionReport(
      [&](const std::exception& error) { reports.push_back(error.what()); });
  TTorvikPasswordDialog dialog(unnamed);
  ShowActive(dialog);
  Type(dialog, "lost");
  QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
  platform::db::SetExceptionReport(saved);
  // Comparing the whole vector also proves that the failure was reported exactly once.
  EXPECT_EQ(reports, std::vector<std::string>{"Session name is missing."});
  // AddPassword threw inside Run, so accept() was not reached.
  EXPECT_TRUE(dialog.isVisible());
}

// The dialog as the user sees it: every control inside the client area,
// none over another, every caption readable in full. With
// TORVIK_PW_SCREENSHOT set, the picture is written to that file.
TEST_F(PasswordDialogTest, ControlsFitTheClientArea) {
  TTorvikPasswordDialog dialog(Default());
  ShowActive(dialog);
  const std::vector<QWidget*> controls = {dialog.Edit(),         dialog.AddButton(),
                                          dialog.RemoveButton(), dialog.RemoveAllButton(),
                                          dialog.OKButton(),     dialog.CancelButton()};
  std::vector<QRect> places;
  for (QWidget* control : controls) {
    // Four of the controls are children of the group box, so their places are mapped to the
    // dialog's coordinates to be comparable.
    places.emplace_back(control->mapTo(&dialog, QPoint(0, 0)), control->size());
    EXPECT_TRUE(dialog.rect().contains(places.back())) << control->metaObject()->className();
  }
  for (size_t i = 0; i < places.size(); ++i) {
    // Starting at i + 1 compares each pair once and no control with itself: 15 pairs for the six
    // controls.
    for (size_t j = i + 1; j < places.size(); ++j) EXPECT_FALSE(places[i].intersects(places[j]));
  }
  for (QPushButton* button : {dialog.AddButton(), dialog.RemoveButton(), dialog.RemoveAllButton(),
                              dialog.OKButton(), dialog.CancelButton()}) {
    // The '&' marks the mnemonic and is not drawn, so "Re&move all" is measured as "Remove all".
    const QString caption = QString(button->text()).remove('&');
    EXPECT_LT(button->fontMetrics().horizontalAdvance(caption), button->width())
        << caption.toStdString();
  }
  const QRect box(dialog.GroupBox()->mapTo(&dialog, QPoint(0, 0)), dialog.GroupBox()->size());
  EXPECT_TRUE(dialog.rect().contains(box));
  Type(dialog, "abc");
  if (const char* path = getenv("TORVIK_PW_SCREENSHOT")) {
    EXPECT_TRUE(dialog.grab().save(path));
  }
}

// An encrypted table opened as a TTorvikTable with empty session and
// database names, the dialog installed as the program's password asker.
class EncryptedTableDialogTest : public PasswordDialogTest {
 protected:
  void SetUp() override {
    // The base SetUp starts the session and has to run before the table is created and the dialog
    // installed.
    PasswordDialogTest::SetUp();
    std::string pattern = "/tmp/torvik-pw-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    torvik::TTableDefinition definition;
    definition.table_name = directory_ + "/phones";
    definition.fields = {torvik::data_testing::Field("Key", torvik::eftInteger)};
    definition.indexes = {torvik::data_testing::PrimaryIndex({1})};
    definition.password = "Secret";
    torvik::CreateTable(definition);
    InstallPasswordDialog();
    table_.SetTableName(directory_ + "/phones");
  }
  void TearDown() override {
    // The table is closed while its session still runs and its files still exist; the directory
    // goes last.
    table_.Close();
    PasswordDialogTest::TearDown();
    std::filesystem::remove_all(directory_);
  }

  // The engine error code of opening the table (0 when it opens).
  int Open() {
    return CodeOf([&] { table_.Open(); });
  }

  std::string directory_;
  TTorvikTable table_;
};

// The matching password is the first of the two, so the open must find it with another one added
// after it.
TEST_F(EncryptedTableDialogTest, TwoPasswordsAddedAndAnEmptyOkOpenTheTable) {
  WhenDialogShows([](TTorvikPasswordDialog& dialog) {
    Type(dialog, "Secret");
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    Type(dialog, "another");
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
  });
  EXPECT_EQ(Open(), 0);
  EXPECT_TRUE(table_.Active());
  EXPECT_EQ(Engine().Passwords().Count(), 2);
}

TEST_F(EncryptedTableDialogTest, AWrongPasswordAsksAgain) {
  int shown = 0;
  // Declared before it is assigned, so that the lambda can capture it by reference and schedule
  // itself again.
  std::function<void(TTorvikPasswordDialog&)> answer;
  answer = [&](TTorvikPasswordDialog& dialog) {
    Type(dialog, ++shown == 1 ? "secret" : "Secret");
    // Has to come before the click: the second dialog opens within the same Open() call, with no
    // chance to set up its answer in between. The first answer, "secret", differs from the
    // password only in case.
    if (shown == 1) WhenDialogShows(answer);
    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
  };
  WhenDialogShows(answer);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(table_.Active());
}

// Cancel ends the open with kErrPasswordRequired but takes nothing back, so "guess" is still in
// the session.
TEST_F(EncryptedTableDialogTest, CancelFailsWith10498AndKeepsThePassword) {
  WhenDialogShows([](TTorvikPasswordDialog& dialog) {
    Type(dialog, "guess");
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  });
  EXPECT_EQ(Open(), torvik::kErrPasswordRequired);
  EXPECT_FALSE(table_.Active());
  EXPECT_TRUE(Engine().HasPassword("guess"));
}

}  // namespace
}  // namespace tables
