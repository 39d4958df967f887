/*
 * Drives the real search window over a generated directory and checks it against the same data
 * generated again in memory. The fixture makes the folder current, builds application, window and
 * picker in that order, and waits for the activation, so a test starts with the cache filled and
 * the first banner shown. Tests type or call handlers, then read the current record of table 1,
 * the widgets and the recorded message boxes. The last fixture tests and the one outside it also
 * start the built program as a separate process.
 */
#include "app/TablUnit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <set>
#include <sstream>

#include "app/UlViewUnit.h"
#include "app/recording_dialogs.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/rx_gif_animator.h"
#include "app/widgets/secret_panel.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"
#include "platform/os/locale.h"
#include "tables/TorvikTb.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"
#include "tools/torvik/commands.h"
#include "tools/torvik/demo_directory.h"

namespace nabor {
namespace {

namespace fs = std::filesystem;

// Both values go into the files written by RunDemo and into the expected data of Demo(). They must
// be the same in both places, or the expectations describe another directory.
constexpr uint64_t kSeed = 7;
constexpr size_t kSubscribers = 3000;

// A demo directory in a fresh temporary folder, made current while the test
// runs; the window over it, its picker, and the boxes it shows recorded.
class FindFormTest : public ::testing::Test {
 protected:
  // The configuration folder is redirected before the window is made, so that telkat.ini is kept
  // away from the user's own settings. The current directory changes before that too, because the
  // window opens its tables by bare file names. The picker comes after the window, since it is
  // built on the window's combo.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_TRUE(config_.isValid());
    saved_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("nabor"));
    std::istringstream in;
    std::ostringstream out, err;
    tools::CommandStreams streams{in, out, err};
    tools::RunDemo({folder_.path().toStdString(), kSubscribers, kSeed}, streams);
    saved_directory_ = fs::current_path();
    fs::current_path(folder_.path().toStdString());

    auto dialogs = std::make_unique<testing::TRecordingDialogs>();
    // Ownership moves to the application, so this pointer is good only until `application_` is
    // reset.
    dialogs_ = dialogs.get();
    application_ = std::make_unique<TApplication>(std::move(dialogs));
    form_ = std::make_unique<TFindForm>(*application_);
    picker_ = std::make_unique<TUlViewForm>(*form_->ComboBox1(), form_.get());
    form_->SetUlViewForm(picker_.get());
    form_->show();
    form_->activateWindow();
    // The activation runs FormActivate, which fills the street cache and starts the timer. Without
    // this wait a test could begin before that and lose the street it has just set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // The activation showed its first banner without a word.
    ASSERT_TRUE(dialogs_->boxes.empty()) << dialogs_->boxes[0].text.toStdString();
  }

  // Taken down in the reverse order of making: the picker uses the window's combo, and the window
  // refers to the application. The session and the directory are let go after the window has
  // released its tables.
  void TearDown() override {
    picker_.reset();
    form_.reset();
    application_.reset();
    tables::Sessions().DefaultSession()->SetActive(false);
    fs::current_path(saved_directory_);
    qputenv("XDG_CONFIG_HOME", saved_config_);
  }

  std::string Field(const char* name) const {
    return form_->TorvikTable1()->FieldByName(name)->AsString();
  }
  QString Text(const char* name) const { return application_->Codec().Decode(Field(name)); }
  // Types `text` key by key into `edit`, as a user types; letters beyond
  // ASCII come as the text of a key without a key code.
  static void Type(QWidget* edit, const QString& text) {
    edit->setFocus();
    for (const QChar character : text) {
      if (character.unicode() < 0x80) {
        QTest::keyClick(edit, character.toLatin1());
      } else {
        // keyClick takes a plain char, which cannot carry a Cyrillic letter, so the letter travels
        // as the event's text.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
      }
    }
  }

