// TApplication: the one object through which the program talks to its user
// outside its windows: message boxes and the standard error report.
//
// While it lives, the application is the data-set framework's exception
// report, so every error the data sets and the windows report lands in its
// error box. The boxes themselves are shown by its dialogs; the program
// shows real, modal boxes, tests put in dialogs that write down what would
// have been shown and answer without blocking.
#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <memory>

#include "app/widgets/code_page_codec.h"
#include "platform/db/exception_report.h"

namespace nabor {

class TApplicationDialogs {
 public:
  virtual ~TApplicationDialogs() = default;

  // Shows a message box and gives the button that closed it.
  virtual QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& text,
                                                 const QString& caption,
                                                 QMessageBox::StandardButtons buttons) = 0;
  // The standard error box: the error's text under the program's title,
  // with an OK button.
  virtual void ErrorBox(QWidget* parent, const QString& text, const QString& caption) = 0;
};

// The first of `buttons`: what a box nobody sees is answered with.
QMessageBox::StandardButton FirstButton(QMessageBox::StandardButtons buttons);

// Modal boxes on the screen.
class TMessageBoxDialogs final : public TApplicationDialogs {
 public:
  QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& text,
                                         const QString& caption,
                                         QMessageBox::StandardButtons buttons) override;
  void ErrorBox(QWidget* parent, const QString& text, const QString& caption) override;
};

class TApplication {
 public:
  // Error texts are code-page texts like every text of the data layer;
  // `codec` decodes them for the error box.
  explicit TApplication(std::unique_ptr<TApplicationDialogs> dialogs,
                        TCodePageCodec codec = TCodePageCodec());
  ~TApplication();

  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The caption of the error box.
  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  // The window the boxes belong to.
  QWidget* MainForm() const { return main_form_; }
  void SetMainForm(QWidget* form) { main_form_ = form; }
  const TCodePageCodec& Codec() const { return codec_; }

  QMessageBox::StandardButton MessageBox(const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);
  // Shows `error` in the standard error box.
  void ShowException(const std::exception& error);

 private:
  std::unique_ptr<TApplicationDialogs> dialogs_;
  TCodePageCodec codec_;
  QString title_;
  QWidget* main_form_ = nullptr;
  platform::db::TExceptionReport previous_report_;
};

}  // namespace nabor
