// Injected faults for file operations, for tests of how the layers above
// survive failing I/O.
//
// Compiled in and off by default: while no plan is armed every file
// operation costs one relaxed atomic load. An armed plan counts the calls of
// the operations it names and makes the k-th of them fail (once, or from then
// on), as the operating system would report it.
#pragma once

#include <cstdint>

namespace platform::os {

enum class FileOperation : unsigned {
  Open = 1u << 0,   // OpenExistingFile and CreateAlwaysFile
  Read = 1u << 1,   // ReadFileAt and FileView::Read
  Write = 1u << 2,  // WriteFileAt and SetFileSize
  Size = 1u << 3,   // GetFileSize
  Lock = 1u << 4,   // LockFileRange
  Flush = 1u << 5,  // FlushFile
};

constexpr unsigned kAllFileOperations = 0x3F;

constexpr unsigned operator|(FileOperation a, FileOperation b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

enum class InjectedFault {
  IoError,      // the call fails with an input/output error
  ShortWrite,   // a write transfers only half its bytes (other calls: IoError)
  NoSpace,      // the call fails: no space left on the device
  LockRefused,  // a lock is refused as held by another handle (other calls: IoError)
};

struct FaultPlan {
  unsigned operations = kAllFileOperations;  // FileOperation bits counted
  uint64_t fail_at = 1;                      // the 1-based counted call that fails
  InjectedFault fault = InjectedFault::IoError;
  bool persistent = false;  // every counted call from fail_at on fails
};

// Arms the plan and restarts the count; replaces an armed plan.
void ArmFaultInjection(const FaultPlan& plan);
void DisarmFaultInjection();

// Counted calls since the plan was armed, and whether a fault was injected.
uint64_t FaultInjectionCallCount();
bool FaultInjectionFired();

// Disarms on scope exit, also when a test fails with an exception.
class ScopedFaultInjection {
 public:
  explicit ScopedFaultInjection(const FaultPlan& plan) { ArmFaultInjection(plan); }
  ~ScopedFaultInjection() { DisarmFaultInjection(); }
  ScopedFaultInjection(const ScopedFaultInjection&) = delete;
  ScopedFaultInjection& operator=(const ScopedFaultInjection&) = delete;
};

namespace internal {
// The fault for this call of the operation, if the armed plan makes it fail.
bool NextCallFails(FileOperation operation, InjectedFault& fault);
}  // namespace internal

}  // namespace platform::os
