/*
 * Converts the monotonic clock to a 32-bit millisecond count, and sleeps out the whole interval
 * even when signals interrupt it.
 */
#include "platform/os/sync.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace platform::os {

uint32_t TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec remaining;
  remaining.tv_sec = milliseconds / 1000u;
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  // nanosleep writes the unslept time back into remaining, so each retry after a signal sleeps
  // just the rest.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform::os
