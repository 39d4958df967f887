/*
 * Carries out the services with Linux calls and a table of window records. CreateDialog adds a
 * record and sends the first message; the later window calls look the handle up and do nothing
 * when it has no record, and DestroyWindow removes it. A window must be shown before UpdateWindow
 * sends it anything. The error mode, the OLE flag and the windows belong to the object, so users
 * of ProcessSystemServices share them while a separately built object starts afresh.
 */
#include "platform/plx/linux_system_services.h"

#include <dlfcn.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/plx/resource_module.h"
#include "platform/plx/trace.h"

namespace platform::plx {

void LinuxSystemServices::SetFileApisToAnsi() {
  // File names are byte strings here already; nothing to switch.
  Trace("system: file functions use the ANSI code page");
}

std::string LinuxSystemServices::ModuleFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink adds no terminator and cuts a long path without an error, so a completely filled
    // buffer may hold a partial path. A path of 256 bytes fills the first buffer and is read again
    // with 512.
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

ModuleHandle LinuxSystemServices::LoadLibrary(const std::string& path) {
  // A bare or relative name would let dlopen search LD_LIBRARY_PATH, the cache
  // or the current directory for it.
  if (path.empty() || path.front() != '/') {
    Trace("system: refused to load a library by a relative name: " + path);
    return nullptr;
  }
  // RTLD_NOW makes a library with unresolved symbols fail here and not at a later call; RTLD_LOCAL
  // keeps its symbols from resolving those of libraries loaded afterwards.
  ModuleHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  Trace((library != nullptr ? "system: loaded library " : "system: could not load library ") +
        path);
  return library;
}

void LinuxSystemServices::FreeLibrary(ModuleHandle library) {
  if (library == nullptr) return;
  dlclose(library);
  Trace("system: freed library");
}

uint32_t LinuxSystemServices::SetErrorMode(uint32_t mode) {
  // dlopen shows no message box of its own; the mode is only kept.
  const uint32_t previous = error_mode_;
  error_mode_ = mode;
  return previous;
}

std::string LinuxSystemServices::LowerCaseAnsi(std::string_view text) {
  // The code page is taken to be ASCII-compatible; bytes above 127 are left as
  // they are, having no single meaning without a code page.
  std::string lowered(text);
  // Compares byte ranges instead of calling tolower, so the result does not depend on the locale.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

OleVersion LinuxSystemServices::OleBuildVersion() { return kOleVersion; }

OleInitResult LinuxSystemServices::OleInitialize() {
  // A flag, not a count: after two calls to OleInitialize, a single OleUninitialize ends the
  // initialisation.
  if (ole_initialised_) {
    Trace("system: OLE already initialised");
    return OleInitResult::kAlreadyInitialised;
  }
  ole_initialised_ = true;
  Trace("system: OLE initialised");
  return OleInitResult::kInitialised;
}

void LinuxSystemServices::OleUninitialize() {
  ole_initialised_ = false;
  Trace("system: OLE uninitialised");
}

WindowHandle LinuxSystemServices::TopWindow() { return kNoWindow; }

WindowHandle LinuxSystemServices::CreateDialog(ModuleHandle resources,
                                               std::string_view template_name, WindowHandle,
                                               DialogProcedure* procedure) {
  const ResourceModule* module = ResourceModule::FromHandle(resources);
  if (module == nullptr || !module->HasDialog(template_name) || procedure == nullptr) {
    Trace("system: no dialog template " + std::string(template_name));
    return kNoWindow;
  }
  // Handles count upwards and are not taken back by DestroyWindow, so the handle of a destroyed
  // window does not come to name a newer one.
  const WindowHandle window = ++last_window_;
  windows_[window].procedure = procedure;
  Trace("system: created dialog " + std::string(template_name) + " as window " +
        std::to_string(window));
  // Sent after the record is in the table, so the procedure can already use the handle. The record
  // keeps a plain pointer: the procedure must outlive the window.
  procedure->HandleMessage(window, DialogMessage::kInitDialog);
  return window;
}

ScreenSize LinuxSystemServices::ScreenDimensions() { return kScreen; }

void LinuxSystemServices::PlaceTopMost(WindowHandle window, const WindowRect& rect) {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return;
  found->second.rect = rect;
  Trace("system: placed window " + std::to_string(window) + " top-most at " +
        std::to_string(rect.x) + "," + std::to_string(rect.y) + " size " +
        std::to_string(rect.width) + "x" + std::to_string(rect.height));
}

void LinuxSystemServices::ShowWindow(WindowHandle window) {
  const auto found = windows_.find(window);
  if (found == windows_.end()) return;
  found->second.visible = true;
  Trace("system: showed window " + std::to_string(window));
}

void LinuxSystemServices::UpdateWindow(WindowHandle window) {
  const auto found = windows_.find(window);
  if (found == windows_.end() || !found->second.visible) return;
  // Copied out of the record first, so the paint call below does not read the record again if the
  // procedure destroys its window during the erase.
  DialogProcedure* procedure = found->second.procedure;
  // False means the procedure left the erasing to the system, which here amounts to a trace; the
  // paint message follows either way.
  if (!procedure->HandleMessage(window, DialogMessage::kEraseBackground)) {
    Trace("system: erased the background of window " + std::to_string(window));
  }
  procedure->HandleMessage(window, DialogMessage::kPaint);
}

void LinuxSystemServices::DestroyWindow(WindowHandle window) {
  if (windows_.erase(window) != 0) Trace("system: destroyed window " + std::to_string(window));
}

uint32_t LinuxSystemServices::TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps after about 49.7 days; take elapsed time as an
  // unsigned difference.
  return static_cast<uint32_t>(milliseconds);
}

bool LinuxSystemServices::IsWindowVisible(WindowHandle window) const {
  const auto found = windows_.find(window);
  return found != windows_.end() && found->second.visible;
}

SystemServices& ProcessSystemServices() {
  static LinuxSystemServices services;
  return services;
}

}  // namespace platform::plx
