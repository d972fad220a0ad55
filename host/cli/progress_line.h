// A progress line on standard error for a long-running command: "\rLABEL: N
// UNIT, S s" (UNIT "lines" unless named), shown only when standard error is a terminal and only once the
// command has run for more than a second, at most four times a second.
#pragma once

#include <chrono>

namespace zbk::cli {

class progress_line {
 public:
  // `label` ("zobekrun batch") and `unit` must outlive the object.
  explicit progress_line(const char* label, const char* unit = "lines");

  // Shows the number of units done, when it is time to.
  void update(long long lines);

  // Clears the line before other text goes to standard error.
  void clear();

 private:
  using clock = std::chrono::steady_clock;
  const char* label_;
  const char* unit_;
  bool enabled_;
  bool shown_ = false;
  clock::time_point start_;
  clock::time_point last_;
};

}  // namespace zbk::cli
