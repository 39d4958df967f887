/*
 * Drives the picker through real key and mouse events while its modal loop runs. The fixture
 * installs an application with recording dialogs, so a reported error becomes an entry in a list
 * instead of a blocking box. Each picking test passes its user actions to Exec and then checks the
 * dialog result, the combo text and, for the failing case, the recorded boxes.
 */
#include "app/UlViewUnit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/recording_dialogs.h"

namespace nabor {
namespace {

class PickerTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before the dialogs are moved into the application, which owns them
  // from then on; dialogs_ is valid only as long as application_ lives.
  PickerTest() {
    auto dialogs = std::make_unique<testing::TRecordingDialogs>();
    dialogs_ = dialogs.get();
    application_ = std::make_unique<TApplication>(std::move(dialogs));
    combo_.setEditable(true);
    combo_.setEditText(QStringLiteral("SAD"));
    for (const char* name : {"SADOVAYA", "NOVO-SADOVAYA"}) {
      picker_.ListBox1()->addItem(QString::fromLatin1(name));
    }
  }

  // Shows the picker modally and runs `act` once it is up.
  int Exec(std::function<void()> act) {
    // The zero timer cannot fire before exec() starts its event loop, so `act` runs with the
    // picker already up. If `act` leaves the picker open, reject() ends the loop, which would
    // otherwise block the test.
    QTimer::singleShot(0, &picker_, [this, act] {
      act();
      if (picker_.isVisible()) picker_.reject();  // what the user would have had to do
    });
    return picker_.exec();
  }

  testing::TRecordingDialogs* dialogs_ = nullptr;
  std::unique_ptr<TApplication> application_;
  QComboBox combo_;
  // Declared after combo_, because the picker holds a reference to it and members are destroyed in
  // reverse order.
  TUlViewForm picker_{combo_};
};

TEST_F(PickerTest, IsABorderlessListOfTheDesignedSize) {
  EXPECT_TRUE(picker_.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(picker_.isModal());
  EXPECT_EQ(picker_.size(), QSize(298, 155));
  picker_.show();
  // The layout has zero margins, so the list covers the whole client area.
  EXPECT_EQ(picker_.ListBox1()->geometry(), picker_.rect());
  EXPECT_EQ(picker_.ListBox1()->visualItemRect(picker_.ListBox1()->item(0)).height(), 16);
  picker_.grab().save(QStringLiteral("/tmp/nabor_street_picker.png"));
  picker_.hide();
}

TEST_F(PickerTest, EnterTakesTheSelectedStreetAndCloses) {
  const int result = Exec([this] {
    picker_.ListBox1()->setCurrentRow(1);
    QTest::keyClick(picker_.ListBox1(), Qt::Key_Return);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(combo_.currentText(), QStringLiteral("NOVO-SADOVAYA"));
}

TEST_F(PickerTest, ADoubleClickTakesTheStreet) {
  const int result = Exec([this] {
    QListWidget* list = picker_.ListBox1();
    const QRect item = list->visualItemRect(list->item(0));
    // The single click selects row 0 first, as TakeSelected needs a row that is both current and
    // selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(combo_.currentText(), QStringLiteral("SADOVAYA"));
}

TEST_F(PickerTest, EnterWithoutASelectionReportsTheIndexErrorAndStays) {
  bool still_open = false;
  const int result = Exec([this, &still_open] {
    QTest::keyClick(picker_.ListBox1(), Qt::Key_Return);
    still_open = picker_.isVisible();
    QTest::keyClick(picker_.ListBox1(), Qt::Key_A);  // other keys do nothing
    still_open = still_open && picker_.isVisible();
  });
  EXPECT_TRUE(still_open);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(combo_.currentText(), QStringLiteral("SAD"));
  // One box for two keys: Enter reported the error, the letter A did not.
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  EXPECT_TRUE(dialogs_->boxes[0].error);
  EXPECT_EQ(dialogs_->boxes[0].text, QStringLiteral("List index out of bounds (-1)"));
}

}  // namespace
}  // namespace nabor
