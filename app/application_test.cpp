/*
 * Checks the application from both ends: errors reported through the data layer must reach its
 * error box only during its lifetime, and message boxes must return what the dialogs answer.
 * Recording dialogs stand in for the screen in both tests.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include "app/recording_dialogs.h"
#include "platform/db/db_error.h"
#include "platform/db/exception_report.h"
#include "platform/rtl/exceptions.h"

namespace nabor {
namespace {

using testing::TRecordingDialogs;

TEST(ApplicationTest, ReportedErrorsGoToTheErrorBoxWhileTheApplicationLives) {
  std::vector<std::string> outside;
  // An outer report is installed first, so that the test can see where errors go once the
  // application is gone.
  const auto previous = platform::db::SetExceptionReport(
      [&](const std::exception& error) { outside.emplace_back(error.what()); });
  {
    auto dialogs = std::make_unique<TRecordingDialogs>();
    // The reference is taken before the move; the object itself stays where it is, now owned by
    // the application.
    TRecordingDialogs& seen = *dialogs;
    TApplication application(std::move(dialogs));
    application.SetTitle(QStringLiteral("nabor"));
    try {
      // A code-page text, as every message of the data layer.
      throw platform::EConvertError("'12\xC0' is not a valid integer value");
    } catch (...) {
      platform::db::HandleException();
    }
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_TRUE(seen.boxes[0].error);
    EXPECT_EQ(seen.boxes[0].caption, QStringLiteral("nabor"));
    // Byte 0xC0 is the Cyrillic capital А in code page 1251, which shows that the text was
    // decoded.
    EXPECT_EQ(seen.boxes[0].text, QString::fromUtf8("'12А' is not a valid integer value"));
  }
  // Gone: the report is the one installed before it.
  platform::db::ShowException(platform::Exception("later"));
  // The lambda refers to the local `outside`, so it must be taken out before the test returns.
  platform::db::SetExceptionReport(previous);
  // Only "later" is here: the conversion error went to the application's box and was not passed on
  // to the outer report.
  EXPECT_EQ(outside, std::vector<std::string>{"later"});
}

TEST(ApplicationTest, MessageBoxesAreAnsweredByTheDialogs) {
  auto dialogs = std::make_unique<TRecordingDialogs>();
  TRecordingDialogs& seen = *dialogs;
  // The queued No differs from Yes, the first button offered, so the result must come from the
  // queue.
  seen.answers.push_back(QMessageBox::No);
  TApplication application(std::move(dialogs));
  EXPECT_EQ(application.MessageBox(QStringLiteral("Delete?"), QStringLiteral("Question"),
                                   QMessageBox::Yes | QMessageBox::No),
            QMessageBox::No);
  // The queue is used up now, and Ok is the only button of the default set.
  EXPECT_EQ(application.MessageBox(QString::fromUtf8("Нет такой улицы. Повторите ввод"),
                                   QString::fromUtf8("Ошибка")),
            QMessageBox::Ok);
  ASSERT_EQ(seen.boxes.size(), 2u);
  EXPECT_FALSE(seen.boxes[1].error);
  EXPECT_EQ(seen.boxes[1].caption, QString::fromUtf8("Ошибка"));
  EXPECT_EQ(seen.boxes[1].text, QString::fromUtf8("Нет такой улицы. Повторите ввод"));
}

}  // namespace
}  // namespace nabor
