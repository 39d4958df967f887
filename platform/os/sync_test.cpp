/*
 * Checks the tick count against a real sleep, and the lock against a second thread.
 */
#include "platform/os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform::os {
namespace {

TEST(SyncTest, SleepLetsTheTickCountAdvance) {
  const uint32_t start = TickCount();
  SleepMilliseconds(20);
  // Unsigned difference: right across the wrap at 2^32.
  EXPECT_GE(static_cast<uint32_t>(TickCount() - start), 20u);
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CriticalSection section;
  std::atomic<bool> entered{false};
  std::thread other;
  {
    CriticalSectionGuard outer(section);
    CriticalSectionGuard inner(section);  // the holder may enter again
    other = std::thread([&] {
      CriticalSectionGuard guard(section);
      entered = true;
    });
    // Gives the other thread time to reach the lock while both guards still hold it.
    SleepMilliseconds(20);
    EXPECT_FALSE(entered);
  }
  // Join only after both guards are gone; inside the block it would deadlock.
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace platform::os
