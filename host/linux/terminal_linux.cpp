/*
 * Tells whether a stream is a terminal and how many processors the process may use: by its
 * affinity mask, else by the hardware count, else 1.
 */
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "host/terminal.h"

namespace zbk::host {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool is_terminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

int available_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace zbk::host
