// nabor_window_bench: the search window's keystroke, measured on the real
// window.
//
// The program opens TFindForm offscreen on a demo directory and types into
// its entry fields key by key, as a user types: numbers into the number
// field, a street chosen by name and then house numbers and korpus into the
// address fields, the beginnings of names into the name field. One
// keystroke is timed from the key event to the grid holding the new rows
// with their street names (the window's handler ran its search, the data
// set re-read its buffers and computed their lookup fields), and in a
// second pass to the grid painted as well (the window's pending paint
// requests sent, which is what the event loop does next). Each pass reports
// the median and 99th percentile per search order.
//
// After every timed keystroke, untimed, the program checks that the grid's
// current row shows the current subscriber's street name and that no box
// was shown; a failure ends the program with status 2.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/TablUnit.h"
#include "app/UlViewUnit.h"
#include "app/recording_dialogs.h"
#include "app/widgets/db_grid.h"
#include "platform/db/field.h"
#include "tables/torvik_session.h"
#include "tables/torvik_session_list.h"
#include "tables/torvik_table.h"
#include "tools/torvik/commands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  uint64_t subscribers = 1'000'000;
  uint64_t seed = 20260101;
  int keystrokes = 300;  // per search order and pass
  std::string directory;
  std::string screenshot;  // the window after the painted pass, as a PNG
};

// A subscriber as the window shows it, read from the table: what the
// address and name keystrokes type.
struct Sample {
  QString street;  // the street's name, as the picker knows it
  QString house;
  QString korpus;
  QString name;
};

enum class Order { Number, Address, Name };
constexpr const char* kOrderNames[] = {"number", "address", "name"};

