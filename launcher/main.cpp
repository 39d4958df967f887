// plexo32: starts its maker's application through the run-time library.
#include <dlfcn.h>

#include <span>

#include "launcher/command_line.h"
#include "launcher/launcher.h"
#include "launcher/plx_run_time_library.h"

namespace {

// The show state of a window shown in its normal size and place.
constexpr int32_t kShowNormal = 1;

// The program's own module, its instance handle.
class ProgramInstance {
 public:
  ProgramInstance() : handle_(dlopen(nullptr, RTLD_NOW)) {}
  ~ProgramInstance() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  ProgramInstance(const ProgramInstance&) = delete;
  ProgramInstance& operator=(const ProgramInstance&) = delete;

  void* Handle() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace

int main(int argc, char** argv) {
  const ProgramInstance instance;
  plexo::StartInfo start;
  start.instance = instance.Handle();
  start.command_line = plexo::CommandLineFromArguments(
      std::span<const char* const>(argv + 1, argc > 0 ? static_cast<size_t>(argc - 1) : 0));
  start.show_state = kShowNormal;

  plexo::PlxRunTimeLibrary library;
  plexo::Launcher launcher(library, platform::plx::ProcessSystemServices());
  return launcher.Run(start);
}
