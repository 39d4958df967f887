/*
 * Redraws a running count on one line by starting each write with a carriage return, and ends that
 * line once.
 */
#include "tools/torvik/progress_line.h"

namespace tools {

ProgressLine::ProgressLine(std::ostream& err, bool shown, std::string what, uint64_t total)
    : err_(err), shown_(shown), what_(std::move(what)), total_(total) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Advance(uint64_t done) {
  // After 1000 the next count shown is 2000 or above.
  if (!shown_ || done < last_shown_ + kStep) return;
  last_shown_ = done;
  err_ << '\r' << what_ << ": " << done;
  if (total_ != 0) err_ << " of " << total_;
  err_ << std::flush;
}

void ProgressLine::Finish() {
  if (finished_) return;
  finished_ = true;
  if (shown_ && last_shown_ != 0) err_ << '\n' << std::flush;
}

}  // namespace tools
