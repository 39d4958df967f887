// The splash window shown while the application starts.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/run_time_library.h"
#include "platform/plx/system_services.h"

namespace plexo {

// Room for the start-up word that suppresses the splash, terminator included.
constexpr size_t kSplashSuppressionBufferSize = 32;

// Handles the splash dialog's messages: initialisation is answered as handled;
// the background is painted with the splash bitmap while the splash-showing
// flag is set and otherwise left to the system; all else goes to the dialog
// manager.
class SplashProcedure final : public platform::plx::DialogProcedure {
 public:
  explicit SplashProcedure(RunTimeLibrary& library) : library_(library) {}

  bool HandleMessage(WindowHandle window, platform::plx::DialogMessage message) override;

 private:
  RunTimeLibrary& library_;
};

class Splash {
 public:
  Splash(RunTimeLibrary& library, platform::plx::SystemServices& system)
      : library_(library), system_(system), procedure_(library) {}
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  // Shows the splash unless the start-up word of the resource module or
  // "embedding" occurs in the lower-cased command line. Without that word in
  // the resource module the splash is shown.
  void Show(const std::string& switch_copy);

 private:
  bool StartedByAnotherProgram(const std::string& switch_copy);
  // Creates the dialog and shows it top-most, centred and sized to the bitmap.
  void OpenWindow();

  RunTimeLibrary& library_;
  platform::plx::SystemServices& system_;
  // Lives as long as the launcher, since the window may outlive Show().
  SplashProcedure procedure_;
};

}  // namespace plexo
