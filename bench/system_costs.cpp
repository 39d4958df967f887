/*
 * Times two operating system operations, a bare system call and a one-byte shared lock with its
 * unlock. Both run through MedianNanosecondsPerCall, which passes the operation its index within
 * the batch. The lock probe turns that index into a byte offset in a scratch file.
 */
#include "bench/system_costs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/os/file.h"

namespace tools {
namespace {

namespace os = platform::os;

// Odd, so that the median is the time of one real batch.
constexpr int kBatches = 5;
constexpr int kCallsPerBatch = 50'000;
// The read region's top byte; each lock takes another byte below it, as
// readers draw theirs.
constexpr uint64_t kReadRegionTop = 0x7FFFFFFF;
// More than kCallsPerBatch, so no offset repeats within a batch: call 0 locks byte 0x7FFFFFFE and
// each later call the byte below.
constexpr uint64_t kReadRegionBytes = 65534;

// The median time per call of the operation over the batches.
template <typename Operation>
double MedianNanosecondsPerCall(Operation operation) {
  std::vector<double> batches;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int call = 0; call < kCallsPerBatch; ++call) operation(call);
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    batches.push_back(elapsed.count() / kCallsPerBatch);
  }
  std::nth_element(batches.begin(), batches.begin() + kBatches / 2, batches.end());
  return batches[kBatches / 2];
}

}  // namespace

SystemCosts MeasureSystemCosts(const std::filesystem::path& directory) {
  SystemCosts costs;
  costs.system_call_ns = MedianNanosecondsPerCall([](int) { syscall(SYS_getppid); });

  const std::filesystem::path path = directory / "lock-probe";
  const os::FileHandle handle = os::CreateAlwaysFile(path.string(), os::FileOpenOptions{});
  if (handle == os::kInvalidFileHandle) throw std::runtime_error("cannot create " + path.string());
  bool locked = true;
  costs.lock_pair_ns = MedianNanosecondsPerCall([&](int call) {
    const uint64_t offset = kReadRegionTop - 1 - static_cast<uint64_t>(call) % kReadRegionBytes;
    // The old value of locked comes last, so a failure sticks but later calls still do their work.
    locked = os::LockFileRange(handle, offset, 1, os::LockMode::Shared) &&
             os::UnlockFileRange(handle, offset, 1) && locked;
  });
  // Cleaning up before the check keeps a failed lock from leaving the file behind.
  os::CloseFile(handle);
  std::filesystem::remove(path);
  if (!locked) throw std::runtime_error("a byte-range lock of " + path.string() + " failed");
  return costs;
}

}  // namespace tools
