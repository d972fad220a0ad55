/*
 * Reads the two sampling options into sampling_values and applies them: the subgroup size scales
 * the shift, the interval turns a run length into a time.
 */
#include "host/cli/sampling_options.h"

#include <cmath>
#include <limits>

#include "host/cli/design_options.h"

namespace zbk::cli {

namespace {

bool take_subgroup(const char* text, void* target) {
  double x = 0.0;
  // Written as a negated range so that a NaN fails too; the range check also keeps the cast to
  // int32_t within bounds. 2.5 is refused by the floor test.
  if (!read_decimal(text, x) || !(x >= 1.0 && x <= MAX_SUBGROUP) || x != std::floor(x)) return false;
  static_cast<sampling_values*>(target)->subgroup = static_cast<int32_t>(x);
  return true;
}

bool take_interval(const char* text, void* target) {
  double x = 0.0;
  if (!read_decimal(text, x) || !(x > 0.0) || !std::isfinite(x)) return false;
  static_cast<sampling_values*>(target)->interval = x;
  return true;
}

}  // namespace

std::array<cli_option, 2> sampling_option_entries(sampling_values* v) {
  return {cli_option{"--subgroup", nullptr, false, take_subgroup, v, SUBGROUP_NEEDS},
          cli_option{"--sample-interval", nullptr, false, take_interval, v, SAMPLE_INTERVAL_NEEDS}};
}

double statistic_shift(double delta, const sampling_values& v) {
  if (v.subgroup == 1) return delta;
  // With subgroups of 4, a shift of 0.5 becomes 0.5 * 2 = 1.
  return delta * std::sqrt(static_cast<double>(v.subgroup));
}

double time_to_signal(double arl, const sampling_values& v) {
  if (!v.has_time()) return std::numeric_limits<double>::quiet_NaN();
  return v.interval * arl;
}

}  // namespace zbk::cli
