// TSecretPanel: a panel that scrolls lines of text upwards through itself.
//
// While active, the panel hides its visible child controls, moves its text
// up one pixel per step (one step every Interval milliseconds) and, when
// cycling, starts again from below once the last line has left the top.
// Switching it off stops the text and shows again the children it hid;
// children hidden by someone else stay hidden.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace nabor {

class TSecretPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultInterval = 80;

  enum TTextStyle { tsNone, tsRaised, tsLowered };

  explicit TSecretPanel(QWidget* parent = nullptr);

  // A change of the lines starts the text again from below.
  const QStringList& Lines() const { return lines_; }
  void SetLines(const QStringList& lines);
  void ClearLines();
  void AddLine(const QString& line);

  bool Active() const { return active_; }
  void SetActive(bool active);
  // Milliseconds between two steps.
  int Interval() const { return timer_.interval(); }
  void SetInterval(int milliseconds) { timer_.setInterval(milliseconds); }
  // Start again after the last line instead of stopping.
  bool Cycled() const { return cycled_; }
  void SetCycled(bool cycled) { cycled_ = cycled; }
  TTextStyle TextStyle() const { return text_style_; }
  void SetTextStyle(TTextStyle style);

  // Pixels the text has moved up from its start just below the panel.
  int ScrollPos() const { return scroll_pos_; }
  // Height of the lines together.
  int TextHeight() const;
  // One step of the scrolling, as the timer makes it.
  void Step();

 signals:
  void DblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void Restart();

  QStringList lines_;
  bool active_ = false;
  bool cycled_ = true;
  TTextStyle text_style_ = tsRaised;
  int scroll_pos_ = 0;
  QTimer timer_;
  // The children the panel hid when it became active.
  std::vector<QPointer<QWidget>> hidden_;
};

}  // namespace nabor
