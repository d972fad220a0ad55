// The last step of a command that wrote to standard output: a result that
// never reached its reader is a failure of the command, not a success.
#pragma once

namespace zbk::cli {

// Flushes standard output. When writing it failed (now or earlier: a full
// disk, a closed pipe), says so on standard error as "WHO: writing standard
// output failed: REASON" and returns 1; otherwise returns `status`.
int finish_output(const char* who, int status);

// True when standard output has failed so far (after flushing it).
bool output_failed();

}  // namespace zbk::cli
