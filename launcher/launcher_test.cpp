/*
 * Runs the launcher against the two fakes and compares the shared call log, the exit code and the
 * global block with what a start should give. The fixture's Run fills a StartInfo and calls the
 * launcher; with default settings the first seven log entries are the product library search.
 * Tests set fields of the fakes before Run, then match the whole log, the part after those seven
 * entries, or single entries. Loops that run the launcher repeatedly reuse one fixture, so they
 * clear the log between runs while the global block carries over.
 */
#include "launcher/launcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/launcher_fakes.h"
#include "launcher/operating_system_check.h"

namespace plexo {
namespace {

using platform::plx::DialogMessage;
using platform::plx::OleInitResult;
using platform::plx::OperatingSystemKind;
using testing::CallLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeRunTimeLibrary;
using testing::FakeSystem;
using ::testing::IsSupersetOf;
using ::testing::Not;

// The calls of a start up to the end of the product library search, with
// the fakes' defaults: PLXTK32.DLL loads.
const std::vector<std::string> kLoadingCalls = {
    "SetFileApisToAnsi",
    "ModuleFileName",
    "FileNamePart /opt/plexo/plexo32",
    "SetErrorMode 32768",
    "LoadLibrary /opt/plexo/PLXPRO32.DLL",
    "LoadLibrary /opt/plexo/PLXTK32.DLL",
    "SetErrorMode 1",
};

// The calls that show the splash for a command line without switches.
const std::vector<std::string> kSplashCalls = {
    "LowerCaseAnsi",
    "Contains /s",
    "Contains /u",
    "LoadString 5291 size 32",
    "Contains -automation",
    "Contains embedding",
    "TopWindow",
    "CreateDialog Copyright owner 3",
    "SplashBitmap measure 0 2000",
    "ScreenDimensions",
    "PlaceTopMost 7 272,234 480x300",
    "ShowWindow 7",
    "UpdateWindow 7",
    "TickCount",
};

// Joins partial call sequences in the order given, so a test spells out just the calls that are
// special to it. The parts are copied, which leaves the shared constants unchanged.
std::vector<std::string> Concatenated(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Within this namespace plain testing means plexo::testing, so names from the test framework need
// the leading colons.
class LauncherTest : public ::testing::Test {
 protected:
  // The show state 1 reappears as the last word of the RunApplication entry. The previous instance
  // stays null.
  int Run(const std::string& command_line) {
    StartInfo start;
    start.instance = &instance_;
    start.command_line = command_line;
    start.show_state = 1;
    return launcher_.Run(start);
  }

  // The calls after the product library search.
  std::vector<std::string> CallsAfterLoading() const {
    // Entries are skipped by count, not by content, so this suits runs whose search makes the same
    // seven calls. The minimum keeps the iterator within a shorter log.
    const size_t skip = std::min(log_.size(), kLoadingCalls.size());
    return std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(skip), log_.end());
  }

  std::vector<std::string> LibraryLoads() const {
    std::vector<std::string> loads;
    for (const std::string& call : log_) {
      // 12 is the length of "LoadLibrary " with its space, so what remains is the bare path.
      if (call.starts_with("LoadLibrary ")) loads.push_back(call.substr(12));
    }
    return loads;
  }

  // Must come before the fakes, which bind to it on construction. Members are destroyed in reverse
  // order, so the launcher goes first, while the fakes and the log it refers to still exist.
  CallLog log_;
  FakeRunTimeLibrary library_{log_};
  FakeSystem system_{log_};
  // Outlives each run, as in the program: the splash window keeps its procedure.
  Launcher launcher_{library_, system_};
  int instance_ = 0;
};

TEST_F(LauncherTest, NormalRunCallsEverythingInOrderAndExitsWithZero) {
  EXPECT_EQ(Run("report.txt -print"), 0);

  // The complete log is compared, so an additional call fails the test too. In the clean-up the
  // product library is freed before the run-time library shuts down, and OLE is uninitialised
  // last.
  EXPECT_THAT(
      log_,
      ElementsAreArray(Concatenated(
          {kLoadingCalls,
           kSplashCalls,
           {"OleBuildVersion", "OleInitialize", "Initialise", "RunApplication report.txt -print 1",
            "AfterRun 1", "FreeLibrary", "ShutDown", "FinalCleanUp", "OleUninitialize"}})));
  // Clean-up resets the product library and the OLE flag, while the splash fields keep the values
  // from the start.
  const GlobalBlock& globals = library_.globals;
  EXPECT_EQ(globals.instance, &instance_);
  EXPECT_EQ(globals.previous_instance, nullptr);
  EXPECT_EQ(globals.product_library, nullptr);
  EXPECT_EQ(globals.ole_initialised, 0);
  EXPECT_EQ(globals.splash_showing, 1);
  EXPECT_EQ(globals.splash_window, 7u);
  EXPECT_EQ(globals.splash_start_time, 12345u);
  EXPECT_NE(globals.splash_procedure, nullptr);
  EXPECT_EQ(globals.splash_procedure, system_.dialog_procedure);
}

TEST_F(LauncherTest, InitialisationFailureCleansUpAndExitsWithOne) {
  // Any value other than zero counts as failure and becomes exit code 1; the 5 itself is not
  // passed on.
  library_.initialise_result = 5;
  EXPECT_EQ(Run(""), 1);
  // Without a run there is no AfterRun, ShutDown or FinalCleanUp, but the product library and OLE,
  // both acquired earlier, are still released.
  EXPECT_THAT(CallsAfterLoading(),
              ElementsAreArray(Concatenated({kSplashCalls,
                                             {"OleBuildVersion", "OleInitialize", "Initialise",
                                              "FreeLibrary", "OleUninitialize"}})));
  EXPECT_EQ(library_.globals.product_library, nullptr);
  EXPECT_EQ(library_.globals.ole_initialised, 0);
}

TEST_F(LauncherTest, RunFailureSkipsShutDownButCleansUpAndExitsWithOne) {
  // AfterRun and ShutDown need a run that returned 0. FinalCleanUp just needs the run to have been
  // called, so it still appears here.
  library_.run_result = 3;
  EXPECT_EQ(Run(""), 1);
  EXPECT_THAT(CallsAfterLoading(),
              ElementsAreArray(Concatenated(
                  {kSplashCalls,
                   {"OleBuildVersion", "OleInitialize", "Initialise", "RunApplication  1",
                    "FreeLibrary", "FinalCleanUp", "OleUninitialize"}})));
}

TEST_F(LauncherTest, MissingProductLibraryIsNoErrorAndNothingIsFreed) {
  system_.loadable_libraries.clear();
  EXPECT_EQ(Run(""), 0);
  // With nothing loadable the log shows the full list of candidates in the order they are tried.
  EXPECT_THAT(LibraryLoads(), ElementsAre("/opt/plexo/PLXPRO32.DLL", "/opt/plexo/PLXTK32.DLL",
                                          "/opt/plexo/PLXPROTK.DLL", "/opt/plexo/PLXOE32.DLL"));
  EXPECT_THAT(log_, Contains("Initialise"));
  // A null handle must not reach FreeLibrary. Matching by prefix also covers the "FreeLibrary of a
  // stranger" entry.
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("FreeLibrary"))));
}

