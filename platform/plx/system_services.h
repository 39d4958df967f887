// The operating-system services the launcher and its run-time library call:
// module file name, library loading, error mode, ANSI file functions, OLE
// version and initialisation, dialog, window and screen services, and the
// tick count. Everything behind one interface so that the launcher's logic can
// be driven by a fake; ProcessSystemServices() is the process's real one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::plx {

// A loaded module: a library handle or a resource module. Null is none.
using ModuleHandle = void*;
// A window; 0 is none.
using WindowHandle = std::uintptr_t;
constexpr WindowHandle kNoWindow = 0;

// Error-mode flag that keeps the system from showing its own message box when
// a library file is missing.
constexpr uint32_t kErrorModeNoOpenFileErrorBox = 0x8000;

// The messages a dialog procedure is sent.
enum class DialogMessage {
  kInitDialog,       // the dialog has just been created
  kEraseBackground,  // the background is about to be painted
  kPaint,
  kCommand,
};

// The procedure of a modeless dialog. Answers true when it handled the
// message, false to leave it to the dialog manager.
class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  virtual bool HandleMessage(WindowHandle window, DialogMessage message) = 0;
};

struct OleVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
};

enum class OleInitResult {
  kInitialised,         // this call initialised OLE; the caller must uninitialise it
  kAlreadyInitialised,  // OLE was initialised before; the caller does not own it
  kFailed,
};

struct ScreenSize {
  int32_t width = 0;
  int32_t height = 0;
};

struct WindowRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // Makes the file functions take ANSI code-page names.
  virtual void SetFileApisToAnsi() = 0;
  // The full path of the running program's own executable; empty when unknown.
  virtual std::string ModuleFileName() = 0;
  // Loads the library at an absolute path; null when it cannot be loaded.
  virtual ModuleHandle LoadLibrary(const std::string& path) = 0;
  virtual void FreeLibrary(ModuleHandle library) = 0;
  // Sets the error mode and returns the previous one.
  virtual uint32_t SetErrorMode(uint32_t mode) = 0;
  // The system's lower-casing of the ANSI code page.
  virtual std::string LowerCaseAnsi(std::string_view text) = 0;

  virtual OleVersion OleBuildVersion() = 0;
  virtual OleInitResult OleInitialize() = 0;
  virtual void OleUninitialize() = 0;

  // The current top window, the owner of new dialogs; kNoWindow when none.
  virtual WindowHandle TopWindow() = 0;
  // Creates the modeless dialog from the template of that name in the resource
  // module; sends kInitDialog to the procedure. kNoWindow when it fails.
  virtual WindowHandle CreateDialog(ModuleHandle resources, std::string_view template_name,
                                    WindowHandle owner, DialogProcedure* procedure) = 0;
  // Screen width and height from the display's device capabilities.
  virtual ScreenSize ScreenDimensions() = 0;
  // Places the window top-most at the rectangle without redrawing it.
  virtual void PlaceTopMost(WindowHandle window, const WindowRect& rect) = 0;
  virtual void ShowWindow(WindowHandle window) = 0;
  // Repaints a shown window now: background erase, then paint.
  virtual void UpdateWindow(WindowHandle window) = 0;
  virtual void DestroyWindow(WindowHandle window) = 0;

  // Milliseconds since the system started; wraps around like a 32-bit counter.
  virtual uint32_t TickCount() = 0;
};

// The system services of this process, shared by the launcher and the
// run-time library.
SystemServices& ProcessSystemServices();

}  // namespace platform::plx
