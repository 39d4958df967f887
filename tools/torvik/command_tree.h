// The torvik command line: every command with its options and --help, and
// the exit status of each outcome (see tool_error.h).
#pragma once

#include "tools/torvik/commands.h"

namespace tools {

// argv[0] is the program name.
int RunTorvik(int argc, const char* const* argv, CommandStreams& streams);

}  // namespace tools
