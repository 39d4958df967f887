// The benchmark's report: a table for people and the same figures as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "bench/system_costs.h"
#include "bench/workloads.h"

namespace tools {

// The machine and build the figures came from.
struct MachineInfo {
  std::string cpu;
  unsigned cpus = 0;
  std::string memory;
  std::string system;
  std::string compiler;
  std::string build;
  SystemCosts costs;
};
// The costs are measured on a scratch file in the directory.
MachineInfo DescribeMachine(const std::filesystem::path& directory);

// One row per workload: each engine's median time per operation, then the
// first engine's time over each other engine's; then the file sizes.
void PrintTable(const BenchResults& results, const MachineInfo& machine, std::ostream& out);
nlohmann::json ToJson(const BenchResults& results, const MachineInfo& machine);

}  // namespace tools
