// How the chart samples: --subgroup N and --sample-interval T, the same in
// every command that prints a run length.
//
//   --subgroup N        the chart plots the mean of N observations at each
//                       sample. Shifts stay in standard deviations of one
//                       observation (what a user measures a process shift
//                       in); the chart's own parameters (EWMA k, CUSUM k and
//                       h, Shewhart c) are in standard deviations of the
//                       plotted mean, as a chart of means is designed. The
//                       run length of a shift delta is then the chart's run
//                       length at delta * sqrt(N).
//   --sample-interval T the time between samples (hours, minutes: any unit;
//                       it is the unit of the result): the average time to
//                       signal, ATS = T * ARL, printed beside the ARL.
#pragma once

#include <array>
#include <cstdint>

#include "host/cli/options.h"

namespace zbk::cli {

inline constexpr int32_t MAX_SUBGROUP = 1000000;

struct sampling_values {
  int32_t subgroup = 1;
  double interval = 0.0;  // 0: not given (no time to signal)
  bool has_time() const { return interval > 0.0; }
};

// The option table entries --subgroup and --sample-interval on `v`.
std::array<cli_option, 2> sampling_option_entries(sampling_values* v);

// The shift the plotted statistic sees: delta * sqrt(N) (delta itself for
// N = 1, bit for bit).
double statistic_shift(double delta, const sampling_values& v);

// The average time to signal of a run length (T * ARL); a NaN without
// --sample-interval or for a NaN run length.
double time_to_signal(double arl, const sampling_values& v);

inline constexpr const char* SUBGROUP_NEEDS = "a whole number of observations from 1 to 1000000";
inline constexpr const char* SAMPLE_INTERVAL_NEEDS = "a time above 0 (any unit: the unit of the time to signal)";

inline constexpr const char* SAMPLING_OPTION_HELP =
    "  --subgroup N    the chart plots means of N observations (default 1);\n"
    "                  shifts stay in standard deviations of one observation,\n"
    "                  the chart's limits and reference values are in those\n"
    "                  of the plotted mean\n"
    "  --sample-interval T  the time between samples: adds the average time\n"
    "                  to signal, ATS = T * ARL, in the unit of T\n";

}  // namespace zbk::cli