TEST_F(LauncherTest, ProductLibrarySearchStopsAtTheFirstThatLoads) {
  // Both candidates could load, so the single attempt shows that order decides and that the search
  // ends at the first success.
  system_.loadable_libraries = {"/opt/plexo/PLXPRO32.DLL", "/opt/plexo/PLXTK32.DLL"};
  Run("");
  EXPECT_THAT(LibraryLoads(), ElementsAre("/opt/plexo/PLXPRO32.DLL"));
  EXPECT_THAT(log_, Contains("FreeLibrary"));
}

TEST_F(LauncherTest, ProductLibraryIsNeverLoadedByABareOrCutName) {
  // No directory: the own file name has no separator, is unknown or too long.
  for (const std::string& own_path :
       {std::string("plexo32"), std::string(), "/" + std::string(300, 'd') + "/plexo32"}) {
    log_.clear();
    system_.module_file_name = own_path;
    EXPECT_EQ(Run(""), 0);
    EXPECT_THAT(LibraryLoads(), ::testing::IsEmpty()) << own_path;
    // Without a directory the search is skipped as a whole, so the error mode is not changed
    // either.
    EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("SetErrorMode")))) << own_path;
    EXPECT_EQ(library_.globals.product_library, nullptr);
  }
}

TEST_F(LauncherTest, CandidatesThatDoNotFitThePathBufferAreSkipped) {
  // 253 characters of directory: the 12-character names would need 265.
  const std::string directory = "/" + std::string(251, 'd') + "/";
  // The 11-character names make paths of 264 characters, which still fit; one character more is
  // skipped without a load attempt. The two names that remain show that the search goes on after a
  // skipped candidate.
  system_.module_file_name = directory + "plexo32";
  system_.loadable_libraries.clear();
  Run("");
  EXPECT_THAT(LibraryLoads(), ElementsAre(directory + "PLXTK32.DLL", directory + "PLXOE32.DLL"));
}