// Makes the demo directory once; a directory that holds the subscriber table
// is used as it is.
void MakeDemoDirectory(const Options& options) {
  if (fs::exists(fs::path(options.directory) / "base2.DAT")) return;
  std::cout << "making the demo directory " << options.directory << " (" << options.subscribers
            << " subscribers) ..." << std::endl;
  std::istringstream in;
  std::ostringstream out, err;
  tools::CommandStreams streams{in, out, err};
  const auto start = Clock::now();
  if (tools::RunDemo({options.directory, options.subscribers, options.seed}, streams) != 0) {
    throw std::runtime_error("the demo directory could not be made: " + err.str());
  }
  std::cout << "made in " << std::chrono::duration<double>(Clock::now() - start).count() << " s"
            << std::endl;
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The window on the directory, driven by keys, with a stopwatch on every
// keystroke.
class WindowDriver {
 public:
  explicit WindowDriver(bool paint) : paint_(paint) {
    auto dialogs = std::make_unique<nabor::testing::TRecordingDialogs>();
    dialogs_ = dialogs.get();
    application_ = std::make_unique<nabor::TApplication>(std::move(dialogs));
    form_ = std::make_unique<nabor::TFindForm>(*application_);
    picker_ = std::make_unique<nabor::TUlViewForm>(*form_->ComboBox1(), form_.get());
    form_->SetUlViewForm(picker_.get());
    form_->show();
    form_->activateWindow();
    if (!QTest::qWaitForWindowActive(form_.get())) throw std::runtime_error("no active window");
    paints_ = std::make_unique<PaintCounter>(form_->DBGrid1()->viewport());
    // The banners change on a timer of their own; they are not the
    // keystroke's work.
    form_->Timer1()->stop();
    CheckNoBox();
  }
  ~WindowDriver() {
    paints_.reset();
    picker_.reset();
    form_.reset();
    application_.reset();
    tables::Sessions().DefaultSession()->SetActive(false);
  }

  nabor::TFindForm& Form() { return *form_; }
  // Timed keys after which the grid had not painted.
  int Unpainted() const { return unpainted_; }
  const std::vector<double>& Times(Order order) const { return times_[static_cast<int>(order)]; }

  void SelectOrder(Order order) {
    form_->RadioSortItem(static_cast<int>(order))->click();
    order_ = order;
    Settle();
  }

  // Untimed: a subscriber the number field finds for a random number.
  Sample SampleFor(std::mt19937_64& random) {
    form_->Edit1()->setText(QString::number(std::uniform_int_distribution<int>(2, 9)(random)) +
                            QString::number(std::uniform_int_distribution<int>(0, 99999)(random)));
    Sample sample;
    sample.street = Text("NameUl");
    sample.house = Text("dom").trimmed();
    sample.korpus = Text("korp").trimmed();
    sample.name = Text("Name").trimmed();
    CheckNoBox();
    return sample;
  }

  // Untimed: the street chosen by its exact name, the house and korpus
  // fields cleared.
  void ChooseStreet(const QString& street) {
    form_->ComboBox1()->setEditText(street);
    form_->ComboBox1Exit();
    form_->Edit3()->clear();
    form_->Edit4()->clear();
    Settle();
    CheckNoBox();
  }
  void Clear(QLineEdit* edit) {
    edit->clear();
    Settle();
  }

  // Types `text` into `edit` key by key, timing each key.
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    Settle();
    for (const QChar character : text) {
      const int paints = paints_->paints;
      const auto start = Clock::now();
      if (character.unicode() < 0x80) {
        QTest::keyClick(edit, character.toLatin1());
      } else {
        // Letters beyond ASCII come as the text of a key without a key code.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
      }
      if (paint_) QCoreApplication::sendPostedEvents(form_.get(), QEvent::UpdateRequest);
      const auto end = Clock::now();
      times_[static_cast<int>(order_)].push_back(
          std::chrono::duration<double, std::micro>(end - start).count());
      if (paints_->paints == paints) ++unpainted_;
      CheckGrid();
    }
  }

 private:
  QString Text(const char* field) const {
    return application_->Codec().Decode(form_->TorvikTable1()->FieldByName(field)->AsString());
  }
  // Whatever the untimed steps left to paint is painted before the next
  // timed key.
  void Settle() { QCoreApplication::sendPostedEvents(form_.get(), QEvent::UpdateRequest); }
  void CheckNoBox() const {
    if (!dialogs_->boxes.empty()) {
      throw std::runtime_error("the window showed a box: " +
                               dialogs_->boxes.front().text.toStdString());
    }
  }
  // The grid holds the current subscriber with the street name.
  void CheckGrid() const {
    CheckNoBox();
    const QString street = Text("NameUl");
    if (street.isEmpty() || !form_->DBGrid1()->CurrentRowText().contains(street)) {
      throw std::runtime_error("the grid's current row lacks its street name");
    }
  }

  const bool paint_;
  nabor::testing::TRecordingDialogs* dialogs_ = nullptr;
  std::unique_ptr<nabor::TApplication> application_;
  std::unique_ptr<nabor::TFindForm> form_;
  std::unique_ptr<nabor::TUlViewForm> picker_;
  std::unique_ptr<PaintCounter> paints_;
  Order order_ = Order::Number;
  std::vector<double> times_[3];
  int unpainted_ = 0;
};

// One pass: about `keystrokes` keys in each order, drawn from `seed`.
void RunPass(WindowDriver& window, uint64_t seed, int keystrokes) {
  std::mt19937_64 random(seed);
  nabor::TFindForm& form = window.Form();

  window.SelectOrder(Order::Number);
  std::vector<Sample> samples;
  for (int i = 0; i < keystrokes / 2 + 1; ++i) samples.push_back(window.SampleFor(random));
  while (window.Times(Order::Number).size() < static_cast<size_t>(keystrokes)) {
    window.Clear(form.Edit1());
    const int digits = std::uniform_int_distribution<int>(1, 7)(random);
    QString number;
    for (int d = 0; d < digits; ++d) {
      number += QChar('0' + std::uniform_int_distribution<int>(0, 9)(random));
    }
    window.Type(form.Edit1(), number);
  }

  window.SelectOrder(Order::Address);
  for (size_t i = 0; window.Times(Order::Address).size() < static_cast<size_t>(keystrokes); ++i) {
    const Sample& sample = samples[i % samples.size()];
    window.ChooseStreet(sample.street);
    window.Type(form.Edit3(), sample.house);
    window.Type(form.Edit4(), sample.korpus);
  }

  window.SelectOrder(Order::Name);
  for (size_t i = 0; window.Times(Order::Name).size() < static_cast<size_t>(keystrokes); ++i) {
    const Sample& sample = samples[i % samples.size()];
    window.Clear(form.Edit6());
    const int letters = std::uniform_int_distribution<int>(1, 12)(random);
    QString typed = sample.name.left(letters);
    if (random() % 2 == 0) typed = typed.toUpper();
    window.Type(form.Edit6(), typed);
  }
}

