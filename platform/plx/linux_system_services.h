// The system services on Linux. There is no window system here: dialogs are
// records kept by this class that receive their messages as a real dialog
// would (initialisation on creation, background erase and paint on update),
// and the screen is a fixed virtual one. Libraries are loaded with dlopen,
// from absolute paths only, so that no search path decides what is loaded.
#pragma once

#include <map>

#include "platform/plx/system_services.h"

namespace platform::plx {

class LinuxSystemServices final : public SystemServices {
 public:
  // The OLE build version this system reports.
  static constexpr OleVersion kOleVersion{23, 700};
  // The virtual screen.
  static constexpr ScreenSize kScreen{1024, 768};

  void SetFileApisToAnsi() override;
  std::string ModuleFileName() override;
  ModuleHandle LoadLibrary(const std::string& path) override;
  void FreeLibrary(ModuleHandle library) override;
  uint32_t SetErrorMode(uint32_t mode) override;
  std::string LowerCaseAnsi(std::string_view text) override;

  OleVersion OleBuildVersion() override;
  OleInitResult OleInitialize() override;
  void OleUninitialize() override;

  WindowHandle TopWindow() override;
  WindowHandle CreateDialog(ModuleHandle resources, std::string_view template_name,
                            WindowHandle owner, DialogProcedure* procedure) override;
  ScreenSize ScreenDimensions() override;
  void PlaceTopMost(WindowHandle window, const WindowRect& rect) override;
  void ShowWindow(WindowHandle window) override;
  void UpdateWindow(WindowHandle window) override;
  void DestroyWindow(WindowHandle window) override;

  uint32_t TickCount() override;

  bool IsWindow(WindowHandle window) const { return windows_.contains(window); }
  bool IsWindowVisible(WindowHandle window) const;

 private:
  struct Window {
    DialogProcedure* procedure = nullptr;
    WindowRect rect;
    bool visible = false;
  };

  uint32_t error_mode_ = 0;
  bool ole_initialised_ = false;
  WindowHandle last_window_ = kNoWindow;
  std::map<WindowHandle, Window> windows_;
};

}  // namespace platform::plx
