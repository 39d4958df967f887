// torvik: the command-line tool for Torvik tables.
#include <unistd.h>

#include <iostream>

#include "tools/torvik/command_tree.h"

int main(int argc, char** argv) {
  tools::CommandStreams streams{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return tools::RunTorvik(argc, argv, streams);
}
