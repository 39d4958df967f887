// The launcher: loads the product library, checks the system, hands a document
// to a running instance or shows the splash, checks OLE, and lets the run-time
// library run the application; then cleans up.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/run_time_library.h"
#include "launcher/splash.h"
#include "platform/plx/system_services.h"

namespace plexo {

// What the program was started with.
struct StartInfo {
  ModuleHandle instance = nullptr;
  ModuleHandle previous_instance = nullptr;
  std::string command_line;
  int32_t show_state = 0;
};

class Launcher {
 public:
  Launcher(RunTimeLibrary& library, platform::plx::SystemServices& system)
      : library_(library), system_(system), splash_(library, system) {}

  // Runs the start-up steps and the clean-up; returns the exit code: 1 when
  // the library's initialisation or run failed, else 0.
  int Run(const StartInfo& start);

 private:
  struct Results {
    int32_t initialise_result = 0;
    bool run_called = false;
    int32_t run_result = 0;

    bool RunEndedNormally() const { return run_called && run_result == 0; }
    int ExitCode() const { return initialise_result != 0 || run_result != 0 ? 1 : 0; }
  };

  // Steps 3 to 8, up to the first one that ends the start.
  Results StartApplication(const StartInfo& start);
  bool HandedDocumentOn(const std::string& command_line);
  bool SplashSwitchGiven(const std::string& switch_copy);
  void CleanUp(const Results& results);

  RunTimeLibrary& library_;
  platform::plx::SystemServices& system_;
  Splash splash_;
};

}  // namespace plexo
