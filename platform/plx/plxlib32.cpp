// The stand-in run-time library: each operation does the least the launcher
// relies on. Running the application does nothing but trace; there is no
// running instance to hand a document to; messages go to standard error.
#include "platform/plx/plxlib32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plx/resource_module.h"
#include "platform/plx/trace.h"

namespace {

using platform::plx::BitmapSize;
using platform::plx::ProcessSystemServices;
using platform::plx::ResourceModule;
using platform::plx::Trace;

// The system family this library reports in GBL: 'n', version 4.0.
constexpr uint32_t kReportedOperatingSystem = platform::plx::OperatingSystemKind('n', 4, 0);

// Runs while the library's static objects are initialised, so GBL has these two fields set before
// a caller uses it; the others keep the defaults of GlobalBlock.
platform::plx::GlobalBlock InitialGlobals() {
  platform::plx::GlobalBlock globals;
  globals.resource_module = ResourceModule::BuiltIn().Handle();
  // With 'n' as 0x6E, major 4 and minor 0 this is 0x6E0400.
  globals.operating_system_kind = kReportedOperatingSystem;
  return globals;
}

// Reads GBL.resource_module at each call, so a module the launcher puts there later is the one
// searched. Null covers both a handle that is no resource module and a missing bitmap.
const BitmapSize* FindBitmap(int32_t bitmap_id) {
  const ResourceModule* resources = ResourceModule::FromHandle(GBL.resource_module);
  return resources == nullptr ? nullptr : resources->FindBitmap(bitmap_id);
}

}  // namespace

platform::plx::GlobalBlock GBL = InitialGlobals();

void plx_op_4() {
  if (GBL.splash_window != platform::plx::kNoWindow) {
    ProcessSystemServices().DestroyWindow(GBL.splash_window);
    // Forgetting the handle makes a second call harmless: it finds no splash window to destroy.
    GBL.splash_window = platform::plx::kNoWindow;
  }
  Trace("op 4: final clean-up");
}

int32_t plx_op_8() {
  Trace(GBL.product_library != nullptr ? "op 8: initialised with a product library"
                                       : "op 8: initialised without a product library");
  return 0;
}

int32_t plx_op_9(int32_t mode, platform::plx::WindowHandle window, int32_t* width, int32_t* height,
                 int32_t bitmap_id) {
  // Looked up before the mode is examined, so an unknown id gives 0 for measuring and painting
  // alike.
  const BitmapSize* bitmap = FindBitmap(bitmap_id);
  if (bitmap == nullptr) return 0;
  const std::string size = std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height);
  if (mode == platform::plx::kBitmapMeasure && window == platform::plx::kNoWindow) {
    // Both pointers are checked before either is written, so a refused call changes neither.
    if (width == nullptr || height == nullptr) return 0;
    *width = bitmap->width;
    *height = bitmap->height;
    Trace("op 9: bitmap " + std::to_string(bitmap_id) + " measures " + size);
    return 1;
  }
  if (mode == platform::plx::kBitmapPaint && window != platform::plx::kNoWindow) {
    Trace("op 9: painted bitmap " + std::to_string(bitmap_id) + " (" + size + ") into window " +
          std::to_string(window));
    return 1;
  }
  // Reached for an unknown mode and for a mode with the wrong kind of window, such as measuring
  // with window 5.
  return 0;
}

void plx_op_11() { Trace("op 11: shut down"); }

int32_t plx_op_12(const char* command_line, int32_t show_state) {
  Trace("op 12: ran the application with command line \"" +
        std::string(command_line != nullptr ? command_line : "") + "\", show state " +
        std::to_string(show_state));
  return 0;
}

void plx_op_13(int32_t string_id) {
  // Searches the built-in module, not GBL.resource_module, so messages do not depend on the module
  // the launcher has set. An id without text, say 999, would print "Message 999."
  const std::string* text = ResourceModule::BuiltIn().FindString(string_id);
  const std::string message =
      text != nullptr ? *text : "Message " + std::to_string(string_id) + ".";
  std::fprintf(stderr, "%s\n", message.c_str());
  Trace("op 13: showed message " + std::to_string(string_id));
}

void plx_op_15(int32_t value) { Trace("op 15: " + std::to_string(value)); }

int32_t plx_op_17(platform::plx::ModuleHandle module, int32_t string_id, char* buffer,
                  int32_t buffer_size) {
  // Must come before the first write: with a size of 0 there is no room even for the terminator,
  // and the buffer stays as it was.
  if (buffer == nullptr || buffer_size <= 0) return 0;
  // Done before the lookup, so a missing string or module leaves an empty string and not the old
  // contents.
  buffer[0] = '\0';
  const ResourceModule* resources = ResourceModule::FromHandle(module);
  const std::string* text = resources == nullptr ? nullptr : resources->FindString(string_id);
  if (text == nullptr) return 0;
  // One byte is kept for the terminator: "/nologo" into 4 bytes copies 3 and gives "/no". The
  // caller gets the copied length, 3, not the full 7.
  const size_t length = std::min(text->size(), static_cast<size_t>(buffer_size) - 1);
  std::memcpy(buffer, text->data(), length);
  buffer[length] = '\0';
  return static_cast<int32_t>(length);
}

const char* plx_op_19(const char* path) {
  if (path == nullptr) return nullptr;
  const char* after_separator = nullptr;
  // Steps with plx_op_26, so what counts as one character is decided in a single place. For
  // "/opt/app/" the result points at the terminator, which is not the null that "plexo32" gives.
  for (const char* position = path; *position != '\0'; position = plx_op_26(position)) {
    if (*position == '/') after_separator = position + 1;
  }
  return after_separator;
}

int32_t plx_op_20(const char* text, const char* part) {
  if (text == nullptr || part == nullptr) return 0;
  // strstr finds an empty part in any text, so that case returns 1.
  return std::strstr(text, part) != nullptr ? 1 : 0;
}

int32_t plx_op_25(const char* document_path) {
  Trace("op 25: no running instance to hand \"" +
        std::string(document_path != nullptr ? document_path : "") + "\" to");
  return 0;
}

const char* plx_op_26(const char* position) {
  // The ANSI code page here has single-byte characters only.
  if (position == nullptr || *position == '\0') return position;
  return position + 1;
}

uint32_t plx_op_28(void*, uint32_t error_mode) {
  // The mode lives in the process-wide services object, so the value returned is whatever the last
  // caller set there. The first argument is ignored.
  return ProcessSystemServices().SetErrorMode(error_mode);
}