  const tools::DemoDirectory& Demo() {
    // Generated once and shared by the tests of the process. The arguments stand in the opposite
    // order to those of RunDemo: seed first, then count.
    static const tools::DemoDirectory demo = tools::GenerateDemoDirectory(kSeed, kSubscribers);
    return demo;
  }
  // The number a nearest search for `key` lands on.
  std::string NearestNumber(const std::string& key) {
    std::set<std::string> numbers;
    for (const auto& subscriber : Demo().subscribers) numbers.insert(subscriber.number);
    // Numbers are compared as text: the key "12300", typed as "0123", finds the first number not
    // below it, such as "123001" if there is one. A key beyond the last number gives the last one,
    // as the table's seek is expected to do. The directory must not be empty, or rbegin has
    // nothing to point at.
    const auto found = numbers.lower_bound(key);
    return found != numbers.end() ? *found : *numbers.rbegin();
  }

  QTemporaryDir folder_;
  QTemporaryDir config_;
  QByteArray saved_config_;
  fs::path saved_directory_;
  testing::TRecordingDialogs* dialogs_ = nullptr;
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<TFindForm> form_;
  std::unique_ptr<TUlViewForm> picker_;
};

// Besides the places and captions this checks what construction and activation leave behind: four
// open read-only tables, a running timer, a filled street cache and the number order with its
// panel showing.
TEST_F(FindFormTest, TheWindowIsLaidOutAsDesigned) {
  EXPECT_EQ(form_->windowTitle(), QString::fromUtf8("Поиск телефонов"));
  EXPECT_EQ(form_->geometry(), QRect(153, 99, 668, 378));
  EXPECT_EQ(form_->SecretPanel1()->geometry(), QRect(0, 0, 668, 80));
  EXPECT_EQ(form_->RxGIFAnimator1()->size(), QSize(468, 60));
  EXPECT_EQ(form_->DBGrid1()->geometry(), QRect(0, 80, 668, 177));
  QStringList titles;
  std::vector<int> widths;
  for (const TColumn& column : form_->DBGrid1()->Columns()) {
    titles.push_back(column.title);
    widths.push_back(column.width);
  }
  EXPECT_EQ(titles, (QStringList{QString::fromUtf8("№ тел."), QString::fromUtf8("ФИО/Организация"),
                                 QString::fromUtf8("Улица"), QString::fromUtf8("Дом"),
                                 QString::fromUtf8("Корп.")}));
  EXPECT_EQ(widths,
            (std::vector<int>{TColumn::kDefaultWidth, 300, 203, 37, TColumn::kDefaultWidth}));
  // The designed columns fit the grid: nothing to scroll sideways.
  EXPECT_EQ(form_->DBGrid1()->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(form_->DBGrid1()->horizontalScrollBar()->isVisible());
  EXPECT_EQ(form_->RadioSort()->title(), QString::fromUtf8("Сортировка"));
  EXPECT_EQ(form_->RadioSortItem(0)->text(), QString::fromUtf8("По № тел."));
  EXPECT_EQ(form_->RadioSortItem(1)->text(), QString::fromUtf8("По адресу"));
  EXPECT_EQ(form_->RadioSortItem(2)->text(), QString::fromUtf8("По ФИО"));
  EXPECT_TRUE(form_->RadioSortItem(0)->isChecked());
  for (QFrame* panel : {form_->PanelTel(), form_->PanelAddr(), form_->PanelName()}) {
    EXPECT_EQ(panel->geometry(), form_->PanelTel()->geometry());
    EXPECT_EQ(panel->size(), QSize(361, 73));
  }
  EXPECT_TRUE(form_->PanelTel()->isVisible());
  EXPECT_FALSE(form_->PanelAddr()->isVisible());
  EXPECT_FALSE(form_->PanelName()->isVisible());
  EXPECT_EQ(form_->Edit1()->width(), 64);
  EXPECT_EQ(form_->Edit6()->width(), 288);
  EXPECT_EQ(form_->ComboBox1()->width(), 297);
  EXPECT_EQ(form_->Edit3()->width(), 52);
  EXPECT_EQ(form_->Edit4()->width(), 40);
  EXPECT_EQ(form_->Timer1()->interval(), 30000);
  EXPECT_TRUE(form_->Timer1()->isActive());  // since the activation
  for (tables::TTorvikTable* table : {form_->TorvikTable1(), form_->TorvikTable2(),
                                      form_->TorvikTable3(), form_->TorvikTable4()}) {
    EXPECT_TRUE(table->Active());
    EXPECT_TRUE(table->ReadOnly());
    EXPECT_EQ(table->LockRetryCount(), 15);
    EXPECT_EQ(table->LockWaitTime(), 100);
    EXPECT_STREQ(table->EngineVersion(), "1.19");
  }
  EXPECT_EQ(form_->TorvikTable1()->IndexFieldNames(), "Numtel");
  EXPECT_EQ(form_->TorvikTable2()->IndexName(), "indkodul");
  EXPECT_EQ(form_->TorvikTable2()->MasterSource(), form_->DataSource1());
  EXPECT_EQ(form_->StreetCache().Count(), static_cast<int>(tools::kDemoStreetCount));
}

// Typing searches after every key, so "3456" passes through 300000, 340000 and 345000 before
// 345600; the check applies to the last one. Clearing the field first is a search of its own, for
// 0, so no case starts from the record of the case before.
TEST_F(FindFormTest, TheNumberRules) {
  const struct {
    const char* typed;
    const char* key;
  } cases[] = {
      {"5", "500000"},    {"12", "120000"},      {"0123", "12300"},
      {"3456", "345600"}, {"4567891", "456789"},  // a seventh digit is ignored
  };
  for (const auto& [typed, key] : cases) {
    form_->Edit1()->clear();
    Type(form_->Edit1(), QString::fromLatin1(typed));
    EXPECT_EQ(Field("Numtel"), NearestNumber(key)) << typed;
    // The grid shows the subscriber with its street name.
    EXPECT_TRUE(
        form_->DBGrid1()->CurrentRowText().startsWith(QString::fromStdString(Field("Numtel"))));
  }
  for (const auto& box : dialogs_->boxes) ADD_FAILURE() << box.text.toStdString();
  form_->Edit1()->clear();  // an empty field searches "0"
  EXPECT_EQ(Field("Numtel"), NearestNumber("0"));
  EXPECT_TRUE(dialogs_->boxes.empty());

  Type(form_->Edit1(), QStringLiteral("3"));
  const std::string before = Field("Numtel");
  Type(form_->Edit1(), QStringLiteral("x"));  // "3x": letters
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_TRUE(dialogs_->boxes[0].error);
  // The padded text is the one converted, so the message quotes "3x0000" and not the "3x" in the
  // field.
  EXPECT_EQ(dialogs_->boxes[0].text, QStringLiteral("'3x0000' is not a valid integer value"));
  EXPECT_EQ(Field("Numtel"), before);  // the grid stays where it was
}

TEST_F(FindFormTest, TheGridShowsTheSubscribersStreetName) {
  Type(form_->Edit1(), QStringLiteral("45"));
  std::string street;
  // The expected name is found through the street code in the generated data, independently of the
  // lookup field under test. An unknown code leaves it empty and fails the comparison.
  for (const tools::DemoStreet& entry : Demo().streets) {
    if (entry.code == Field("kodul")) street = entry.name;
  }
  EXPECT_EQ(Text("NameUl"), QString::fromUtf8(street.c_str()));
  EXPECT_TRUE(form_->DBGrid1()->CurrentRowText().contains(QString::fromUtf8(street.c_str())));
}

TEST_F(FindFormTest, TheNameOrderFindsANameTypedKeyByKey) {
  form_->RadioSortItem(2)->click();
  EXPECT_TRUE(form_->PanelName()->isVisible());
  EXPECT_FALSE(form_->PanelTel()->isVisible());
  EXPECT_TRUE(form_->Edit6()->hasFocus());
  const QString name = QString::fromUtf8(Demo().subscribers[42].name.c_str());
  Type(form_->Edit6(), name);
  // Compared by name and not by number, since subscribers may share a name, and in capitals, so a
  // difference of case does not count.
  EXPECT_EQ(Text("Name").toUpper(), name.toUpper());
  EXPECT_TRUE(form_->DBGrid1()->CurrentRowText().contains(Text("Name")));
}

// Changing the index must not move the current record, and hiding a panel must not clear its
// field. Clicking back sets no text, so no new search hides a lost record.
TEST_F(FindFormTest, SwitchingOrderKeepsTheSubscriberAndTheTexts) {
  Type(form_->Edit1(), QStringLiteral("45"));
  const std::string number = Field("Numtel");
  form_->RadioSortItem(2)->click();
  EXPECT_EQ(Field("Numtel"), number);
  form_->RadioSortItem(0)->click();
  EXPECT_EQ(form_->Edit1()->text(), QStringLiteral("45"));
  EXPECT_EQ(Field("Numtel"), number);
}

TEST_F(FindFormTest, AnExactStreetSetsTheCodeAndTheHouseSearchFindsIt) {
  form_->RadioSortItem(1)->click();
  EXPECT_TRUE(form_->ComboBox1()->hasFocus());
  const tools::DemoStreet& street = Demo().streets[17];
  // Typed in small letters: shown upper-cased.
  Type(form_->ComboBox1(), QString::fromUtf8(street.name.c_str()).toLower());
  // Moving the focus in code gives a reason that is neither popup nor window change, so
  // eventFilter takes it for an exit and looks the street up.
  form_->Edit3()->setFocus();  // leaving the combo
  EXPECT_EQ(form_->ComboBox1()->currentText(), QString::fromUtf8(street.name.c_str()));
  EXPECT_EQ(form_->SelectedStreetCode(), street.code);
  EXPECT_TRUE(dialogs_->boxes.empty());
  Type(form_->Edit3(), QStringLiteral("1"));
  // The key is the street's code, house 1 and no korpus. The nearest record at or after it is
  // still in the street as long as the street has a house from 1 up; a wrong code would land in
  // another one.
  EXPECT_EQ(Field("kodul"), street.code);
}

// A code is set first, so that keeping it can be told from never having had one. The unknown name
// and the empty text must both leave it alone, but just the first may show a box.
TEST_F(FindFormTest, NoMatchingStreetGivesTheMessageAndKeepsTheCode) {
  form_->RadioSortItem(1)->click();
  Type(form_->ComboBox1(), QString::fromUtf8(Demo().streets[3].name.c_str()));
  form_->ComboBox1Exit();
  const std::string code = form_->SelectedStreetCode();
  ASSERT_FALSE(code.empty());
  form_->ComboBox1()->setEditText(QStringLiteral("ZZZ-NO-SUCH"));
  form_->ComboBox1Exit();
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_EQ(dialogs_->boxes[0].caption, QString::fromUtf8("Ошибка"));
  EXPECT_EQ(dialogs_->boxes[0].text, QString::fromUtf8("Нет такой улицы. Повторите ввод"));
  EXPECT_EQ(form_->SelectedStreetCode(), code);
  form_->ComboBox1()->setEditText(QString());
  form_->ComboBox1Exit();  // an empty text keeps the code, without a box
  EXPECT_EQ(form_->SelectedStreetCode(), code);
  EXPECT_EQ(dialogs_->boxes.size(), 1u);
}

TEST_F(FindFormTest, APartOfSeveralNamesListsThemInTableOrderAndEnterTakesOne) {
  // Every demo street name that holds the text, in the table's order.
  const QString part = QString::fromUtf8(Demo().streets[5].name.c_str()).left(4);
  QStringList expected;
  for (const tools::DemoStreet& street : Demo().streets) {
    const QString name = QString::fromUtf8(street.name.c_str());
    if (name.contains(part)) expected.push_back(name);
  }
  // The test takes the second entry, so a single match would leave expected[1] out of range.
  ASSERT_GT(expected.size(), 1);
  form_->ComboBox1()->setEditText(part);
  QStringList listed;
  // The picker's exec blocks inside ComboBox1Exit, so the user's part is queued beforehand and
  // runs in the picker's own event loop. Without it the call would wait for a key that never
  // comes.
  QTimer::singleShot(0, picker_.get(), [&] {
    for (int i = 0; i < picker_->ListBox1()->count(); ++i)
      listed.push_back(picker_->ListBox1()->item(i)->text());
    EXPECT_EQ(picker_->pos(), form_->pos() + QPoint(200, 100));
    picker_->ListBox1()->setCurrentRow(1);
    QTest::keyClick(picker_->ListBox1(), Qt::Key_Return);
  });
  form_->ComboBox1Exit();
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(form_->ComboBox1()->currentText(), expected[1]);
  std::string code;
  for (const tools::DemoStreet& street : Demo().streets) {
    if (QString::fromUtf8(street.name.c_str()) == expected[1]) code = street.code;
  }
  EXPECT_EQ(form_->SelectedStreetCode(), code);
  EXPECT_TRUE(dialogs_->boxes.empty());
  // The window active again after its picker is no new activation: the
  // street just chosen stays.
  EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  // Gives late activation events time to arrive; one taken for a new activation would clear the
  // code checked next.
  QTest::qWait(50);
  EXPECT_EQ(form_->SelectedStreetCode(), code);
}

TEST_F(FindFormTest, BannersTurnOnTicksAndTheStripHidesForGood) {
  // The demo's banners alternate, image first.
  EXPECT_FALSE(form_->SecretPanel1()->Active());
  EXPECT_FALSE(form_->RxGIFAnimator1()->Empty());
  form_->grab().save(QStringLiteral("/tmp/nabor_find_form_image_banner.png"));
  form_->Timer1Timer();
  EXPECT_TRUE(form_->SecretPanel1()->Active());
  EXPECT_GT(form_->SecretPanel1()->Lines().size(), 4);
  // Scrolls the text by hand, without waiting for the panel's own timer, so the picture has lines
  // in view.
  for (int step = 0; step < 70; ++step) form_->SecretPanel1()->Step();
  form_->grab().save(QStringLiteral("/tmp/nabor_find_form_text_banner.png"));
  const int banners = form_->TorvikTable4()->RecordCount();
  // One tick has been made above, so the loop starts at 1: with 4 banners, 1 + 3 ticks lead back
  // to record 1, an image banner again.
  for (int i = 1; i < banners; ++i) form_->Timer1Timer();
  EXPECT_EQ(form_->TorvikTable4()->RecNo(), 1);  // wrapped round to the first
  EXPECT_FALSE(form_->SecretPanel1()->Active());
  EXPECT_TRUE(dialogs_->boxes.empty());
}

TEST_F(FindFormTest, ADoubleClickHidesTheStripForGoodAndGrowsTheGrid) {
  QTest::mouseDClick(form_->SecretPanel1(), Qt::LeftButton);
  EXPECT_EQ(form_->SecretPanel1()->height(), 0);
  // The grid takes over the strip's 80: 177 + 80 = 257. The resize below lays the window out again
  // and must not bring the strip back.
  EXPECT_EQ(form_->DBGrid1()->geometry(), QRect(0, 0, 668, 257));
  form_->resize(700, 378);
  EXPECT_EQ(form_->DBGrid1()->geometry(), QRect(0, 0, 700, 257));
  form_->grab().save(QStringLiteral("/tmp/nabor_find_form_no_strip.png"));
}

TEST_F(FindFormTest, ClosingStopsTheTimerAndClosesTheTables) {
  // close() reaches FormClose through closeEvent, the way a user's closing does.
  form_->close();
  EXPECT_FALSE(form_->Timer1()->isActive());
  for (tables::TTorvikTable* table : {form_->TorvikTable1(), form_->TorvikTable2(),
                                      form_->TorvikTable3(), form_->TorvikTable4()}) {
    EXPECT_FALSE(table->Active());
  }
}

TEST_F(FindFormTest, ActivationAgainClearsTheStreetAndRebuildsTheCache) {
  form_->RadioSortItem(1)->click();
  Type(form_->ComboBox1(), QString::fromUtf8(Demo().streets[9].name.c_str()));
  form_->ComboBox1Exit();
  ASSERT_EQ(form_->SelectedStreetCode(), Demo().streets[9].code);
  // The combo holds a full street name, so the list gets that one entry. It is there to show that
  // the activation empties the items as well as the code.
  form_->ComboBox1DropDown();
  EXPECT_EQ(form_->ComboBox1()->count(), 1);
  // Called directly, without the focus leaving the window, so the rule for returning from the
  // picker plays no part.
  form_->FormActivate();
  EXPECT_EQ(form_->SelectedStreetCode(), "");
  EXPECT_EQ(form_->ComboBox1()->count(), 0);
  EXPECT_EQ(form_->StreetCache().Count(), static_cast<int>(tools::kDemoStreetCount));
  EXPECT_EQ(form_->TorvikTable4()->RecNo(), 1);  // the first banner again
}

TEST_F(FindFormTest, ThePlaceSurvivesARestartThroughTelkatIni) {
  form_->setGeometry(60, 70, 700, 400);
  form_->close();
  picker_.reset();
  form_.reset();
  form_ = std::make_unique<TFindForm>(*application_);
  // A new window has the designed place until it is shown; the stored one is applied then. The
  // grid's width of 700 shows that the layout followed.
  EXPECT_EQ(form_->geometry(), QRect(153, 99, 668, 378));  // designed until shown
  form_->show();
  EXPECT_EQ(form_->geometry(), QRect(60, 70, 700, 400));
  EXPECT_EQ(form_->DBGrid1()->width(), 700);
  EXPECT_TRUE(QFile::exists(config_.filePath(QStringLiteral("nabor/telkat.ini"))));
}

TEST_F(FindFormTest, TheProgramSavesAPictureOfTheWindowAfterTypingANumber) {
  // A relative name is taken from where the program starts, not from the
  // directory it changes to.
  const QString picture = config_.filePath(QStringLiteral("window.png"));
  QProcess program;
  program.setWorkingDirectory(config_.path());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
  program.setProcessEnvironment(environment);
  // NABOR_BINARY is the path of the built program, set by the build. The last argument is the
  // directory with the tables, while the picture's bare name belongs to the working directory set
  // above.
  program.start(QStringLiteral(NABOR_BINARY),
                {QStringLiteral("--screenshot"), QStringLiteral("window.png"),
                 QStringLiteral("--number"), QStringLiteral("45"), folder_.path()});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardOutput()).trimmed(), picture);
  const QImage image(picture);
  EXPECT_EQ(image.size(), QSize(668, 378));
  // The configuration folder is removed with the fixture, so a copy is kept for looking at.
  image.save(QStringLiteral("/tmp/nabor_program_window.png"));

  // On a screen of twice the density the window keeps its layout at twice
  // the pixels.
  environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(NABOR_BINARY),
                {QStringLiteral("--screenshot"), picture, folder_.path()});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(QImage(picture).size(), QSize(2 * 668, 2 * 378));
}

