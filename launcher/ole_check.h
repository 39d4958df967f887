// The OLE libraries: version check and initialisation.
#pragma once

#include <cstdint>

#include "launcher/run_time_library.h"
#include "platform/plx/system_services.h"

namespace plexo {

constexpr uint16_t kRequiredOleMajorVersion = 23;
constexpr uint16_t kMinimumOleMinorVersion = 639;

// True when OLE is recent enough and initialised. Sets the OLE-initialised
// flag of the global block only when this call initialised OLE; an earlier
// initialisation is accepted but not taken over.
bool StartOle(platform::plx::SystemServices& system, GlobalBlock& globals);

}  // namespace plexo
