// GBL: the block of shared global state the run-time library exports as data.
// The library sets the resource module and the operating-system kind when it
// is loaded; the launcher writes the rest.
#pragma once

#include <cstdint>

#include "platform/plx/system_services.h"

namespace platform::plx {

struct GlobalBlock {
  ModuleHandle instance = nullptr;
  ModuleHandle previous_instance = nullptr;
  // Strings, the splash dialog and the splash bitmap come from here.
  ModuleHandle resource_module = nullptr;
  ModuleHandle product_library = nullptr;
  // 1 while the launcher owns an OLE initialisation.
  int32_t ole_initialised = 0;
  // Third byte: a letter naming the system family; second byte: major
  // version; low byte: minor version.
  uint32_t operating_system_kind = 0;
  int32_t splash_showing = 0;
  WindowHandle splash_window = kNoWindow;
  DialogProcedure* splash_procedure = nullptr;
  // Tick count in milliseconds when the splash was shown.
  uint32_t splash_start_time = 0;
};

constexpr uint32_t OperatingSystemKind(char family, uint8_t major, uint8_t minor) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(family)) << 16) |
         (static_cast<uint32_t>(major) << 8) | minor;
}

// Modes of the splash bitmap operation.
constexpr int32_t kBitmapPaint = 0;    // paint the bitmap into the window
constexpr int32_t kBitmapMeasure = 1;  // report the bitmap's width and height

}  // namespace platform::plx
