/*
 * Forwards the launcher's named calls to the numbered functions of the run-time library. The class
 * adds no state or checks of its own here: arguments go through unchanged, and results change only
 * where an integer becomes a bool.
 */
#include "launcher/plx_run_time_library.h"

#include "platform/plx/plxlib32.h"

namespace plexo {

// Returned by reference, so what the launcher writes lands in the library's own block.
GlobalBlock& PlxRunTimeLibrary::Globals() { return GBL; }

void PlxRunTimeLibrary::FinalCleanUp() { plx_op_4(); }

int32_t PlxRunTimeLibrary::Initialise() { return plx_op_8(); }

int32_t PlxRunTimeLibrary::SplashBitmap(int32_t mode, WindowHandle window, int32_t* width,
                                        int32_t* height, int32_t bitmap_id) {
  return plx_op_9(mode, window, width, height, bitmap_id);
}

void PlxRunTimeLibrary::ShutDown() { plx_op_11(); }

int32_t PlxRunTimeLibrary::RunApplication(const char* command_line, int32_t show_state) {
  return plx_op_12(command_line, show_state);
}

void PlxRunTimeLibrary::ShowMessage(int32_t string_id) { plx_op_13(string_id); }

void PlxRunTimeLibrary::AfterRun(int32_t value) { plx_op_15(value); }

int32_t PlxRunTimeLibrary::LoadString(ModuleHandle module, int32_t string_id, char* buffer,
                                      int32_t buffer_size) {
  return plx_op_17(module, string_id, buffer, buffer_size);
}

const char* PlxRunTimeLibrary::FileNamePart(const char* path) { return plx_op_19(path); }

bool PlxRunTimeLibrary::Contains(const char* text, const char* part) {
  // Any value other than zero counts as found.
  return plx_op_20(text, part) != 0;
}

bool PlxRunTimeLibrary::HandOnDocument(const char* document_path) {
  // Zero means that the document was not taken over, and the start goes on.
  return plx_op_25(document_path) != 0;
}

const char* PlxRunTimeLibrary::NextChar(const char* position) { return plx_op_26(position); }

// The launcher needs only the mode, so the first argument is fixed to null.
uint32_t PlxRunTimeLibrary::SetErrorMode(uint32_t mode) { return plx_op_28(nullptr, mode); }

}  // namespace plexo
