// The resources the launcher loads from the run-time library's resource module:
// the ids both sides agree on.
#pragma once

#include <cstdint>

namespace platform::plx {

// Message shown when the operating system is not supported.
constexpr int32_t kUnsupportedSystemMessageId = 4040;
// A start-up word that, like "embedding", means the program was started by
// another program and must show no splash.
constexpr int32_t kSplashSuppressionStringId = 5291;
// The splash bitmap.
constexpr int32_t kSplashBitmapId = 2000;
// The splash dialog template.
constexpr const char* kSplashDialogName = "Copyright";

}  // namespace platform::plx
