// Whether the launcher runs on the operating system named by the kind word of
// the global block.
#pragma once

#include <cstdint>

namespace plexo {

// The third byte of the kind is a letter: 'x' is accepted with any version;
// 'n' when the version in the two low bytes is above 3.50 (major in the second
// byte, minor in the low byte).
bool IsSupportedOperatingSystem(uint32_t kind);

}  // namespace plexo
