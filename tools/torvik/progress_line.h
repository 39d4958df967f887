// A progress line on standard error for long runs, shown only when standard
// error is a terminal.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tools {

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown, std::string what, uint64_t total);
  ~ProgressLine();

  void Advance(uint64_t done);
  // Ends the line; called by the destructor when not called before.
  void Finish();

 private:
  static constexpr uint64_t kStep = 1000;

  std::ostream& err_;
  bool shown_;
  std::string what_;
  uint64_t total_;
  uint64_t last_shown_ = 0;
  bool finished_ = false;
};

}  // namespace tools
