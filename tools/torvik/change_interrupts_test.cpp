// SIGINT and SIGTERM at every moment of a change, its journal's making
// included: the tool says what became of the change and exits with 128 plus
// the signal's number.
#include "tools/torvik/change_interrupts.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace tools {
namespace {

namespace fs = std::filesystem;

enum class Moment : uint8_t { BeforeTheJournal, WhileItIsMade, WhileMakingItFails };

struct InterruptCase {
  const char* name;
  int signal_number;
  Moment moment;
  const char* said;
};

class ChangeInterruptsTest : public ::testing::TestWithParam<InterruptCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvik-interrupts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "t.DAT") << "the records";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What the tool does around a change, the signal sent at the moment;
  // never returns (the watch ends the process).
  [[noreturn]] void InterruptedChange(const InterruptCase& c) const {
    std::optional<torvik::TRollbackJournal> journal;
    ChangeInterrupts interrupts("t.DAT");
    if (c.moment == Moment::BeforeTheJournal) {
      // Waiting for a busy table, say.
      kill(getpid(), c.signal_number);
      while (true) pause();
    }
    try {
      interrupts.Begin([&]() -> torvik::TRollbackJournal& {
        kill(getpid(), c.signal_number);
        if (c.moment == Moment::WhileMakingItFails) throw std::runtime_error("no journal");
        return journal.emplace((dir_ / "t.JNL").string(),
                               std::vector<std::string>{(dir_ / "t.DAT").string()});
      });
    } catch (const std::runtime_error&) {
      // As the tool would report it; the watch ends the process first.
    }
    while (true) pause();
  }

  fs::path dir_;
};

TEST_P(ChangeInterruptsTest, SaysWhatBecameOfTheChangeAndExitsWithTheSignalsStatus) {
  const InterruptCase& c = GetParam();
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(InterruptedChange(c), ::testing::ExitedWithCode(128 + c.signal_number), c.said);
  // Whatever the moment, no journal is left behind for the next use.
  EXPECT_FALSE(fs::exists(dir_ / "t.JNL"));
  std::ifstream data(dir_ / "t.DAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(data), {}), "the records");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ChangeInterruptsTest,
    ::testing::Values(InterruptCase{"SigintWhileWaiting", SIGINT, Moment::BeforeTheJournal,
                                    "interrupted by SIGINT; the change of t.DAT had not begun"},
                      InterruptCase{"SigintWhileTheJournalIsMade", SIGINT, Moment::WhileItIsMade,
                                    "interrupted by SIGINT; the change of t.DAT was rolled back"},
                      InterruptCase{"SigtermWhileTheJournalIsMade", SIGTERM, Moment::WhileItIsMade,
                                    "interrupted by SIGTERM; the change of t.DAT was rolled back"},
                      InterruptCase{"SigtermWhenMakingItFails", SIGTERM, Moment::WhileMakingItFails,
                                    "interrupted by SIGTERM; the change of t.DAT had not begun"}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tools
