/*
 * Makes a failed write to standard output end the command with status 1; finish_output reads the
 * errno that output_failed leaves behind.
 */
#include "host/cli/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zbk::cli {

bool output_failed() {
  errno = 0;
  const bool flush_failed = std::fflush(stdout) != 0;
  return flush_failed || std::ferror(stdout) != 0;
}

int finish_output(const char* who, int status) {
  if (!output_failed()) return status;
  const int why = errno;
  // errno was zeroed before the flush, so an earlier failure known only from the stream's error
  // flag can arrive without a reason.
  if (why != 0) {
    std::fprintf(stderr, "%s: writing standard output failed: %s\n", who, std::strerror(why));
  } else {
    std::fprintf(stderr, "%s: writing standard output failed\n", who);
  }
  return 1;
}

}  // namespace zbk::cli
