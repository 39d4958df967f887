// The failures a command reports, and the exit status each gives.
#pragma once

#include <stdexcept>

namespace tools {

enum ExitStatus : int {
  kExitSuccess = 0,
  // verify found problems; seek found nothing.
  kExitNotFound = 1,
  kExitProblems = 1,
  kExitUsage = 2,
  // An engine error or bad input (schema, CSV, filter, password file).
  kExitFailure = 3,
};

// Bad input or a request the table cannot satisfy; the message says what
// and where.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command's output could not be written (a full disk or device, a
// closed file).
class OutputError : public ToolError {
 public:
  using ToolError::ToolError;
};

// A command used the wrong way that the option parser cannot see.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tools
