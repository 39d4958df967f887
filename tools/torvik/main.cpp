// torvik: the command-line tool for Torvik tables.
#include <cstdio>
#include <cstring>

namespace tools {
namespace {

constexpr const char* kEngineVersion = "1.19";

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: torvik COMMAND [ARGS...]\n"
               "\n"
               "Creates, fills, checks, repairs and queries Torvik tables.\n"
               "\n"
               "Options:\n"
               "  --help       show this help and exit\n"
               "  --version    show the engine version and exit\n");
}

}  // namespace
}  // namespace tools

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("torvik %s\n", tools::kEngineVersion);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    tools::PrintHelp(stdout);
    return 0;
  }
  tools::PrintHelp(stderr);
  return 2;
}
