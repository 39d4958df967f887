/*
 * Checks the version before initialising, so a refused version leaves OLE untouched.
 */
#include "launcher/ole_check.h"

namespace plexo {

bool StartOle(platform::plx::SystemServices& system, GlobalBlock& globals) {
  const platform::plx::OleVersion version = system.OleBuildVersion();
  // The major number must match exactly: 24.0 is refused although newer.
  if (version.major != kRequiredOleMajorVersion || version.minor < kMinimumOleMinorVersion) {
    return false;
  }
  switch (system.OleInitialize()) {
    case platform::plx::OleInitResult::kInitialised:
      globals.ole_initialised = 1;
      return true;
    case platform::plx::OleInitResult::kAlreadyInitialised:
      return true;
    case platform::plx::OleInitResult::kFailed:
      break;
  }
  return false;
}

}  // namespace plexo
