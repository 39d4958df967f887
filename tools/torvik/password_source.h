// Where the password of an encrypted table comes from: a file named with
// --password-file, or a prompt on the terminal that does not echo. It is
// never taken from the command line and never printed.
#pragma once

#include <optional>
#include <string>

namespace tools {

class PasswordSource {
 public:
  explicit PasswordSource(std::optional<std::string> password_file = std::nullopt)
      : password_file_(std::move(password_file)) {}

  // The first line of the file (without its line end), or what the user
  // types at the prompt. Raises ToolError when the file cannot be read or
  // there is no terminal to ask on.
  std::string Read(const std::string& prompt) const;

 private:
  std::optional<std::string> password_file_;
};

}  // namespace tools