TEST(OperatingSystemCheckTest, AcceptsNewerSystemsOfTheKnownFamilies) {
  struct Case {
    char family;
    uint8_t major;
    uint8_t minor;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{'n', 3, 51, true},
                                         {'n', 3, 50, false},
                                         {'n', 3, 10, false},
                                         {'n', 4, 0, true},
                                         {'n', 2, 99, false},
                                         {'x', 0, 0, true},
                                         {'x', 4, 10, true},
                                         {'w', 4, 0, false},
                                         {'N', 4, 0, false},
                                         {'\0', 0, 0, false}}) {
    EXPECT_EQ(IsSupportedOperatingSystem(OperatingSystemKind(c.family, c.major, c.minor)),
              c.accepted)
        << c.family << " " << int{c.major} << "." << int{c.minor};
  }
  // Only the third byte names the family.
  EXPECT_TRUE(IsSupportedOperatingSystem(0xFF000000u | OperatingSystemKind('x', 1, 0)));
}

TEST_F(LauncherTest, UnsupportedSystemShowsMessage4040AndCleansUp) {
  library_.globals.operating_system_kind = OperatingSystemKind('n', 3, 50);
  // The exit code stays 0, because only the results of initialising and running count as errors.
  EXPECT_EQ(Run("plan.plx"), 0);
  // The system check comes before the document step, so "plan.plx" is not offered to a running
  // instance.
  EXPECT_THAT(CallsAfterLoading(), ElementsAre("ShowMessage 4040", "FreeLibrary"));
}

TEST_F(LauncherTest, OleVersionMustBe23Point639OrNewerWithinMajor23) {
  struct Case {
    uint16_t major;
    uint16_t minor;
    bool accepted;
  };
  // 22.700 and 24.0 fail on the major number alone, whatever the minor number is; 23.638 misses
  // the limit by one.
  for (const Case& c : std::vector<Case>{
           {23, 638, false}, {23, 639, true}, {23, 900, true}, {22, 700, false}, {24, 0, false}}) {
    log_.clear();
    system_.ole_version = {c.major, c.minor};
    EXPECT_EQ(Run(""), 0);
    // Counting "Initialise" shows whether the start got past the OLE check.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "Initialise"), c.accepted ? 1 : 0)
        << c.major << "." << c.minor;
    if (!c.accepted) {
      // A refused version ends the start before OleInitialize, so there is nothing to
      // uninitialise. The splash is already up by then.
      EXPECT_THAT(
          CallsAfterLoading(),
          ElementsAreArray(Concatenated({kSplashCalls, {"OleBuildVersion", "FreeLibrary"}})))
          << c.major << "." << c.minor;
    }
  }
}

