/*
 * Asks the C runtime whether streams are character devices, and counts processors.
 */
#include <io.h>
#include <stdio.h>

#include <cstdio>
#include <thread>

#include "host/terminal.h"

namespace zbk::host {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

bool is_terminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

int available_processors() {
  const unsigned n = std::thread::hardware_concurrency();
  // The library returns 0 when the count is unknown; callers get at least 1.
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace zbk::host
