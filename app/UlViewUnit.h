// UlViewUnit: the street picker of the search window.
//
// TUlViewForm is a small borderless window filled by one list of street
// names. The search window fills the list with the streets that hold the
// typed text, places the picker and shows it modally; a double click or
// Enter puts the chosen name into the street combo and closes the picker.
#pragma once

#include <QDialog>

class QComboBox;
class QListWidget;

namespace nabor {

class TUlViewForm : public QDialog {
 public:
  static constexpr int kClientWidth = 298;
  static constexpr int kClientHeight = 155;
  static constexpr int kItemHeight = 16;

  // The picked name goes into `street_combo`, which must outlive the picker.
  explicit TUlViewForm(QComboBox& street_combo, QWidget* parent = nullptr);

  QListWidget* ListBox1() const { return list_box1_; }

  void ListBox1DblClick();
  // Enter (character 13) takes the selected street; other keys do nothing
  // here.
  void ListBox1KeyPress(char key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Puts the selected name into the combo and closes; without a selected
  // name the list's index error is reported and the picker stays.
  void TakeSelected();

  QComboBox& street_combo_;
  QListWidget* list_box1_;
};

}  // namespace nabor
