// Fakes of the run-time library and the system services for the launcher's
// tests. Both write every call into one shared log, so that a test sees the
// whole sequence across the two, in order.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/run_time_library.h"
#include "platform/plx/system_services.h"

namespace plexo::testing {

using platform::plx::DialogMessage;
using platform::plx::DialogProcedure;
using platform::plx::OleInitResult;
using platform::plx::OleVersion;
using platform::plx::ScreenSize;
using platform::plx::WindowRect;

using CallLog = std::vector<std::string>;

// Public fields preset the outcomes of a run, and the overrides log their calls as plain text. The
// tests compare entries as exact strings, so a changed word or space here breaks expectations
// elsewhere. Globals and NextChar leave no entry.
class FakeRunTimeLibrary final : public RunTimeLibrary {
 public:
  explicit FakeRunTimeLibrary(CallLog& log) : log_(log) {
    // The handle is the address of a private member, which lets LoadString recognise it. A copied
    // fake would still point at the original's member.
    globals.resource_module = &resources_;
    // Family 'n' with version 4.0 passes the system check, so a default run goes on to the later
    // steps.
    globals.operating_system_kind = platform::plx::OperatingSystemKind('n', 4, 0);
  }

  // The launcher works on this very block, so a test can preset a field before a run and inspect
  // it afterwards.
  GlobalBlock globals;
  int32_t initialise_result = 0;
  int32_t run_result = 0;
  bool accepts_document = true;
  // Lower case, because the launcher searches a lowered copy of the command line for it. Removing
  // the entry makes LoadString return 0.
  std::map<int32_t, std::string> strings = {{5291, "-automation"}};
  bool bitmap_measurable = true;
  int32_t bitmap_width = 480;
  int32_t bitmap_height = 300;
  // The first SetErrorMode call returns this value, and the launcher hands it back after the
  // library search, hence "SetErrorMode 1" in the expected logs.
  uint32_t error_mode = 1;
  // Bytes that start a two-byte character.
  std::set<unsigned char> lead_bytes;

  GlobalBlock& Globals() override { return globals; }
  void FinalCleanUp() override { log_.push_back("FinalCleanUp"); }
  int32_t Initialise() override {
    log_.push_back("Initialise");
    return initialise_result;
  }
  int32_t SplashBitmap(int32_t mode, WindowHandle window, int32_t* width, int32_t* height,
                       int32_t bitmap_id) override {
    // Painting does not touch width and height; measuring is the mode that fills them in.
    if (mode == platform::plx::kBitmapPaint) {
      log_.push_back("SplashBitmap paint " + std::to_string(window) + " " +
                     std::to_string(bitmap_id));
      return 1;
    }
    log_.push_back("SplashBitmap measure " + std::to_string(window) + " " +
                   std::to_string(bitmap_id));
    // On failure the outputs stay unwritten, so a caller must look at the result before using
    // them.
    if (!bitmap_measurable) return 0;
    *width = bitmap_width;
    *height = bitmap_height;
    return 1;
  }
  void ShutDown() override { log_.push_back("ShutDown"); }
  int32_t RunApplication(const char* command_line, int32_t show_state) override {
    // An empty command line leaves two spaces in a row, as in "RunApplication  1".
    log_.push_back("RunApplication " + std::string(command_line) + " " +
                   std::to_string(show_state));
    return run_result;
  }
  void ShowMessage(int32_t string_id) override {
    log_.push_back("ShowMessage " + std::to_string(string_id));
  }
  void AfterRun(int32_t value) override { log_.push_back("AfterRun " + std::to_string(value)); }
  int32_t LoadString(ModuleHandle module, int32_t string_id, char* buffer,
                     int32_t buffer_size) override {
    // The module is compared by address, so passing another handle changes the entry and fails an
    // exact match.
    log_.push_back("LoadString " + std::to_string(string_id) +
                   (module == &resources_ ? "" : " from a wrong module") + " size " +
                   std::to_string(buffer_size));
    const auto found = strings.find(string_id);
    // A size of zero or less must be refused before the cast below, where a negative number would
    // become a huge one.
    if (found == strings.end() || buffer_size <= 0) return 0;
    // One byte is kept for the terminator: a buffer of 32 takes at most 31 characters, and
    // "-automation" copies 11.
    const size_t length = std::min(found->second.size(), static_cast<size_t>(buffer_size) - 1);
    std::memcpy(buffer, found->second.data(), length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
  }
  const char* FileNamePart(const char* path) override {
    log_.push_back("FileNamePart " + std::string(path));
    // "/opt/plexo/plexo32" gives "plexo32"; a path without a separator gives null, which stands
    // for an unknown directory.
    const char* separator = std::strrchr(path, '/');
    return separator == nullptr ? nullptr : separator + 1;
  }
  bool Contains(const char* text, const char* part) override {
    log_.push_back("Contains " + std::string(part));
    return std::strstr(text, part) != nullptr;
  }
  bool HandOnDocument(const char* document_path) override {
    log_.push_back("HandOnDocument " + std::string(document_path));
    return accepts_document;
  }
  // Not logged: it is called once per character.
  const char* NextChar(const char* position) override {
    // Staying on the terminator keeps a scanning loop from walking past the end of the text.
    if (*position == '\0') return position;
    return lead_bytes.contains(static_cast<unsigned char>(*position)) ? position + 2 : position + 1;
  }
  uint32_t SetErrorMode(uint32_t mode) override {
    log_.push_back("SetErrorMode " + std::to_string(mode));
    // The old mode is returned so that the caller can restore it later.
    const uint32_t previous = error_mode;
    error_mode = mode;
    return previous;
  }

 private:
  // Held by reference, so the log must outlive the fake.
  CallLog& log_;
  int resources_ = 0;  // its address is the resource module handle
};

// Works like the library fake and shares its log. The defaults describe a start in which the steps
// succeed.
class FakeSystem final : public platform::plx::SystemServices {
 public:
  explicit FakeSystem(CallLog& log) : log_(log) {}

