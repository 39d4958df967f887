// Dialogs for tests: they write down every box the program would have shown
// and answer at once, so that nothing blocks.
#pragma once

#include <deque>
#include <vector>

#include "app/application.h"

namespace nabor::testing {

class TRecordingDialogs final : public TApplicationDialogs {
 public:
  struct Box {
    QString caption;
    QString text;
    bool error = false;  // the standard error box
  };

  std::vector<Box> boxes;
  // The buttons the next message boxes answer with; the first button asked
  // for when none is left.
  std::deque<QMessageBox::StandardButton> answers;

  QMessageBox::StandardButton MessageBox(QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons buttons) override {
    boxes.push_back({caption, text, false});
    if (!answers.empty()) {
      const QMessageBox::StandardButton answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return FirstButton(buttons);
  }

  void ErrorBox(QWidget*, const QString& text, const QString& caption) override {
    boxes.push_back({caption, text, true});
  }
};

}  // namespace nabor::testing
