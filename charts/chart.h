// What every chart family shares: the sides, the accuracy record, the result
// records and the one status vocabulary of the run-length engine and the
// charts, with the status in words.
//
// A chart family is one record (ewma_chart, cusum_chart, shewhart_chart)
// with the same free functions over it (charts/ewma.h, charts/cusum.h,
// charts/shewhart.h):
//
//   arl_work_doubles(chart, acc)                  doubles of work for arl
//   arl(chart, delta, acc, work, n, result)       the ARL: zero state, head start,
//                                                 or the conditional steady state
//   rl_distribution_work_doubles(chart, acc, upto)
//   rl_distribution(chart, delta, acc, upto, survival, distribution, work, n, result)
//                                                 P(RL > n) and P(RL <= n), n = 1..upto
//   rl_quantile_work_doubles(chart, acc, count)
//   rl_quantiles(chart, delta, acc, alpha, count, quantile, margin, level_error, work, n, result)
//
// so that generic code (design searches, profiles, tables, bindings) is
// written once over "a chart" and the parameter it solves for. delta is the
// shift of the mean in standard deviations of one observation, x_t ~ N(delta, 1).
// Every function returns its status, also stored in the result; a status,
// never a number, reports an argument outside the family's domain or a
// computation that did not reach the accuracy asked for.
#pragma once

#include <cstdint>

#include "charts/run_length.h"

namespace zbk {

// The sides of a chart (the values of EWMA_TWO_SIDED, EWMA_UPPER, EWMA_LOWER).
inline constexpr int32_t CHART_TWO_SIDED = 0;
inline constexpr int32_t CHART_UPPER = 1;  // detects an increase of the mean
inline constexpr int32_t CHART_LOWER = 2;  // detects a decrease

// The status in a few words, for a message ("no agreement to the accuracy
// within the largest rule", ...); "unknown status" for a number that is none.
const char* chart_status_text(int32_t status);

}  // namespace zbk