  std::string module_file_name = "/opt/plexo/plexo32";
  // Just the second candidate loads by default, so a normal run also covers moving on after a
  // failed load.
  std::set<std::string> loadable_libraries = {"/opt/plexo/PLXTK32.DLL"};
  // The lowest version that StartOle accepts.
  OleVersion ole_version{23, 639};
  OleInitResult ole_result = OleInitResult::kInitialised;
  // Differs from the owner window 3, so a log entry shows which of the two was passed.
  WindowHandle top_window = 3;
  WindowHandle dialog_window = 7;
  ScreenSize screen{1024, 768};
  uint32_t tick_count = 12345;
  // The procedure the dialog was created with.
  DialogProcedure* dialog_procedure = nullptr;

  void SetFileApisToAnsi() override { log_.push_back("SetFileApisToAnsi"); }
  std::string ModuleFileName() override {
    log_.push_back("ModuleFileName");
    return module_file_name;
  }
  ModuleHandle LoadLibrary(const std::string& path) override {
    log_.push_back("LoadLibrary " + path);
    // The whole path must match. Loaded libraries share one handle, so the log proves that a valid
    // handle is freed but not which library it belongs to.
    return loadable_libraries.contains(path) ? &loaded_library_ : nullptr;
  }
  void FreeLibrary(ModuleHandle library) override {
    log_.push_back(library == &loaded_library_ ? "FreeLibrary" : "FreeLibrary of a stranger");
  }
  uint32_t SetErrorMode(uint32_t mode) override {
    // The prefix keeps this entry apart from the library's function of the same name; a match on
    // entries starting with "SetErrorMode" does not see it.
    log_.push_back("system SetErrorMode " + std::to_string(mode));
    return 0;
  }
  std::string LowerCaseAnsi(std::string_view text) override {
    log_.push_back("LowerCaseAnsi");
    std::string lowered(text);
    for (char& c : lowered) {
      // Only the letters A to Z change; other bytes pass through as they are.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  OleVersion OleBuildVersion() override {
    log_.push_back("OleBuildVersion");
    return ole_version;
  }
  OleInitResult OleInitialize() override {
    log_.push_back("OleInitialize");
    return ole_result;
  }
  void OleUninitialize() override { log_.push_back("OleUninitialize"); }
  WindowHandle TopWindow() override {
    log_.push_back("TopWindow");
    return top_window;
  }
  WindowHandle CreateDialog(ModuleHandle, std::string_view template_name, WindowHandle owner,
                            DialogProcedure* procedure) override {
    log_.push_back("CreateDialog " + std::string(template_name) + " owner " +
                   std::to_string(owner));
    // Kept so that a test can check that the global block names the same procedure.
    dialog_procedure = procedure;
    return dialog_window;
  }
  ScreenSize ScreenDimensions() override {
    log_.push_back("ScreenDimensions");
    return screen;
  }
  void PlaceTopMost(WindowHandle window, const WindowRect& rect) override {
    log_.push_back("PlaceTopMost " + std::to_string(window) + " " + std::to_string(rect.x) + "," +
                   std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
                   std::to_string(rect.height));
  }
  void ShowWindow(WindowHandle window) override {
    log_.push_back("ShowWindow " + std::to_string(window));
  }
  void UpdateWindow(WindowHandle window) override {
    log_.push_back("UpdateWindow " + std::to_string(window));
  }
  void DestroyWindow(WindowHandle window) override {
    log_.push_back("DestroyWindow " + std::to_string(window));
  }
  uint32_t TickCount() override {
    log_.push_back("TickCount");
    return tick_count;
  }

 private:
  CallLog& log_;
  int loaded_library_ = 0;  // its address is the loaded library's handle
};

}  // namespace plexo::testing
