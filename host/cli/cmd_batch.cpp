// zobekrun batch: not built yet.
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"

namespace zbk::cli {

int cmd_batch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("usage: zobekrun batch [--module PATH] [FILE]\nMany EWMAARL evaluations, one design per CSV line.\n(not yet available)");
      return 0;
    }
  }
  std::fputs("zobekrun batch: not yet available\n", stderr);
  return 1;
}

}  // namespace zbk::cli
