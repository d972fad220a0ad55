// The few facts about the process's terminal and processors that the
// command-line tool needs.
#pragma once

#include <cstdio>

namespace zbk::host {

// Whether standard error is a terminal.
bool stderr_is_terminal();

// Whether standard output is a terminal.
bool stdout_is_terminal();

// Whether a stream is a terminal (a person typing, line by line).
bool is_terminal(std::FILE* f);

// The number of processors the process may run on (at least 1).
int available_processors();

}  // namespace zbk::host
