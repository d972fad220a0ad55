// zobekrun arl: not built yet.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"

namespace zbk::cli {

int cmd_arl(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("usage: zobekrun arl [--module PATH] DELTA LAMBDA K\nOne EWMAARL evaluation through the module's catalogue.\n(not yet available)");
      return 0;
    }
  }
  std::fputs("zobekrun arl: not yet available\n", stderr);
  return 1;
}

}  // namespace zbk::cli
