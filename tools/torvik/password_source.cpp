/*
 * Reads a password as one line, from the password file if one was given and otherwise from the
 * terminal, and strips the line end in both cases.
 */
#include "tools/torvik/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "tools/torvik/system_reason.h"
#include "tools/torvik/tool_error.h"

namespace tools {
namespace {

void StripLineEnd(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Reads a line from the terminal with echo off, restoring the terminal's
// settings whatever happens.
std::string PromptWithoutEcho(const std::string& prompt) {
  // /dev/tty reaches the controlling terminal even when standard input or output is redirected.
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    throw ToolError("the table is encrypted: give its password with --password-file");
  }
  termios saved{};
  const bool has_settings = tcgetattr(terminal, &saved) == 0;
  if (has_settings) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH also discards input typed before the prompt.
    tcsetattr(terminal, TCSAFLUSH, &quiet);
  }
  [[maybe_unused]] const ssize_t written = write(terminal, prompt.data(), prompt.size());
  std::string line;
  char c = 0;
  while (read(terminal, &c, 1) == 1 && c != '\n') line += c;
  if (has_settings) tcsetattr(terminal, TCSAFLUSH, &saved);
  close(terminal);
  StripLineEnd(line);
  return line;
}

}  // namespace

std::string PasswordSource::Read(const std::string& prompt) const {
  if (!password_file_) return PromptWithoutEcho(prompt);
  errno = 0;
  std::ifstream file(*password_file_, std::ios::binary);
  std::string line;
  // An empty file fails here, while a blank first line gives an empty password.
  if (!file || !std::getline(file, line)) {
    throw ToolError("cannot read the password file " + *password_file_ + SystemReason());
  }
  StripLineEnd(line);
  return line;
}

}  // namespace tools
