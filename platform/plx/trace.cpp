/*
 * Writes prefixed trace lines to standard error when an environment variable switches them on.
 */
#include "platform/plx/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::plx {
namespace {

bool TraceEnabled() {
  // Read once on first use, so later changes to the environment have no effect.
  static const bool enabled = [] {
    const char* value = std::getenv("PLXLIB32_TRACE");
    return value != nullptr && *value != '\0';
  }();
  return enabled;
}

}  // namespace

void Trace(std::string_view line) {
  if (!TraceEnabled()) return;
  std::string text = "plxlib32: ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace platform::plx
