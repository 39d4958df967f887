// Finds the application's product library beside the launcher and loads it.
#pragma once

#include <array>
#include <cstddef>

#include "launcher/run_time_library.h"
#include "platform/plx/system_services.h"

namespace plexo {

// The candidates, tried in this order.
constexpr std::array<const char*, 4> kProductLibraryNames = {"PLXPRO32.DLL", "PLXTK32.DLL",
                                                             "PLXPROTK.DLL", "PLXOE32.DLL"};
// Path buffers hold this many characters, the terminating one included.
constexpr size_t kPathBufferSize = 265;

class ProductLibraryLoader {
 public:
  ProductLibraryLoader(RunTimeLibrary& library, platform::plx::SystemServices& system)
      : library_(library), system_(system) {}

  // The first candidate in the launcher's own directory that loads, or null.
  // The system's missing-file message box is suppressed meanwhile. Nothing is
  // tried when the directory is unknown or a path would not fit its buffer:
  // a bare or cut name would load whatever the search finds.
  ModuleHandle Load();

 private:
  // The launcher's directory with its final separator, or empty.
  std::string OwnDirectory();

  RunTimeLibrary& library_;
  platform::plx::SystemServices& system_;
};

}  // namespace plexo
