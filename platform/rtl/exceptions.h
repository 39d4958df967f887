// The platform's exception classes.
#pragma once

#include <exception>
#include <string>

namespace platform {

// Base of every exception the system raises: a message text and a help
// context (0 unless set).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int help_context = 0)
      : message_(std::move(message)), help_context_(help_context) {}
  ~Exception() override = default;

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  int HelpContext() const { return help_context_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int help_context_;
};

// A text that is not a valid value of the type asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An index, count or capacity of a list out of bounds.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// An input/output failure of a stream or file.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
