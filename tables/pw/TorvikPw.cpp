/*
 * Builds the password dialog and carries its clicks to the session it was given. The buttons that
 * change the session do their work inside Run, which catches failures, and those that need the
 * entry read it through EntryText, as code page bytes or as nothing. Clearing the entry fires
 * EditChange, which sets the buttons again. InstallPasswordDialog makes the dialog the process's
 * asker, which answers true for OK and false for any other ending.
 */
#include "tables/pw/TorvikPw.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/db/exception_report.h"
#include "platform/os/locale.h"
#include "tables/password_handler.h"
#include "tables/torvik_session.h"

namespace tables {

namespace {

constexpr int kClientWidth = 273;
constexpr int kClientHeight = 132;

}  // namespace

// Every widget gets a parent, so Qt deletes them with the dialog. The session is held by reference
// and must outlive it.
TTorvikPasswordDialog::TTorvikPasswordDialog(TTorvikSession& session, int code_page,
                                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session),
      code_page_(code_page),
      group_box_(new QGroupBox("Password", this)),
      edit_(new QLineEdit(group_box_)),
      add_button_(new QPushButton("&Add", group_box_)),
      remove_button_(new QPushButton("&Remove", group_box_)),
      remove_all_button_(new QPushButton("Re&move all", group_box_)),
      ok_button_(new QPushButton("&OK", this)),
      cancel_button_(new QPushButton("Cancel", this)) {
  setWindowTitle("Enter password");
  group_box_->setObjectName("GroupBox1");
  edit_->setObjectName("Edit");
  add_button_->setObjectName("AddButton");
  remove_button_->setObjectName("RemoveButton");
  remove_all_button_->setObjectName("RemoveAllButton");
  ok_button_->setObjectName("OKButton");
  cancel_button_->setObjectName("CancelButton");
  setFixedSize(kClientWidth, kClientHeight);

  edit_->setEchoMode(QLineEdit::Password);
  // One star per character, whatever the style's own mask character.
  edit_->setStyleSheet("lineedit-password-character: 42");

  auto* group_layout = new QVBoxLayout(group_box_);
  group_layout->addWidget(edit_);
  auto* group_buttons = new QHBoxLayout;
  group_buttons->addWidget(add_button_);
  group_buttons->addWidget(remove_button_);
  group_buttons->addWidget(remove_all_button_);
  group_layout->addLayout(group_buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group_box_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_button_);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);

  setTabOrder(edit_, add_button_);
  setTabOrder(add_button_, remove_button_);
  setTabOrder(remove_button_, remove_all_button_);
  setTabOrder(remove_all_button_, ok_button_);
  setTabOrder(ok_button_, cancel_button_);

  // The states for an empty entry are set by hand, because textChanged fires only on a change.
  // Remove all does not depend on the entry and stays enabled.
  add_button_->setEnabled(false);
  remove_button_->setEnabled(false);
  ok_button_->setEnabled(false);
  ok_button_->setDefault(true);

  connect(edit_, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(add_button_, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(remove_button_, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(remove_all_button_, &QPushButton::clicked, this, [this] { RemoveAllButtonClick(); });
  connect(ok_button_, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);

  edit_->setFocus();
}

// A spontaneous show comes from the window system, as when a minimised window is restored;
// centring then would move a window the user has placed.
void TTorvikPasswordDialog::showEvent(QShowEvent* event) {
  // Centred with its frame, which the window system knows once the window
  // exists.
  if (!event->spontaneous()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QDialog::showEvent(event);
}

// A throw ends the work at that point, so the steps after it, such as clearing the entry or
// accept(), do not happen.
template <typename Work>
void TTorvikPasswordDialog::Run(Work work) {
  try {
    work();
  } catch (...) {
    platform::db::HandleException();
  }
}

// The check is a round trip: in code page 1251 "Ё" becomes the byte A8 and decodes to the same
// text, while "日" has no byte there and comes back different. An empty entry gives an empty
// string, not nothing.
std::optional<std::string> TTorvikPasswordDialog::EntryText() const {
  const std::string typed = edit_->text().toStdString();
  std::string text = platform::os::EncodeCodePage(code_page_, typed);
  // A character the code page lacks would become a substitute byte, and the
  // password would admit to a table whose password has that byte instead.
  if (platform::os::DecodeCodePage(code_page_, text) != typed) return std::nullopt;
  return text;
}

// Once a password has been added, OK stays enabled on an empty entry, so the user can finish with
// the list as it is.
void TTorvikPasswordDialog::EditChange() {
  const bool has_text = !edit_->text().isEmpty();
  add_button_->setEnabled(has_text);
  remove_button_->setEnabled(has_text);
  ok_button_->setEnabled(has_text || password_added_);
}

void TTorvikPasswordDialog::AddButtonClick() {
  Run([this] {
    if (const std::optional<std::string> text = EntryText()) {
      session_.AddPassword(*text);
      // Must be set before clear(), whose textChanged runs EditChange at once; otherwise OK would
      // end up disabled.
      password_added_ = true;
    }
    edit_->clear();
    edit_->setFocus();
  });
}

void TTorvikPasswordDialog::RemoveButtonClick() {
  Run([this] {
    if (const std::optional<std::string> text = EntryText()) session_.RemovePassword(*text);
    edit_->clear();
    edit_->setFocus();
  });
}

// The entry is left alone, so EditChange does not run and the buttons keep their states.
void TTorvikPasswordDialog::RemoveAllButtonClick() {
  Run([this] {
    session_.RemoveAllPasswords();
    edit_->setFocus();
  });
}

void TTorvikPasswordDialog::OKButtonClick() {
  Run([this] {
    // The engine adds no empty password.
    if (const std::optional<std::string> text = EntryText()) session_.AddPassword(*text);
    // Not reached when AddPassword throws, which is what keeps the dialog open.
    accept();
  });
}

bool AskForPasswords(TTorvikSession& session, int code_page) {
  TTorvikPasswordDialog dialog(session, code_page);
  return dialog.exec() == QDialog::Accepted;
}

void InstallPasswordDialog(int code_page) {
  // The code page is captured by value, since the asker is called long after this function has
  // returned.
  SetPasswordAsker(
      [code_page](TTorvikSession& session) { return AskForPasswords(session, code_page); });
}

}  // namespace tables
