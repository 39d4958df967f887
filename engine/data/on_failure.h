// A step that undoes what a scope began when the scope is left by a failure.
//
// Where a release or an undo is needed on every path, a guard of its own
// (a bracket, a pin, a lock) is the shape; this one is for the steps that put
// state back only after a failure, while the success path goes on with the
// state as it is or puts it back itself, reporting its own failures. A
// failure of the undo step is dropped: the failure under way is the one to
// report.
#pragma once

#include <exception>
#include <utility>

namespace torvik {

template <typename Undo>
class TOnFailure {
 public:
  explicit TOnFailure(Undo undo)
      : undo_(std::move(undo)), exceptions_(std::uncaught_exceptions()) {}
  TOnFailure(const TOnFailure&) = delete;
  TOnFailure& operator=(const TOnFailure&) = delete;
  ~TOnFailure() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      undo_();
    } catch (...) {
      // The failure under way is the one to report.
    }
  }

 private:
  Undo undo_;
  int exceptions_;
};

}  // namespace torvik
