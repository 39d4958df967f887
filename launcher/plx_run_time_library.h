// The run-time library as loaded with the program: GBL and plx_op_N.
#pragma once

#include "launcher/run_time_library.h"

namespace plexo {

// Implements the whole RunTimeLibrary interface and adds no public members of its own, so launcher
// code such as Splash and ProductLibraryLoader can take it through a base reference. State shared
// between calls goes through the block that Globals() returns by reference. An operation added to
// the interface as pure virtual must be overridden here too, or this class becomes abstract.
class PlxRunTimeLibrary final : public RunTimeLibrary {
 public:
  GlobalBlock& Globals() override;
  void FinalCleanUp() override;
  int32_t Initialise() override;
  int32_t SplashBitmap(int32_t mode, WindowHandle window, int32_t* width, int32_t* height,
                       int32_t bitmap_id) override;
  void ShutDown() override;
  int32_t RunApplication(const char* command_line, int32_t show_state) override;
  void ShowMessage(int32_t string_id) override;
  void AfterRun(int32_t value) override;
  int32_t LoadString(ModuleHandle module, int32_t string_id, char* buffer,
                     int32_t buffer_size) override;
  const char* FileNamePart(const char* path) override;
  bool Contains(const char* text, const char* part) override;
  bool HandOnDocument(const char* document_path) override;
  const char* NextChar(const char* position) override;
  uint32_t SetErrorMode(uint32_t mode) override;
};

}  // namespace plexo
