// zobekrun: the command-line tool on the reference host.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: zobekrun COMMAND [ARG ...]\n"
      "commands:\n"
      "  eval [--hex] [--resume] FUNCTION [ARG ...]   evaluate one routine of the numerical library\n"
      "run 'zobekrun COMMAND --help' for the details of a command\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "eval") == 0) return zbk::cli::cmd_eval(argc - 1, argv + 1);
  std::fprintf(stderr, "zobekrun: unknown command '%s' (zobekrun --help lists them)\n", argv[1]);
  return 2;
}
