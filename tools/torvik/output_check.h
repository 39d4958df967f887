// Checks of a command's output stream: a full disk, a closed or full device
// must fail the command, never pass as success with a truncated output.
#pragma once

#include <ostream>

namespace tools {

// Raises OutputError when the stream has failed, with the system's reason
// when the failed write left one in errno.
void CheckWritten(std::ostream& out);
// Flushes the stream and checks it: a write held in a buffer fails only
// when the buffer goes out.
void FlushOutput(std::ostream& out);

}  // namespace tools
