#include "tools/torvik/output_check.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/torvik/tool_error.h"

namespace tools {

void CheckWritten(std::ostream& out) {
  if (out.good()) return;
  // Read at once, before anything else can set it.
  const int reason = errno;
  std::string message = "cannot write the output";
  if (reason != 0) message += std::string(": ") + std::strerror(reason);
  throw OutputError(message);
}

void FlushOutput(std::ostream& out) {
  errno = 0;
  out.flush();
  CheckWritten(out);
}

}  // namespace tools
