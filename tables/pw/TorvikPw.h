// TorvikPw: the dialog in which the user supplies the passwords of encrypted
// tables to a session.
//
// The user adds passwords to the session's list, removes them, or clears the
// list; OK adds what the entry holds and has the engine test the passwords
// again, Cancel gives up (the passwords added stay in the session).
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tables {

class TTorvikSession;

// The code page of the directory's texts unless a program sets another.
inline constexpr int kDefaultPasswordCodePage = 1251;

class TTorvikPasswordDialog : public QDialog {
 public:
  // The passwords typed are stored texts: they go to the session in the
  // given code page, as the tables hold them.
  explicit TTorvikPasswordDialog(TTorvikSession& session, int code_page = kDefaultPasswordCodePage,
                                 QWidget* parent = nullptr);

  QGroupBox* GroupBox() const { return group_box_; }
  QLineEdit* Edit() const { return edit_; }
  QPushButton* AddButton() const { return add_button_; }
  QPushButton* RemoveButton() const { return remove_button_; }
  QPushButton* RemoveAllButton() const { return remove_all_button_; }
  QPushButton* OKButton() const { return ok_button_; }
  QPushButton* CancelButton() const { return cancel_button_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EditChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void RemoveAllButtonClick();
  void OKButtonClick();
  // The entry in the session's code page; nothing when it holds a
  // character the code page lacks, which no stored password can hold.
  std::optional<std::string> EntryText() const;
  // Runs a button's work; a failure goes to the application's exception
  // report and the dialog stays.
  template <typename Work>
  void Run(Work work);

  TTorvikSession& session_;
  int code_page_;
  bool password_added_ = false;
  QGroupBox* group_box_;
  QLineEdit* edit_;
  QPushButton* add_button_;
  QPushButton* remove_button_;
  QPushButton* remove_all_button_;
  QPushButton* ok_button_;
  QPushButton* cancel_button_;
};

// Shows the dialog modally for the session; true when it closed with OK.
bool AskForPasswords(TTorvikSession& session, int code_page = kDefaultPasswordCodePage);

// Makes AskForPasswords with the code page the password asker of the process
// (see tables/password_handler.h).
void InstallPasswordDialog(int code_page = kDefaultPasswordCodePage);

}  // namespace tables