double Percentile(std::vector<double> times, double fraction) {
  std::sort(times.begin(), times.end());
  const size_t rank = static_cast<size_t>(fraction * static_cast<double>(times.size()));
  return times[std::min(rank, times.size() - 1)];
}

void Report(const WindowDriver& window, const char* pass, double goal_us, double fraction) {
  for (int order = 0; order < 3; ++order) {
    const std::vector<double>& times = window.Times(static_cast<Order>(order));
    const double median = Percentile(times, 0.5);
    const double p99 = Percentile(times, 0.99);
    const double measured = fraction == 0.5 ? median : p99;
    std::printf("%-16s %-8s %6zu  %9.1f us  %9.1f us  %9.1f us  %s\n", pass, kOrderNames[order],
                times.size(), median, p99, *std::max_element(times.begin(), times.end()),
                measured < goal_us ? "goal met" : "GOAL MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{"The search window's keystroke on a demo directory"};
  app.add_option("--subscribers", options.subscribers, "subscribers of the demo directory")
      ->capture_default_str();
  app.add_option("--seed", options.seed, "seed of the directory and of the keys")
      ->capture_default_str();
  app.add_option("--keystrokes", options.keystrokes, "timed keys per search order and pass")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--dir", options.directory,
                 "the demo directory, made when it holds no subscriber table (default: "
                 "window_bench_demo_N beside the program)");
  app.add_option("--screenshot", options.screenshot,
                 "save the window as it is after the painted pass to this PNG file");
  CLI11_PARSE(app, argc, argv);
  if (options.directory.empty()) {
    options.directory = (fs::absolute(argv[0]).parent_path() /
                         ("window_bench_demo_" + std::to_string(options.subscribers)))
                            .string();
  }

  // Relative to where the program was started, not to the directory.
  if (!options.screenshot.empty()) options.screenshot = fs::absolute(options.screenshot).string();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The window's place goes to a configuration folder of the benchmark's
  // own, never the user's.
  qputenv("XDG_CONFIG_HOME", (fs::absolute(options.directory) / "config").string().c_str());
  QCoreApplication::setApplicationName(QStringLiteral("nabor"));

  try {
    MakeDemoDirectory(options);
    fs::current_path(options.directory);
#ifndef NDEBUG
    std::cout << "WARNING: not a Release build; the figures are not the window's.\n";
#endif
    std::printf("%llu subscribers, seed %llu, %d keys per order and pass, platform %s\n\n",
                static_cast<unsigned long long>(options.subscribers),
                static_cast<unsigned long long>(options.seed), options.keystrokes,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %-8s %6s  %12s  %12s  %12s\n", "keystroke", "order", "keys", "median", "p99",
                "max");
    {
      // A pass that warms the operating system's and the engine's caches.
      WindowDriver warm(false);
      RunPass(warm, options.seed + 100, std::max(options.keystrokes / 4, 1));
    }
    {
      WindowDriver window(false);
      RunPass(window, options.seed + 1, options.keystrokes);
      Report(window, "to the grid", 1000, 0.5);
    }
    {
      WindowDriver window(true);
      RunPass(window, options.seed + 2, options.keystrokes);
      Report(window, "grid painted", 16000, 0.99);
      if (!options.screenshot.empty() &&
          !window.Form().grab().save(QString::fromStdString(options.screenshot))) {
        throw std::runtime_error("cannot write " + options.screenshot);
      }
      std::printf("\ngoals: median to the grid under 1 ms, p99 painted under 16 ms\n");
      if (window.Unpainted() != 0) {
        throw std::runtime_error(std::to_string(window.Unpainted()) +
                                 " keys of the painted pass left the grid unpainted");
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "nabor_window_bench: " << error.what() << "\n";
    return 2;
  }
  return 0;
}
