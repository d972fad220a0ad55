// The chart options the run-length commands share: --sided two|upper|lower,
// --barrier ZR, --head-start Z0 and --steady-state, read into one
// ewma_chart_options record (charts/run_length.h), and --accuracy EPS.
//
// A command puts chart_option_entries(...) into its option table, then turns
// what was read into the record with chart_options_from, which says on
// standard error what does not fit together (a barrier on a two-sided chart,
// a head start with the steady state).
#pragma once

#include <array>
#include <string_view>

#include "charts/run_length.h"
#include "host/cli/options.h"

namespace zbk::cli {

struct chart_option_values {
  int32_t sided = EWMA_TWO_SIDED;
  bool sided_given = false;  // the family's default side otherwise (CUSUM: upper)
  double barrier = 0.0;
  bool barrier_given = false;
  double head_start = 0.0;
  bool steady_state = false;
  double accuracy = 1e-10;
  bool accuracy_given = false;
};

// The option table entries for `v`: --sided, --barrier, --head-start,
// --steady-state, --accuracy. `barrier_given` is set by the command from the
// `given` flag below after parsing (see chart_options_from).
struct chart_option_table {
  std::array<cli_option, 5> entries;
};
chart_option_table chart_option_entries(chart_option_values* v);

// The EWMA record's options for `v`; false after printing "zobekrun COMMAND: ..." for a
// combination the chart does not have.
bool chart_options_from(const char* command, const chart_option_values& v, ewma_chart_options* out);

// True for the two-sided zero-state chart, the one the host's EWMAARL
// computes (a barrier plays no part in it).
bool chart_is_default(const ewma_chart_options& c);

// The chart in words for a heading: "two-sided", "upper, barrier -0.5", ...
// with "head start Z0" or "steady state".
void describe_chart(const ewma_chart_options& c, char* text, size_t size);

// Help lines for the five options.
// What --accuracy takes, everywhere: the engine's floor (ACCURATE_ARL_MIN_EPS,
// the finest relative accuracy the arithmetic delivers) up to below 1.
inline constexpr const char* ACCURACY_NEEDS =
    "a number from 1e-14 (the finest accuracy the arithmetic delivers) to below 1";

inline constexpr const char* CHART_OPTION_HELP =
    "  --sided two|upper|lower  the chart: two-sided (default), or one-sided with\n"
    "                  a reflecting barrier, upper (detects an increase) or lower\n"
    "  --barrier ZR    the reflecting barrier of a one-sided chart in asymptotic\n"
    "                  standard deviations (default 0; upper: ZR <= 0, lower: ZR >= 0)\n"
    "  --head-start Z0 the start value in asymptotic standard deviations (default 0)\n"
    "  --steady-state  the conditional steady state: the chart has run in control\n"
    "                  without a signal long enough to settle before the shift\n"
    "  --accuracy EPS  relative accuracy of run lengths, absolute of probabilities\n"
    "                  (default 1e-10, from 1e-14 to below 1)\n";

// The help lines of the chart's own options, without --accuracy's: for a
// command whose help describes --accuracy itself (arl).
inline std::string_view chart_shape_option_help() {
  const std::string_view all(CHART_OPTION_HELP);
  return all.substr(0, all.find("  --accuracy EPS"));
}

}  // namespace zbk::cli
