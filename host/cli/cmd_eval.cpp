// zobekrun eval: not built yet.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"

namespace zbk::cli {

int cmd_eval(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("usage: zobekrun eval ROUTINE [ARG ...]\nEvaluates one library routine, for checking numbers by hand.\n(not yet available)");
      return 0;
    }
  }
  std::fputs("zobekrun eval: not yet available\n", stderr);
  return 1;
}

}  // namespace zbk::cli
