// The benchmark's workloads, run on every engine side over the same rows and
// the same queries, and the figures they give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench/engine_side.h"

namespace tools {

struct BenchSettings {
  size_t rows = 1'000'000;
  uint64_t seed = 20'260'101;
  // Runs of each workload; the report gives the median.
  int repeat = 5;
  // Searches per run of each keystroke and point workload.
  size_t searches = 20'000;
  // Single inserts per run of shared-insert.
  size_t inserts = 10'000;
  // Opens per run of open.
  size_t opens = 200;
  // Writes of writer-wait, for each way the other process reads.
  size_t waited_writes = 200;
  // Empty, created and removed directory; each engine works in its own
  // subdirectory.
  std::filesystem::path directory;
  // Workloads to run; empty runs all. bulk-load always runs, since every
  // other workload reads the table it loads.
  std::set<std::string> workloads;
  bool Selected(const std::string& workload) const {
    return workloads.empty() || workloads.contains(workload) || workload == "bulk-load";
  }
};

// One engine on one workload: the time per operation of every run, or why
// it could not run, or how it failed.
struct EngineFigure {
  std::vector<double> run_nanoseconds;
  std::optional<std::string> not_available;
  std::optional<std::string> failure;
  bool Measured() const { return !not_available && !failure && !run_nanoseconds.empty(); }
  double MedianNanoseconds() const;
};

struct WorkloadFigures {
  std::string name;
  // What one operation is.
  std::string unit;
  // By engine name.
  std::map<std::string, EngineFigure> engines;
};

// A writer's waits for the write lock while another process reads the table
// in one way.
struct WaitFigures {
  std::string engine;
  // How the other process reads.
  std::string reader;
  std::vector<double> waits_ns;
  std::optional<std::string> failure;
  double MedianNanoseconds() const;
  double MaximumNanoseconds() const;
};

struct BenchResults {
  BenchSettings settings;
  // Engine names in the order they ran, with their versions.
  std::vector<std::pair<std::string, std::string>> engines;
  std::vector<WorkloadFigures> workloads;
  // The writer-wait figures of the engines that measure them.
  std::vector<WaitFigures> writer_waits;
  // Bytes of each engine's files for the loaded table.
  std::map<std::string, uint64_t> file_bytes;
  // Workloads on which the engines read different results; empty when all
  // agree.
  std::vector<std::string> disagreements;
  // Whether every engine ran every workload it has without failing and all
  // read the same.
  bool Sound() const;
};

// Runs every workload on every side; the first side is the one the ratios
// are of.
BenchResults RunBenchmark(const BenchSettings& settings, std::span<EngineSide* const> sides);

// The search text of the number field as the search window makes it from
// what was typed: padded with zeros, cut to six characters and taken as an
// integer, whose decimal text is the key.
std::string PadNumberAsTyped(std::string_view typed);

}  // namespace tools
