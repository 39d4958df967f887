// Runs the tool in the test's own process, as `torvik ARGS...` with the
// given standard input, and gives back its exit status and what it wrote.
#pragma once

#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "tools/torvik/command_tree.h"
#include "tools/torvik/commands.h"

namespace tools::command_testing {

struct RunResult {
  int status = 0;
  std::string out;
  std::string err;
};

// Standard output goes to `device` when one is given (out then stays empty),
// else into the result.
inline RunResult RunCommand(std::vector<std::string> args, std::string_view input = {},
                            std::streambuf* device = nullptr) {
  args.insert(args.begin(), "torvik");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::istringstream in{std::string(input)};
  std::ostringstream captured, err;
  std::ostream device_out(device);
  CommandStreams streams{in, device != nullptr ? device_out : captured, err, false};
  RunResult result;
  result.status = RunTorvik(static_cast<int>(argv.size()), argv.data(), streams);
  result.out = captured.str();
  result.err = err.str();
  return result;
}

}  // namespace tools::command_testing
