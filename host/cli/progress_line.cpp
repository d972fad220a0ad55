/*
 * Rewrites one status line in place on standard error, throttled by a steady clock: a command
 * calls update() as its count grows and clear() before it prints other text there.
 */
#include "host/cli/progress_line.h"

#include <cstdio>
#include <cstring>

#include "host/terminal.h"

namespace zbk::cli {

progress_line::progress_line(const char* label, const char* unit)
    : label_(label), unit_(unit), enabled_(host::stderr_is_terminal()), start_(clock::now()), last_(start_) {}

void progress_line::update(long long lines) {
  if (!enabled_) return;
  const auto now = clock::now();
  // last_ starts equal to start_, so the one-second test alone decides the first line; after that,
  // a call within 250 ms of the last print returns without output.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // One of a unit in the singular ("1 line", not "1 lines").
  const int unit_length = static_cast<int>(std::strlen(unit_));
  const int shown_length = lines == 1 && unit_length > 1 && unit_[unit_length - 1] == 's' ? unit_length - 1 : unit_length;
  std::fprintf(stderr, "\r%s: %lld %.*s, %.0f s", label_, lines, shown_length, unit_, seconds);
  std::fflush(stderr);
  shown_ = true;
}

void progress_line::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace zbk::cli
