/*
 * Calls the exported operations through their C signatures, and the Linux services directly. The
 * operations work on process-wide state, GBL and the object behind ProcessSystemServices, so a
 * test that changes either also sets it back or leaves it cleared. Most service tests instead
 * build their own LinuxSystemServices, which keeps windows and OLE state from passing between
 * them. A recording dialog procedure captures messages in the order they arrive.
 */
#include "platform/plx/plxlib32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/plx/linux_system_services.h"
#include "platform/plx/resource_ids.h"
#include "platform/plx/resource_module.h"

namespace platform::plx {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// Holds only while no test in this process overwrites these two fields of GBL.
TEST(PlxLibraryTest, GlobalBlockStartsWithResourceModuleAndSystemKind) {
  EXPECT_EQ(GBL.resource_module, ResourceModule::BuiltIn().Handle());
  EXPECT_EQ(GBL.operating_system_kind, OperatingSystemKind('n', 4, 0));
}

TEST(PlxLibraryTest, LoadStringCopiesTruncatesAndTerminates) {
  const ModuleHandle resources = ResourceModule::BuiltIn().Handle();
  char buffer[32];
  EXPECT_EQ(plx_op_17(resources, kSplashSuppressionStringId, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "/nologo");

  // Filled without a terminator, so the string comparison below depends on the operation writing
  // one.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(plx_op_17(resources, kSplashSuppressionStringId, small, sizeof small), 3);
  EXPECT_STREQ(small, "/no");
}

TEST(PlxLibraryTest, LoadStringFailsWithoutStringModuleOrRoom) {
  const ModuleHandle resources = ResourceModule::BuiltIn().Handle();
  // The old text tells a cleared buffer from an untouched one in the checks that follow.
  char buffer[8] = "keep";
  EXPECT_EQ(plx_op_17(resources, 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");

  // A valid, non-null address that is no resource module, so a null check alone would not reject
  // it.
  int not_a_module = 0;
  std::strcpy(buffer, "keep");
  EXPECT_EQ(plx_op_17(&not_a_module, kSplashSuppressionStringId, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");

  // A size of 0 forbids even the terminator, so here the old text must survive, unlike in the two
  // cases above.
  std::strcpy(buffer, "keep");
  EXPECT_EQ(plx_op_17(resources, kSplashSuppressionStringId, buffer, 0), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(plx_op_17(resources, kSplashSuppressionStringId, nullptr, 8), 0);
}

TEST(PlxLibraryTest, FileNamePartFollowsTheLastSeparator) {
  struct Case {
    const char* path;
    int expected_offset;  // -1: no separator
  };
  // In "/opt/app/plexo32" the last separator is at index 8, so the name starts at 9. "/opt/app/"
  // gives 9 as well, the position of its terminator.
  for (const Case& c : std::vector<Case>{
           {"/opt/app/plexo32", 9}, {"/opt/app/", 9}, {"/plexo32", 1}, {"plexo32", -1}, {"", -1}}) {
    const char* found = plx_op_19(c.path);
    if (c.expected_offset < 0) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      // Compares addresses, not text: the result must point into the path that was passed, not
      // into a copy.
      EXPECT_EQ(found, c.path + c.expected_offset) << c.path;
    }
  }
  EXPECT_EQ(plx_op_19(nullptr), nullptr);
}

TEST(PlxLibraryTest, ContainsAndNextCharacter) {
  EXPECT_NE(plx_op_20("a /s b", "/s"), 0);
  EXPECT_EQ(plx_op_20("a /u b", "/s"), 0);
  EXPECT_EQ(plx_op_20(nullptr, "/s"), 0);

  const char* text = "ab";
  EXPECT_EQ(plx_op_26(text), text + 1);
  // text + 2 is the terminator; a step from there would leave the string.
  EXPECT_EQ(plx_op_26(text + 2), text + 2);
}

TEST(PlxLibraryTest, SplashBitmapMeasuresWithoutWindowAndPaintsIntoOne) {
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_NE(plx_op_9(kBitmapMeasure, kNoWindow, &width, &height, kSplashBitmapId), 0);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 300);

  // Window 5 need not exist: the operation only compares the handle with kNoWindow. These calls
  // each break one condition, and the paint calls show that width and height are not needed there.
  EXPECT_EQ(plx_op_9(kBitmapMeasure, 5, &width, &height, kSplashBitmapId), 0);
  EXPECT_EQ(plx_op_9(kBitmapMeasure, kNoWindow, nullptr, &height, kSplashBitmapId), 0);
  EXPECT_EQ(plx_op_9(kBitmapMeasure, kNoWindow, &width, &height, 1), 0);
  EXPECT_NE(plx_op_9(kBitmapPaint, 5, nullptr, nullptr, kSplashBitmapId), 0);
  EXPECT_EQ(plx_op_9(kBitmapPaint, kNoWindow, nullptr, nullptr, kSplashBitmapId), 0);
}

TEST(PlxLibraryTest, ErrorModeReturnsThePreviousMode) {
  const uint32_t original = plx_op_28(nullptr, kErrorModeNoOpenFileErrorBox);
  // The mode can be read only by setting it, so this call both checks the first one and puts the
  // original mode back.
  EXPECT_EQ(plx_op_28(nullptr, original), kErrorModeNoOpenFileErrorBox);
}

// Answers true to kInitDialog alone. Its false for kEraseBackground sends UpdateWindow through the
// branch where the system erases, and kPaint must still arrive after that.
class RecordingProcedure final : public DialogProcedure {
 public:
  bool HandleMessage(WindowHandle window, DialogMessage message) override {
    messages.push_back(message);
    last_window = window;
    return message == DialogMessage::kInitDialog;
  }
  std::vector<DialogMessage> messages;
  WindowHandle last_window = kNoWindow;
};

TEST(PlxLibraryTest, FinalCleanUpDestroysTheSplashWindow) {
  // IsWindow is not part of the SystemServices interface, hence the cast; it holds because
  // ProcessSystemServices returns a LinuxSystemServices. The window must be created in this
  // object, since plx_op_4 destroys it there.
  auto& system = static_cast<LinuxSystemServices&>(ProcessSystemServices());
  RecordingProcedure procedure;
  const WindowHandle window =
      system.CreateDialog(GBL.resource_module, kSplashDialogName, kNoWindow, &procedure);
  ASSERT_NE(window, kNoWindow);
  // plx_op_4 learns of the window through this field alone.
  GBL.splash_window = window;

  plx_op_4();

  EXPECT_FALSE(system.IsWindow(window));
  EXPECT_EQ(GBL.splash_window, kNoWindow);
}

TEST(LinuxSystemServicesTest, LoadsLibrariesByAbsolutePathOnly) {
  LinuxSystemServices system;
  // Found on the default search path, so a bare name would load.
  EXPECT_EQ(system.LoadLibrary("libc.so.6"), nullptr);
  // This name contains a slash, so dlopen would take it relative to the current directory; the
  // check on the first character refuses it before that.
  EXPECT_EQ(system.LoadLibrary("./libplxlib32.so"), nullptr);
  EXPECT_EQ(system.LoadLibrary(""), nullptr);

  // The build has to define PLXLIB32_PATH as an absolute path, or LoadLibrary refuses it too.
  ModuleHandle library = system.LoadLibrary(PLXLIB32_PATH);
  EXPECT_NE(library, nullptr);
  system.FreeLibrary(library);
  // An absolute path passes the check on the name, so here the null comes from dlopen itself.
  EXPECT_EQ(system.LoadLibrary(std::string(PLXLIB32_PATH) + ".missing"), nullptr);
}

TEST(LinuxSystemServicesTest, ModuleFileNameIsTheRunningExecutable) {
  LinuxSystemServices system;
  // Tied to the name of the test executable: renaming it means changing this string.
  EXPECT_THAT(system.ModuleFileName(), EndsWith("/plxlib32_tests"));
}

TEST(LinuxSystemServicesTest, LowerCasesAsciiLettersOnly) {
  LinuxSystemServices system;
  // The escape ends before z, which is no hexadecimal digit, so the text holds the byte 0xC4 and
  // then a z. That byte is above 127 and must come back unchanged.
  EXPECT_EQ(system.LowerCaseAnsi("/S Embedding \xC4z"), "/s embedding \xC4z");
}

TEST(LinuxSystemServicesTest, OleInitialisationIsOwnedByTheFirstCaller) {
  LinuxSystemServices system;
  EXPECT_EQ(system.OleInitialize(), OleInitResult::kInitialised);
  EXPECT_EQ(system.OleInitialize(), OleInitResult::kAlreadyInitialised);
  // One call is enough after two initialisations, because the refused second one was not counted.
  system.OleUninitialize();
  EXPECT_EQ(system.OleInitialize(), OleInitResult::kInitialised);
}

TEST(LinuxSystemServicesTest, DialogReceivesInitialisationThenEraseAndPaintWhenShown) {
  LinuxSystemServices system;
  RecordingProcedure procedure;
  const WindowHandle window = system.CreateDialog(ResourceModule::BuiltIn().Handle(),
                                                  kSplashDialogName, kNoWindow, &procedure);
  ASSERT_NE(window, kNoWindow);
  EXPECT_THAT(procedure.messages, ElementsAre(DialogMessage::kInitDialog));

  system.UpdateWindow(window);  // not shown yet: nothing to repaint
  EXPECT_EQ(procedure.messages.size(), 1u);

  system.PlaceTopMost(window, {10, 20, 480, 300});
  system.ShowWindow(window);
  EXPECT_TRUE(system.IsWindowVisible(window));
  system.UpdateWindow(window);
  // The list is cumulative: kInitDialog is from the creation, and the single update after
  // ShowWindow added the other two, erase before paint.
  EXPECT_THAT(procedure.messages,
              ElementsAre(DialogMessage::kInitDialog, DialogMessage::kEraseBackground,
                          DialogMessage::kPaint));
  EXPECT_EQ(procedure.last_window, window);

  system.DestroyWindow(window);
  EXPECT_FALSE(system.IsWindow(window));
}

TEST(LinuxSystemServicesTest, DialogNeedsItsTemplateInAResourceModule) {
  LinuxSystemServices system;
  RecordingProcedure procedure;
  int not_a_module = 0;
  // The module is real but has no such template; the next call reverses this, with a known
  // template and a handle that is no module.
  EXPECT_EQ(system.CreateDialog(ResourceModule::BuiltIn().Handle(), "About", kNoWindow, &procedure),
            kNoWindow);
  EXPECT_EQ(system.CreateDialog(&not_a_module, kSplashDialogName, kNoWindow, &procedure),
            kNoWindow);
  // Both refusals must come before the procedure is called, so it never hears of a window that was
  // not created.
  EXPECT_TRUE(procedure.messages.empty());
}

}  // namespace
}  // namespace platform::plx
