// Ticks, waits and critical sections.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform::os {

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();

// Sleeps for the given number of milliseconds (yields the processor).
void SleepMilliseconds(uint32_t milliseconds);

// A recursive lock: the thread that holds it may enter again.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for the lifetime of the guard.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionGuard() { section_.Leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace platform::os
