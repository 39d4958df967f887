/*
 * Connects the data layer's error reporting to the program's dialogs. While a TApplication exists,
 * a reported exception reaches ShowException, which decodes its text and passes it to the dialogs
 * with the title as caption. Ordinary message boxes take the same way through the dialogs.
 */
#include "app/application.h"

#include <QCoreApplication>

#include "platform/rtl/exceptions.h"

namespace nabor {

// Tries the bits from the lowest up, so Yes | No (0x4000 | 0x10000) gives Yes. The shift drops the
// top bit out and leaves 0, which ends the loop when no button is set.
QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons) {
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if ((buttons & bit) != 0) return static_cast<QMessageBox::StandardButton>(bit);
  }
  return QMessageBox::NoButton;
}

QMessageBox::StandardButton TMessageBoxDialogs::MessageBox(QWidget* parent, const QString& text,
                                                           const QString& caption,
                                                           QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMessageBoxDialogs::ErrorBox(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox::critical(parent, caption, text);
}

TApplication::TApplication(std::unique_ptr<TApplicationDialogs> dialogs, TCodePageCodec codec)
    : dialogs_(std::move(dialogs)),
      codec_(std::move(codec)),
      title_(QCoreApplication::applicationName()) {
  // The lambda holds a bare `this`, so it must not stay installed longer than the object.
  previous_report_ = platform::db::SetExceptionReport(
      [this](const std::exception& error) { ShowException(error); });
}

// The body runs before the members are destroyed, so no report can reach dialogs_ once it is gone.
TApplication::~TApplication() { platform::db::SetExceptionReport(std::move(previous_report_)); }

QMessageBox::StandardButton TApplication::MessageBox(const QString& text, const QString& caption,
                                                     QMessageBox::StandardButtons buttons) {
  return dialogs_->MessageBox(main_form_, text, caption, buttons);
}

void TApplication::ShowException(const std::exception& error) {
  dialogs_->ErrorBox(main_form_, codec_.Decode(error.what()), title_);
}

}  // namespace nabor
