/*
 * Fills the street combo from a modal list. The constructor lays the list over the whole window
 * and routes its double clicks and key presses here; both end in TakeSelected, which writes the
 * row's text into the caller's combo and accepts the dialog. Without a selected row the error is
 * reported and the dialog stays open.
 */
#include "app/UlViewUnit.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/db/exception_report.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace nabor {

TUlViewForm::TUlViewForm(QComboBox& street_combo, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      street_combo_(street_combo),
      list_box1_(new QListWidget(this)) {
  setObjectName(QStringLiteral("UlViewForm"));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  list_box1_->setObjectName(QStringLiteral("ListBox1"));
  list_box1_->setUniformItemSizes(true);
  list_box1_->setStyleSheet(QStringLiteral("QListWidget::item { height: %1px; }").arg(kItemHeight));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_box1_);
  list_box1_->installEventFilter(this);
  connect(list_box1_, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
}

void TUlViewForm::ListBox1DblClick() { TakeSelected(); }

void TUlViewForm::ListBox1KeyPress(char key) {
  if (key == '\r') TakeSelected();
}

void TUlViewForm::TakeSelected() {
  const int index = list_box1_->currentRow();
  QListWidgetItem* item = index >= 0 ? list_box1_->item(index) : nullptr;
  // Both tests are needed: currentRow() is -1 without a current row, and a row can be current
  // without being selected.
  if (item == nullptr || !item->isSelected()) {
    // Thrown and caught on the spot, so that HandleException reports it and nothing unwinds into
    // Qt's event loop.
    try {
      throw platform::EListError(platform::Format("List index out of bounds (%d)", -1));
    } catch (...) {
      platform::db::HandleException();
    }
    return;
  }
  street_combo_.setEditText(item->text());
  accept();
}

bool TUlViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_box1_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      ListBox1KeyPress('\r');
      // Returning true ends the key here, so neither the list nor the dialog handles Enter again.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace nabor
