// The application's standard exception report: one process-wide hook that
// shows an error to the user. The user interface binds it to its error box;
// tests bind it to a recorder. Without a binding the message goes to the
// standard error stream.
#pragma once

#include <exception>
#include <functional>

namespace platform::db {

using TExceptionReport = std::function<void(const std::exception& error)>;

// Installs `report` (an empty function restores the default) and gives back
// the one installed before.
TExceptionReport SetExceptionReport(TExceptionReport report);

// Reports `error` through the installed hook.
void ShowException(const std::exception& error);

// Reports the exception being handled; call it inside a catch block.
// Exceptions that are not std::exception are reported as an unknown error.
// A hook that throws is not allowed to escape: the report must never turn
// one error into two.
void HandleException();

}  // namespace platform::db
