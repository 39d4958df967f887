/*
 * Scrolls text through a panel by a timer that runs while the panel is active. Each timeout raises
 * one pixel offset, and painting derives every line's place from it, so a restart is a reset to
 * zero. Activation remembers the children it hides, and deactivation shows those still alive.
 */
#include "app/widgets/secret_panel.h"

#include <QPainter>

namespace nabor {

TSecretPanel::TSecretPanel(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  timer_.setInterval(kDefaultInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void TSecretPanel::SetLines(const QStringList& lines) {
  lines_ = lines;
  Restart();
}

void TSecretPanel::ClearLines() {
  lines_.clear();
  Restart();
}

void TSecretPanel::AddLine(const QString& line) {
  lines_.push_back(line);
  Restart();
}

void TSecretPanel::SetTextStyle(TTextStyle style) {
  text_style_ = style;
  update();
}

void TSecretPanel::Restart() {
  scroll_pos_ = 0;
  update();
}

void TSecretPanel::SetActive(bool active) {
  // A repeated activation would otherwise throw the text back to its start.
  if (active == active_) return;
  active_ = active;
  if (active_) {
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Asks whether the child would show if the panel did, so it also works before the panel is
      // on screen.
      if (child->isVisibleTo(this)) {
        child->hide();
        hidden_.emplace_back(child);
      }
    }
    Restart();
    timer_.start();
  } else {
    timer_.stop();
    for (const QPointer<QWidget>& child : hidden_) {
      if (child != nullptr) child->show();
    }
    hidden_.clear();
    update();
  }
}

int TSecretPanel::TextHeight() const {
  return static_cast<int>(lines_.size()) * fontMetrics().height();
}

void TSecretPanel::Step() {
  ++scroll_pos_;
  // The text has left the top once its last line is above the panel.
  if (scroll_pos_ > height() + TextHeight()) {
    if (cycled_) {
      scroll_pos_ = 0;
    } else {
      SetActive(false);
      return;
    }
  }
  update();
}

void TSecretPanel::paintEvent(QPaintEvent*) {
  if (!active_) return;
  QPainter painter(this);
  const int line_height = fontMetrics().height();
  const QPalette& colours = palette();
  int top = height() - scroll_pos_;
  for (const QString& line : lines_) {
    const QRect area(0, top, width(), line_height);
    top += line_height;
    if (area.bottom() < 0 || area.top() >= height()) continue;
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter;
    if (text_style_ != tsNone) {
      // Lowered text swaps the light and dark offsets; the main text goes on top.
      const int away = text_style_ == tsRaised ? 1 : -1;
      painter.setPen(colours.color(QPalette::Light));
      painter.drawText(area.translated(-away, -away), flags, line);
      painter.setPen(colours.color(QPalette::Dark));
      painter.drawText(area.translated(away, away), flags, line);
    }
    painter.setPen(colours.color(QPalette::ButtonText));
    painter.drawText(area, flags, line);
  }
}

void TSecretPanel::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

}  // namespace nabor
