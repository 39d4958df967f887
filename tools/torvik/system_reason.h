// The reason a failed system call left in errno, for the tool's messages.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace tools {

// ": Permission denied" and the like, or nothing when errno holds no
// reason. Callers clear errno before the call that may fail.
inline std::string SystemReason() {
  const int reason = errno;
  return reason == 0 ? std::string() : std::string(": ") + std::strerror(reason);
}

}  // namespace tools
