// What the operating system charges on this machine for the calls a reader
// cannot avoid. A Torvik reader brings every record that is not in its cache
// from the file within a read bracket: a lock and an unlock of one byte of
// the index file's read region, two system calls whatever the engine does
// around them. Measured in the same run as the workloads, this is the floor
// under each such read.
#pragma once

#include <filesystem>

namespace tools {

struct SystemCosts {
  // The cheapest system call (it only reads a number).
  double system_call_ns = 0;
  // A shared lock of one byte of a file and its unlock.
  double lock_pair_ns = 0;
};

// Measured on a scratch file made (and removed) in the directory; the
// median of several batches.
SystemCosts MeasureSystemCosts(const std::filesystem::path& directory);

}  // namespace tools
