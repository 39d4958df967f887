/*
 * Decides whether a splash is wanted, creates its window and paints it. Show() sets the
 * splash-showing flag, checks the command line and either clears the flag or calls OpenWindow().
 * The flag, window, procedure and start time live in the global block, where SplashProcedure reads
 * the flag again at each background erase.
 */
#include "launcher/splash.h"

#include <array>

#include "platform/plx/resource_ids.h"

namespace plexo {

using platform::plx::DialogMessage;

bool SplashProcedure::HandleMessage(WindowHandle window, DialogMessage message) {
  switch (message) {
    case DialogMessage::kInitDialog:
      return true;
    case DialogMessage::kEraseBackground:
      // False leaves the erasing to the system once the flag is cleared, even if the window still
      // exists.
      if (library_.Globals().splash_showing == 0) return false;
      library_.SplashBitmap(platform::plx::kBitmapPaint, window, nullptr, nullptr,
                            platform::plx::kSplashBitmapId);
      return true;
    default:
      return false;
  }
}

void Splash::Show(const std::string& switch_copy) {
  GlobalBlock& globals = library_.Globals();
  globals.splash_showing = 1;
  if (StartedByAnotherProgram(switch_copy)) {
    globals.splash_showing = 0;
    globals.splash_start_time = 0;
    return;
  }
  OpenWindow();
}

bool Splash::StartedByAnotherProgram(const std::string& switch_copy) {
  std::array<char, kSplashSuppressionBufferSize> word{};
  const int32_t length =
      library_.LoadString(library_.Globals().resource_module,
                          platform::plx::kSplashSuppressionStringId, word.data(), word.size());
  // Guarantees termination before the word is used as a C string, even if the load filled all 32
  // characters.
  word.back() = '\0';
  // Without the word neither search is made, so "embedding" alone does not suppress the splash
  // then.
  if (length == 0) return false;
  return library_.Contains(switch_copy.c_str(), word.data()) ||
         library_.Contains(switch_copy.c_str(), "embedding");
}

void Splash::OpenWindow() {
  GlobalBlock& globals = library_.Globals();
  globals.splash_procedure = &procedure_;
  const WindowHandle window = system_.CreateDialog(
      globals.resource_module, platform::plx::kSplashDialogName, system_.TopWindow(), &procedure_);
  // Stored even when creation failed, so the global block then holds kNoWindow.
  globals.splash_window = window;
  if (window == platform::plx::kNoWindow) return;

  int32_t width = 0;
  int32_t height = 0;
  // Measuring needs no window. When it returns 0 the dialog keeps the place and size it was
  // created with.
  if (library_.SplashBitmap(platform::plx::kBitmapMeasure, platform::plx::kNoWindow, &width,
                            &height, platform::plx::kSplashBitmapId) != 0) {
    const platform::plx::ScreenSize screen = system_.ScreenDimensions();
    // A 400 by 300 bitmap on a 1024 by 768 screen goes to left 312, top 234.
    system_.PlaceTopMost(window,
                         {(screen.width - width) / 2, (screen.height - height) / 2, width, height});
  }
  system_.ShowWindow(window);
  system_.UpdateWindow(window);
  // Taken after the window is shown and updated, so the time counts from when the splash is up.
  globals.splash_start_time = system_.TickCount();
}

}  // namespace plexo
