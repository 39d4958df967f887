// The launcher's view of its run-time library: the shared global block and the
// numbered operations, under names that say what the launcher uses them for.
// PlxRunTimeLibrary forwards to the real library; tests put a fake in.
#pragma once

#include <cstdint>

#include "platform/plx/global_block.h"

namespace plexo {

using platform::plx::GlobalBlock;
using platform::plx::ModuleHandle;
using platform::plx::WindowHandle;

class RunTimeLibrary {
 public:
  virtual ~RunTimeLibrary() = default;

  virtual GlobalBlock& Globals() = 0;

  // Operation 4.
  virtual void FinalCleanUp() = 0;
  // Operation 8: 0 when ready.
  virtual int32_t Initialise() = 0;
  // Operation 9.
  virtual int32_t SplashBitmap(int32_t mode, WindowHandle window, int32_t* width, int32_t* height,
                               int32_t bitmap_id) = 0;
  // Operation 11.
  virtual void ShutDown() = 0;
  // Operation 12: 0 when the application ended normally.
  virtual int32_t RunApplication(const char* command_line, int32_t show_state) = 0;
  // Operation 13.
  virtual void ShowMessage(int32_t string_id) = 0;
  // Operation 15.
  virtual void AfterRun(int32_t value) = 0;
  // Operation 17: the string's length, 0 when there is none.
  virtual int32_t LoadString(ModuleHandle module, int32_t string_id, char* buffer,
                             int32_t buffer_size) = 0;
  // Operation 19: just after the last path separator, or null.
  virtual const char* FileNamePart(const char* path) = 0;
  // Operation 20.
  virtual bool Contains(const char* text, const char* part) = 0;
  // Operation 25: true when a running instance took the document.
  virtual bool HandOnDocument(const char* document_path) = 0;
  // Operation 26.
  virtual const char* NextChar(const char* position) = 0;
  // Operation 28: returns the previous error mode.
  virtual uint32_t SetErrorMode(uint32_t mode) = 0;
};

}  // namespace plexo
