/*
 * Splits the kind word by shifts: 0x6E0333 gives family 'n', major 3 and minor 51, which is
 * accepted.
 */
#include "launcher/operating_system_check.h"

namespace plexo {

bool IsSupportedOperatingSystem(uint32_t kind) {
  const auto family = static_cast<char>((kind >> 16) & 0xFF);
  const uint32_t major = (kind >> 8) & 0xFF;
  const uint32_t minor = kind & 0xFF;
  if (family == 'x') return true;
  return family == 'n' && (major > 3 || (major == 3 && minor > 50));
}

}  // namespace plexo
