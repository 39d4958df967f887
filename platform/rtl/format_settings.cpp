/*
 * Keeps the shared settings in a function-local static, built on first use.
 */
#include "platform/rtl/format_settings.h"

namespace platform {

FormatSettings& ProcessFormatSettings() {
  static FormatSettings settings;
  return settings;
}

}  // namespace platform