TEST_F(FindFormTest, TheKeyboardFollowsTheLayoutAndCopiesTheSubscriber) {
  form_->RadioSortItem(0)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form_->Edit1());
  QTest::keyClicks(form_->Edit1(), QStringLiteral("45"));
  // The next field in the tab order is the combo, but Qt skips widgets that are not visible, and
  // so the grid is reached.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // past the hidden panels
  ASSERT_EQ(QApplication::focusWidget(), form_->DBGrid1());
  QTest::keyClick(form_->DBGrid1(), Qt::Key_Down);
  QTest::keyClick(form_->DBGrid1(), Qt::Key_C, Qt::ControlModifier);
  const QStringList cells = QApplication::clipboard()->text().split(QLatin1Char('\t'));
  ASSERT_EQ(cells.size(), 5);
  EXPECT_EQ(cells[0], QString::fromStdString(Field("Numtel")));
  // The seek lands at 450000 or above and the Down key goes one record further, hence strictly
  // greater. With six digits on both sides, comparing as text gives the same answer as comparing
  // as numbers.
  EXPECT_GT(cells[0], QStringLiteral("450000"));
  EXPECT_EQ(cells[2], Text("NameUl"));
  EXPECT_FALSE(cells[2].isEmpty());
}

// Stands outside the fixture, as it needs a folder without tables. The window's constructor raises
// when the first table cannot be opened, and the program must end with an error code and not show
// an empty window.
TEST(NaborProgramTest, WithoutItsTablesTheProgramEndsWithTheEnginesMessage) {
  QTemporaryDir empty;
  QProcess program;
  // Output and errors are read as one, so the test does not depend on which stream carries the
  // message.
  program.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(NABOR_BINARY), {empty.path()});
  ASSERT_TRUE(program.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(program.readAll());
  EXPECT_NE(program.exitCode(), 0);
  // base2.DAT is the first table the window opens, so it is the one the message names.
  EXPECT_TRUE(output.contains(QStringLiteral("base2.DAT"))) << output.toStdString();

  program.start(QStringLiteral(NABOR_BINARY), {QStringLiteral("--version")});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(QString::fromLocal8Bit(program.readAll()).contains(QStringLiteral("1.19")));
}

}  // namespace
}  // namespace nabor
