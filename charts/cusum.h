// The CUSUM chart for a normal mean, x_t ~ N(delta, 1).
//
//   upper  S_0 = s, S_t = max(0, S_(t-1) + x_t - k), a signal at the first S_t > h;
//   lower  the mirror image: T_t = max(0, T_(t-1) - x_t - k), a signal at the
//          first T_t > h (a decrease of the mean shortens its run length);
//   two    an upper and a lower chart with the same k, h and head start s,
//          signalling when either does.
// k >= 0 is the reference value and h > 0 the decision interval, both in
// standard deviations of one observation; the head start (fast initial
// response) is 0 <= s < h.
//
// The one-sided run length from S = z solves
//   L(z) = 1 + L(0) Phi(k - z - delta) + int_0^h L(y) phi(y - z + k - delta) dy,
// the atom at 0 one more unknown beside the panels of the engine's
// Gauss-Legendre rules, with the engine's accuracy control (error estimate,
// doubling, geometric tail, stationary iteration: charts/run_length.h).
//
// The two-sided chart's ARL comes from the one-sided ones by the standard
// relations: with L+ and L- the upper and lower charts' ARLs,
//   zero start   1/L = 1/L+_0 + 1/L-_0,
//   head start   L = (L+_s L-_0 + L-_s L+_0 - L+_0 L-_0) / (L+_0 + L-_0).
// Both are exact while the two statistics cannot both be positive when one
// signals (always for h <= 2k, and for the head start while s <= h/2 + k);
// beyond, they are the relations the field's tables use. The two-sided
// chart has no steady state, distribution or quantiles here (BAD_ARGUMENT).
#pragma once

#include <cstdint>

#include "charts/chart.h"

namespace zbk {

struct cusum_chart {
  double k = 0.5;  // reference value, 0 <= k <= CUSUM_MAX_K
  double h = 4.0;  // decision interval, 0 < h <= CUSUM_MAX_H
  int32_t sided = CHART_UPPER;
  double head_start = 0.0;    // s, 0 <= s < h
  bool steady_state = false;  // one-sided: start from the conditional stationary distribution (no head start)
};

inline constexpr double CUSUM_MAX_K = 0x1p+10;  // 1024
inline constexpr double CUSUM_MAX_H = 0x1p+10;  // 1024

int64_t arl_work_doubles(const cusum_chart& chart, const rl_accuracy& acc);
int32_t arl(const cusum_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result);

int64_t rl_distribution_work_doubles(const cusum_chart& chart, const rl_accuracy& acc, int64_t upto);
int32_t rl_distribution(const cusum_chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* distribution, double* work, int64_t work_doubles, rl_distribution_result* result);

int64_t rl_quantile_work_doubles(const cusum_chart& chart, const rl_accuracy& acc, int32_t count);
int32_t rl_quantiles(const cusum_chart& chart, double delta, const rl_accuracy& acc, const double* alpha, int32_t count,
                     int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                     rl_quantile_result* result);

}  // namespace zbk
