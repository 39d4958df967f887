/*
 * Keeps one replaceable report function for the process and falls back to standard error when it
 * is empty or throws.
 */
#include "platform/db/exception_report.h"

#include <cstdio>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace platform::db {

namespace {

TExceptionReport& InstalledReport() {
  // Built on first use, so static objects elsewhere can install a report during start-up.
  static TExceptionReport report;
  return report;
}

void DefaultReport(const std::exception& error) { std::fprintf(stderr, "%s\n", error.what()); }

}  // namespace

TExceptionReport SetExceptionReport(TExceptionReport report) {
  return std::exchange(InstalledReport(), std::move(report));
}

void ShowException(const std::exception& error) {
  try {
    if (InstalledReport()) {
      InstalledReport()(error);
    } else {
      DefaultReport(error);
    }
  } catch (...) {
    // Shows the error first passed in, not the one the hook threw.
    DefaultReport(error);
  }
}

void HandleException() {
  const std::exception_ptr current = std::current_exception();
  // Outside a catch block there is nothing to report.
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception("Unknown exception"));
  }
}

}  // namespace platform::db
