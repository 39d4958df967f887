/*
 * Stores a window's geometry and state as five integers in one section of an ini file and puts
 * them back later. The object is an event filter on the window: the first Show event restores, a
 * Close event saves. A stored place is used only if all four numbers parse and the rectangle
 * passes the screen check; the state is judged apart from them.
 */
#include "app/widgets/form_placement.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <optional>

namespace nabor {

namespace {

// The window states as they are stored.
enum StoredState { kNormal = 0, kMinimized = 1, kMaximized = 2 };

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kState = QStringLiteral("State");

// The integer stored under `key`, or nothing when it is missing or no
// integer.
std::optional<int> ReadInteger(const QSettings& settings, const QString& key) {
  bool ok = false;
  const int value = settings.value(key).toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// A place is usable when its top-left corner lies on a screen and it is not
// larger than the screens together.
bool OnScreen(const QRect& place) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  // This is the rectangle around all the screens together, so a left of -30000 fails, while a
  // negative left on a second screen to the left can pass.
  const QRect screens = screen->virtualGeometry();
  return screens.contains(place.topLeft()) && place.width() <= screens.width() &&
         place.height() <= screens.height();
}

}  // namespace

TFormPlacement::TFormPlacement(QWidget& form, QString ini_file_name)
    : QObject(&form), form_(form), ini_file_name_(std::move(ini_file_name)) {
  form_.installEventFilter(this);
}

QString TFormPlacement::IniFilePath() const {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(ini_file_name_);
}

QString TFormPlacement::IniSection() const {
  return ini_section_.isEmpty() ? form_.objectName() : ini_section_;
}

void TFormPlacement::SaveFormPlacement() {
  const QString path = IniFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSettings settings(path, QSettings::IniFormat);
  settings.beginGroup(IniSection());
  // A maximised or minimised window stores the place it would return to, not the one it has now.
  const QRect place =
      form_.isMaximized() || form_.isMinimized() ? form_.normalGeometry() : form_.geometry();
  settings.setValue(kLeft, place.left());
  settings.setValue(kTop, place.top());
  settings.setValue(kWidth, place.width());
  settings.setValue(kHeight, place.height());
  // Maximised is asked first, so a window minimised while maximised is stored as maximised.
  settings.setValue(kState, form_.isMaximized()   ? kMaximized
                            : form_.isMinimized() ? kMinimized
                                                  : kNormal);
  settings.endGroup();
  settings.sync();
}

void TFormPlacement::RestoreFormPlacement() {
  // Set on a direct call as well, so a later Show event, after hiding for example, does not undo
  // the user's moves.
  restored_ = true;
  QSettings settings(IniFilePath(), QSettings::IniFormat);
  settings.beginGroup(IniSection());
  const std::optional<int> left = ReadInteger(settings, kLeft);
  const std::optional<int> top = ReadInteger(settings, kTop);
  const std::optional<int> width = ReadInteger(settings, kWidth);
  const std::optional<int> height = ReadInteger(settings, kHeight);
  if (left && top && width && height && *width > 0 && *height > 0) {
    const QRect place(*left, *top, *width, *height);
    if (OnScreen(place)) form_.setGeometry(place);
  }
  // A window closed minimised comes back as an ordinary one.
  if (ReadInteger(settings, kState) == kMaximized) {
    form_.setWindowState(form_.windowState() | Qt::WindowMaximized);
  }
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &form_) {
    if (event->type() == QEvent::Show && !restored_) RestoreFormPlacement();
    // The filter runs before the form handles the close, so a close that the form refuses has
    // stored the place too.
    if (event->type() == QEvent::Close) SaveFormPlacement();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace nabor
