// The run-time library's exports: the shared global block GBL and the
// operations the launcher calls. The library's operations are known by number;
// operation N is exported as the C function plx_op_N.
#pragma once

#include <cstdint>

#include "platform/plx/global_block.h"

extern "C" {

extern platform::plx::GlobalBlock GBL;

// 4: final clean-up after a run was attempted; closes the splash window.
void plx_op_4();
// 8: initialisation; 0 when ready, otherwise an error result.
int32_t plx_op_8();
// 9: splash bitmap. kBitmapMeasure with no window: non-zero, and the bitmap's
// width and height. kBitmapPaint with a window: paints the bitmap into it.
int32_t plx_op_9(int32_t mode, platform::plx::WindowHandle window, int32_t* width, int32_t* height,
                 int32_t bitmap_id);
// 11: shut-down after a run that returned 0.
void plx_op_11();
// 12: runs the application to its end; 0 is a normal end.
int32_t plx_op_12(const char* command_line, int32_t show_state);
// 13: shows the message with that string id to the user.
void plx_op_13(int32_t string_id);
// 15: called with 1 after a run that returned 0.
void plx_op_15(int32_t value);
// 17: loads a string resource into the buffer, truncated to fit and always
// terminated; returns its length, 0 when there is none.
int32_t plx_op_17(platform::plx::ModuleHandle module, int32_t string_id, char* buffer,
                  int32_t buffer_size);
// 19: the position just after the last path separator, or null.
const char* plx_op_19(const char* path);
// 20: non-zero when the part occurs in the text.
int32_t plx_op_20(const char* text, const char* part);
// 25: non-zero when the document was handed to a running instance.
int32_t plx_op_25(const char* document_path);
// 26: the next character position, double-byte aware; stays at the end.
const char* plx_op_26(const char* position);
// 28: sets the system error mode and returns the previous one.
uint32_t plx_op_28(void* reserved, uint32_t error_mode);

}  // extern "C"
