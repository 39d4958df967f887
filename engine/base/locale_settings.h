// A table's locale format settings and their installation as the
// process-wide settings while the table's texts are converted.
#pragma once

#include <cstdint>

#include "platform/rtl/format_settings.h"

namespace torvik {

// The format settings of the locale MakeLocaleId(language id, sort id); every
// item the locale does not give, and every item for language id 0 (a table
// without a locale), takes the built-in default.
platform::FormatSettings BuildFormatSettings(uint16_t language_id, uint16_t sort_id);

// A copy of the process-wide settings, and the replacement of them. Each runs
// under the engine's format-settings lock when the engine is initialised.
platform::FormatSettings SaveFormatSettings();
void InstallFormatSettings(platform::FormatSettings settings);

// Installs a table's format settings for the lifetime of the guard and puts
// the saved process-wide settings back when it ends, also when a conversion
// fails with an exception.
class TableFormatSettingsGuard {
 public:
  TableFormatSettingsGuard(uint16_t language_id, uint16_t sort_id);
  ~TableFormatSettingsGuard();
  TableFormatSettingsGuard(const TableFormatSettingsGuard&) = delete;
  TableFormatSettingsGuard& operator=(const TableFormatSettingsGuard&) = delete;

 private:
  platform::FormatSettings saved_;
};

}  // namespace torvik