TEST_F(LauncherTest, AlreadyInitialisedOleIsAcceptedButNotUninitialised) {
  system_.ole_result = OleInitResult::kAlreadyInitialised;
  EXPECT_EQ(Run(""), 0);
  EXPECT_THAT(log_, Contains("RunApplication  1"));
  // OLE was initialised by someone else, so the flag stays 0 and the clean-up leaves OLE alone.
  EXPECT_THAT(log_, Not(Contains("OleUninitialize")));
  EXPECT_EQ(library_.globals.ole_initialised, 0);
}

TEST_F(LauncherTest, FailedOleInitialisationEndsSilently) {
  system_.ole_result = OleInitResult::kFailed;
  // A failed initialisation shows no message and gives exit code 0; the product library is still
  // freed.
  EXPECT_EQ(Run(""), 0);
  EXPECT_THAT(CallsAfterLoading(),
              ElementsAreArray(Concatenated(
                  {kSplashCalls, {"OleBuildVersion", "OleInitialize", "FreeLibrary"}})));
}

TEST_F(LauncherTest, QuotedDocumentIsHandedOnWithoutSplash) {
  EXPECT_EQ(Run("\"/home/ann/My plans/plan.plx\""), 0);
  // The quotes are stripped and the space inside them does not end the name. After a successful
  // hand-over the start ends at once, with no splash, OLE or run.
  EXPECT_THAT(CallsAfterLoading(),
              ElementsAre("HandOnDocument /home/ann/My plans/plan.plx", "FreeLibrary"));
  EXPECT_EQ(library_.globals.splash_window, platform::plx::kNoWindow);
}

TEST_F(LauncherTest, RefusedDocumentStartsTheApplicationWithTheCommandLine) {
  // A refusal counts as no running instance, so the start continues as usual and the run gets the
  // original command line.
  library_.accepts_document = false;
  EXPECT_EQ(Run("plan.plx"), 0);
  EXPECT_THAT(log_, IsSupersetOf({"HandOnDocument plan.plx", "CreateDialog Copyright owner 3",
                                  "RunApplication plan.plx 1"}));
}

TEST_F(LauncherTest, DocumentFollowedBySwitchIsNotHandedOn) {
  // The text after the name makes this more than a lone document, so the line goes whole to the
  // run.
  EXPECT_EQ(Run("plan.plx /p"), 0);
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("HandOnDocument"))));
  EXPECT_THAT(log_, Contains("RunApplication plan.plx /p 1"));
}

TEST_F(LauncherTest, SplashSwitchesInAnyCaseSuppressTheSplash) {
  // The switches are found as parts of the lowered line, so "/Silent" matches through its first
  // two characters, "/s".
  for (const std::string command_line : {"/s", "/S", "-x /U", "x.plx /Silent"}) {
    log_.clear();
    EXPECT_EQ(Run(command_line), 0);
    // A switch settles the matter before string 5291 is needed, so the string is not even loaded.
    EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("LoadString")))) << command_line;
    EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("CreateDialog")))) << command_line;
    EXPECT_EQ(library_.globals.splash_showing, 0) << command_line;
    EXPECT_THAT(log_, Contains("RunApplication " + command_line + " 1"));
  }
}

TEST_F(LauncherTest, StartByAnotherProgramSuppressesTheSplash) {
  for (const std::string command_line : {"-Embedding", "-AUTOMATION"}) {
    log_.clear();
    // A stale value shows that a suppressed splash resets the start time to 0.
    library_.globals.splash_start_time = 99;
    EXPECT_EQ(Run(command_line), 0);
    EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("CreateDialog")))) << command_line;
    EXPECT_EQ(library_.globals.splash_showing, 0) << command_line;
    EXPECT_EQ(library_.globals.splash_start_time, 0u) << command_line;
    EXPECT_THAT(log_, Contains("Initialise")) << command_line;
  }
}

