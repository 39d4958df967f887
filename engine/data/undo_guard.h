// A step that undoes what a scope began unless the scope got to its end.
//
// Where a release or an undo is needed on every path, a guard of its own
// (a bracket, a pin, a lock) is the shape; this one is for the steps that put
// state back only after a failure, while the success path goes on with the
// state as it is or puts it back itself, reporting its own failures. The
// scope calls Dismiss when its steps succeeded; leaving it any other way (an
// exception) runs the undo step, and so does a guard never dismissed. A
// failure of the undo step is dropped: the failure under way is the one to
// report.
#pragma once

#include <utility>

namespace torvik {

template <typename Undo>
class TUndoGuard {
 public:
  explicit TUndoGuard(Undo undo) : undo_(std::move(undo)) {}
  TUndoGuard(const TUndoGuard&) = delete;
  TUndoGuard& operator=(const TUndoGuard&) = delete;
  ~TUndoGuard() {
    if (!armed_) return;
    try {
      undo_();
    } catch (...) {
      // The failure under way is the one to report.
    }
  }

  // The steps succeeded: the undo step is not run.
  void Dismiss() { armed_ = false; }

 private:
  Undo undo_;
  bool armed_ = true;
};

}  // namespace torvik
