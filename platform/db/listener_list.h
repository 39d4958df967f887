// TListenerList: the objects told of an event (the data sources of a data
// set, the data links of a data source), walked without copying the list
// for each event.
//
// A listener may leave or join while it is being told: one that leaves is
// blanked and is told nothing more; the blanks are dropped when the
// outermost walk ends. One that joins during a walk is told from the next
// walk on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform::db {

template <class T>
class TListenerList {
 public:
  void Add(T* listener) { listeners_.push_back(listener); }

  void Remove(T* listener) {
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end()) return;
    if (walks_ > 0) {
      *found = nullptr;
      has_blanks_ = true;
    } else {
      listeners_.erase(found);
    }
  }

  // Calls `tell` with each listener that was in the list when the walk
  // began and is still in it.
  template <class Tell>
  void ForEach(Tell&& tell) {
    const Walk walk(*this);
    const size_t count = listeners_.size();
    for (size_t i = 0; i < count; ++i) {
      if (T* listener = listeners_[i]) tell(listener);
    }
  }

  // A walk in which no listener can leave or join.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (T* listener : listeners_) {
      if (listener != nullptr) visit(listener);
    }
  }

  // Empties the list, telling `forget` each listener once.
  template <class Forget>
  void Clear(Forget&& forget) {
    ForEach(forget);
    listeners_.clear();
    has_blanks_ = false;
  }

 private:
  // Counts the walks under way; the last one to end drops the blanks.
  class Walk {
   public:
    explicit Walk(TListenerList& list) : list_(list) { ++list_.walks_; }
    ~Walk() {
      if (--list_.walks_ == 0 && list_.has_blanks_) {
        std::erase(list_.listeners_, nullptr);
        list_.has_blanks_ = false;
      }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    TListenerList& list_;
  };

  std::vector<T*> listeners_;
  int walks_ = 0;
  bool has_blanks_ = false;
};

}  // namespace platform::db
