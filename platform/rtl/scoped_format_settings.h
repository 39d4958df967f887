// Test helper: keeps the process-wide format settings of a test to that test.
#pragma once

#include "platform/rtl/format_settings.h"

namespace platform {

class ScopedFormatSettings {
 public:
  ScopedFormatSettings() : saved_(ProcessFormatSettings()) {}
  ~ScopedFormatSettings() { ProcessFormatSettings() = saved_; }
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

  FormatSettings& operator*() { return ProcessFormatSettings(); }
  FormatSettings* operator->() { return &ProcessFormatSettings(); }

 private:
  FormatSettings saved_;
};

}  // namespace platform