TEST_F(LauncherTest, EmbeddingStartShowsTheSplashWhenString5291IsMissing) {
  // Without the string the search for "embedding" is not reached, so the splash appears even for
  // an embedding start.
  library_.strings.clear();
  EXPECT_EQ(Run("-Embedding"), 0);
  EXPECT_THAT(log_, Not(Contains("Contains embedding")));
  EXPECT_THAT(log_, Contains("CreateDialog Copyright owner 3"));
  EXPECT_EQ(library_.globals.splash_showing, 1);
  EXPECT_EQ(library_.globals.splash_start_time, 12345u);
}

TEST_F(LauncherTest, SplashIsShownUnplacedWhenTheBitmapCannotBeMeasured) {
  library_.bitmap_measurable = false;
  Run("");
  EXPECT_THAT(CallsAfterLoading(),
              IsSupersetOf({"SplashBitmap measure 0 2000", "ShowWindow 7", "UpdateWindow 7"}));
  // Without a size no centred position can be worked out. With the default 480x300 bitmap on a
  // 1024x768 screen it is (1024 - 480) / 2 = 272 and (768 - 300) / 2 = 234.
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("PlaceTopMost"))));
  EXPECT_EQ(library_.globals.splash_start_time, 12345u);
}

TEST_F(LauncherTest, SplashWindowThatCannotBeCreatedIsNotUsed) {
  system_.dialog_window = platform::plx::kNoWindow;
  EXPECT_EQ(Run(""), 0);
  // With no window there is nothing to measure, place or show, yet the start goes on to
  // Initialise.
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("SplashBitmap"))));
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("ShowWindow"))));
  EXPECT_EQ(library_.globals.splash_window, platform::plx::kNoWindow);
  EXPECT_THAT(log_, Contains("Initialise"));
}

TEST_F(LauncherTest, SplashProcedurePaintsTheBitmapOnlyWhileTheSplashShows) {
  Run("");
  platform::plx::DialogProcedure* procedure = library_.globals.splash_procedure;
  ASSERT_NE(procedure, nullptr);
  // Drops the entries of the run, so that the final match sees just the painting.
  log_.clear();

  EXPECT_TRUE(procedure->HandleMessage(7, DialogMessage::kInitDialog));
  EXPECT_TRUE(procedure->HandleMessage(7, DialogMessage::kEraseBackground));
  EXPECT_FALSE(procedure->HandleMessage(7, DialogMessage::kPaint));
  EXPECT_FALSE(procedure->HandleMessage(7, DialogMessage::kCommand));
  // The procedure reads this flag afresh for each erase message, so clearing it stops the painting
  // at once.
  library_.globals.splash_showing = 0;
  EXPECT_FALSE(procedure->HandleMessage(7, DialogMessage::kEraseBackground));

  // Five messages give one entry: the first erase paints, the later one does not.
  EXPECT_THAT(log_, ElementsAre("SplashBitmap paint 7 2000"));
}

TEST_F(LauncherTest, OverlongCommandLineIsHandledSafely) {
  // A switch beyond the switch copy is not seen; a document name beyond the
  // document buffer is not handed on, neither shortened.
  const std::string command_line = std::string(10000, 'a') + " /s";
  EXPECT_EQ(Run(command_line), 0);
  EXPECT_THAT(log_, Contains("CreateDialog Copyright owner 3"));
  // Limits of the internal copies do not shorten what the run receives.
  EXPECT_THAT(log_, Contains("RunApplication " + command_line + " 1"));

  log_.clear();
  // The quoted name alone would be a valid document to hand on; its length of 5000 is what
  // prevents it.
  const std::string long_document = "\"" + std::string(5000, 'b') + "\"";
  EXPECT_EQ(Run(long_document), 0);
  EXPECT_THAT(log_, Not(Contains(::testing::StartsWith("HandOnDocument"))));
  EXPECT_THAT(log_, Contains("RunApplication " + long_document + " 1"));
}

}  // namespace
}  // namespace plexo
