/*
 * Decides, call by call, whether a file operation should fail under the armed plan. The plan, its
 * count and its fired flag change together under one mutex, while the atomic flag lets unarmed
 * callers return without taking it.
 */
#include "platform/os/fault_injection.h"

#include <atomic>
#include <mutex>

namespace platform::os {

namespace {

std::atomic<bool> armed{false};
std::mutex plan_mutex;
FaultPlan plan;
uint64_t calls = 0;
bool fired = false;

}  // namespace

void ArmFaultInjection(const FaultPlan& new_plan) {
  std::lock_guard<std::mutex> guard(plan_mutex);
  plan = new_plan;
  calls = 0;
  fired = false;
  armed.store(true, std::memory_order_release);
}

// Leaves the count and the fired flag in place, so both can still be read afterwards.
void DisarmFaultInjection() {
  std::lock_guard<std::mutex> guard(plan_mutex);
  armed.store(false, std::memory_order_release);
}

uint64_t FaultInjectionCallCount() {
  std::lock_guard<std::mutex> guard(plan_mutex);
  return calls;
}

bool FaultInjectionFired() {
  std::lock_guard<std::mutex> guard(plan_mutex);
  return fired;
}

namespace internal {

bool NextCallFails(FileOperation operation, InjectedFault& fault) {
  if (!armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> guard(plan_mutex);
  // Tested again under the mutex, since the plan may have been disarmed after the first check.
  if (!armed.load(std::memory_order_relaxed) ||
      (plan.operations & static_cast<unsigned>(operation)) == 0) {
    return false;
  }
  ++calls;
  // With fail_at 2, call 2 fails and call 3 proceeds, unless the plan is persistent.
  const bool fails = plan.persistent ? calls >= plan.fail_at : calls == plan.fail_at;
  if (!fails) return false;
  fired = true;
  fault = plan.fault;
  return true;
}

}  // namespace internal

}  // namespace platform::os
