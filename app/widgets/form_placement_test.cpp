/*
 * Runs windows through show, close and a second start, and checks both the ini file and the
 * geometry that comes back. A restart is played by destroying the first window with its placement
 * and making a fresh one with the same object name, since that name picks the section. The
 * designed place, 153, 99, 668 by 378, is what a window must keep when nothing usable is stored.
 */
#include "app/widgets/form_placement.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace nabor {
namespace {

// The user's configuration directory is a fresh temporary one.
class FormPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    saved_config_ = qgetenv("XDG_CONFIG_HOME");
    // On Linux QStandardPaths takes the configuration directory from this variable and adds the
    // application name, which gives nabor/telkat.ini under the temporary directory.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("nabor"));
  }
  void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_config_); }

  // A window as the program makes it: designed place, object name.
  static std::unique_ptr<QWidget> MakeForm() {
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("FindForm"));
    form->setGeometry(153, 99, 668, 378);
    return form;
  }

  QTemporaryDir config_;
  QByteArray saved_config_;
};

TEST_F(FormPlacementTest, ThePlaceSurvivesARestart) {
  {
    auto form = MakeForm();
    TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
    EXPECT_EQ(placement.IniFilePath(), config_.filePath(QStringLiteral("nabor/telkat.ini")));
    // The first show finds no file and restores nothing; the place set after it is the one that
    // the close saves.
    form->show();
    form->setGeometry(40, 50, 500, 300);
    form->close();
  }
  QSettings stored(config_.filePath(QStringLiteral("nabor/telkat.ini")), QSettings::IniFormat);
  EXPECT_EQ(stored.value(QStringLiteral("FindForm/Width")).toInt(), 500);

  auto form = MakeForm();
  TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
  form->show();
  EXPECT_EQ(form->geometry(), QRect(40, 50, 500, 300));
}

TEST_F(FormPlacementTest, AMaximisedWindowComesBackMaximisedOverItsNormalPlace) {
  {
    auto form = MakeForm();
    TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
    form->show();
    form->showMaximized();
    form->close();
  }
  auto form = MakeForm();
  TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
  form->show();
  EXPECT_TRUE(form->isMaximized());
  // The close must have stored the normal size of 668 by 378, not the maximised one. Only the size
  // is compared, not the position.
  EXPECT_EQ(form->normalGeometry().size(), QSize(668, 378));
}

TEST_F(FormPlacementTest, DamagedOrOffScreenEntriesLeaveTheDesignedPlace) {
  const QString path = config_.filePath(QStringLiteral("nabor/telkat.ini"));
  // Each case spoils one entry and keeps the other three usable, so a single bad number must be
  // enough to drop the whole place.
  const struct {
    const char* left;
    const char* top;
    const char* width;
    const char* height;
  } cases[] = {
      {"abc", "10", "500", "300"},     // no integer
      {"10", "10", "0", "300"},        // no width
      {"10", "10", "500", "-5"},       // negative height
      {"-30000", "10", "500", "300"},  // off every screen
      {"10", "10", "90000", "300"},    // larger than the screens
  };
  for (const auto& entry : cases) {
    {
      // The inner block destroys the QSettings, which writes the file out before the placement
      // reads it.
      QSettings settings(path, QSettings::IniFormat);
      settings.setValue(QStringLiteral("FindForm/Left"), entry.left);
      settings.setValue(QStringLiteral("FindForm/Top"), entry.top);
      settings.setValue(QStringLiteral("FindForm/Width"), entry.width);
      settings.setValue(QStringLiteral("FindForm/Height"), entry.height);
    }
    auto form = MakeForm();
    TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
    placement.RestoreFormPlacement();
    EXPECT_EQ(form->geometry(), QRect(153, 99, 668, 378)) << entry.left << " " << entry.width;
  }
  // No file at all.
  ASSERT_TRUE(QFile::remove(path));
  auto form = MakeForm();
  TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
  form->show();
  EXPECT_EQ(form->geometry(), QRect(153, 99, 668, 378));
}

TEST_F(FormPlacementTest, EachWindowHasItsOwnSection) {
  auto form = MakeForm();
  TFormPlacement placement(*form, QStringLiteral("telkat.ini"));
  auto other = std::make_unique<QWidget>();
  other->setObjectName(QStringLiteral("UlViewForm"));
  other->setGeometry(10, 20, 298, 155);
  TFormPlacement other_placement(*other, QStringLiteral("telkat.ini"));
  // The second save opens the same file again and must keep the section the first one wrote.
  placement.SaveFormPlacement();
  other_placement.SaveFormPlacement();
  QSettings stored(placement.IniFilePath(), QSettings::IniFormat);
  EXPECT_EQ(stored.value(QStringLiteral("FindForm/Left")).toInt(), 153);
  EXPECT_EQ(stored.value(QStringLiteral("UlViewForm/Left")).toInt(), 10);
}

}  // namespace
}  // namespace nabor
