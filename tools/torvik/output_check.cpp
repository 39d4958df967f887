/*
 * Turns a failed output stream into an OutputError.
 */
#include "tools/torvik/output_check.h"

#include <cerrno>

#include "tools/torvik/system_reason.h"
#include "tools/torvik/tool_error.h"

namespace tools {

void CheckWritten(std::ostream& out) {
  if (out.good()) return;
  throw OutputError("cannot write the output" + SystemReason());
}

void FlushOutput(std::ostream& out) {
  // Cleared so that a reason left by an earlier call is not reported.
  errno = 0;
  out.flush();
  CheckWritten(out);
}

}  // namespace tools
