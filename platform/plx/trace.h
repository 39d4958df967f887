// What the stand-in library and system did, one line each on standard error,
// written only when the environment variable PLXLIB32_TRACE is set and not
// empty. Nothing else reads it; it lets a run of the launcher be checked.
#pragma once

#include <string_view>

namespace platform::plx {

void Trace(std::string_view line);

}  // namespace platform::plx
