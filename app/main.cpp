// nabor: the telephone-directory lookup.
//
//   nabor [DIR]     the search window over the tables of DIR (default: the
//                   current directory)
//   nabor --screenshot FILE [--number DIGITS] [DIR]
//                   types DIGITS into the number field as a user would,
//                   saves a picture of the window as FILE (PNG), prints
//                   FILE's path and ends; for a machine without a display
//   nabor --help    this text
//   nabor --version the program's and the engine's version
//
// Start-up: the table layer's session list and "Default" session exist
// before main; the application object comes first, then the search window,
// whose tables open while it is made, then the street picker, hidden; the
// event loop runs until the search window closes, which closes the tables;
// the engine is shut down when the table layer ends with the process. A table
// of an encrypted directory asks for its password through the password dialog.
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/TablUnit.h"
#include "app/UlViewUnit.h"
#include "app/application.h"
#include "tables/engine_version.h"
#include "tables/pw/TorvikPw.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: nabor [DIR]\n"
    "Finds subscribers of the telephone directory in the tables base2.DAT,\n"
    "street.DAT and banners.DAT of DIR (default: the current directory).\n"
    "\n"
    "  --screenshot FILE  type --number DIGITS into the number field, save a\n"
    "                     picture of the window as FILE (PNG), print its path\n"
    "                     and end\n"
    "  --number DIGITS    the number typed for --screenshot (default 12)\n"
    "  --help             show this text and end\n"
    "  --version          show the version and end\n";

// Where no one can see a box (the offscreen platform), boxes are written to
// the standard error stream and answered with their first button.
class TStreamDialogs final : public nabor::TApplicationDialogs {
 public:
  QMessageBox::StandardButton MessageBox(QWidget*, const QString& text, const QString& caption,
                                         QMessageBox::StandardButtons buttons) override {
    std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
    return nabor::FirstButton(buttons);
  }
  void ErrorBox(QWidget*, const QString& text, const QString& caption) override {
    std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* directory = nullptr;
  const char* screenshot = nullptr;
  const char* number = "12";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if ((argument == "--screenshot" || argument == "--number") && i + 1 < argc) {
      (argument == "--screenshot" ? screenshot : number) = argv[++i];
      continue;
    }
    if (argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "nabor " << tables::kEngineVersion << " (engine version "
                << tables::kEngineVersion << ")\n";
      return 0;
    }
    if (argument.starts_with("-") || directory != nullptr) {
      std::cerr << kUsage;
      return 2;
    }
    directory = argv[i];
  }
  // The picture's path is taken from where the program was started.
  const QString screenshot_path =
      screenshot != nullptr ? QFileInfo(QString::fromLocal8Bit(screenshot)).absoluteFilePath()
                            : QString();
  if (directory != nullptr && chdir(directory) != 0) {
    std::cerr << "nabor: " << directory << ": " << std::strerror(errno) << '\n';
    return 1;
  }

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nabor"));
  QApplication::setApplicationVersion(QString::fromLatin1(tables::kEngineVersion));
  const bool unseen = QGuiApplication::platformName() == QLatin1String("offscreen") ||
                      QGuiApplication::platformName() == QLatin1String("minimal");
  std::unique_ptr<nabor::TApplicationDialogs> dialogs;
  if (unseen) {
    dialogs = std::make_unique<TStreamDialogs>();
  } else {
    dialogs = std::make_unique<nabor::TMessageBoxDialogs>();
  }
  nabor::TApplication application(std::move(dialogs));
  // An encrypted directory asks for its password while its tables open,
  // with the typed text in the tables' code page.
  tables::InstallPasswordDialog(application.Codec().CodePage());

  std::unique_ptr<nabor::TFindForm> find_form;
  try {
    find_form = std::make_unique<nabor::TFindForm>(application);
  } catch (const std::exception& error) {
    application.ShowException(error);
    return 1;
  }
  application.SetMainForm(find_form.get());
  nabor::TUlViewForm ul_view_form(*find_form->ComboBox1(), find_form.get());
  find_form->SetUlViewForm(&ul_view_form);
  find_form->show();
  if (screenshot != nullptr) {
    QTimer::singleShot(0, find_form.get(), [&find_form, path = screenshot_path, number] {
      // Key by key, each keystroke a search, as a user types.
      for (const QChar digit : QString::fromLocal8Bit(number)) {
        find_form->Edit1()->setText(find_form->Edit1()->text() + digit);
        QCoreApplication::processEvents();
      }
      if (!find_form->grab().save(path, "PNG")) {
        std::cerr << "nabor: cannot write " << path.toStdString() << '\n';
        QApplication::exit(1);
        return;
      }
      std::cout << path.toStdString() << '\n';
      QApplication::exit(0);
    });
  }
  return QApplication::exec();
}
