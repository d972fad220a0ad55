// Running a chart on data: the chart's statistic, its control limits and its
// signals, one observation at a time (a state record the caller owns) or
// over a whole series (arrays in, arrays out), for the chart records of
// charts/ewma.h, charts/cusum.h and charts/shewhart.h; and the in-control
// mean and standard deviation estimated from a Phase I sample.
//
// Units. The observations are in the data's own units. monitor_setup gives
// the in-control mean mu and the standard deviation sigma of the plotted
// value (one observation, or the mean of a subgroup of n: then sigma is the
// observations' standard deviation over sqrt(n)); the chart records'
// parameters (EWMA k, barrier and head start in units of s; CUSUM k, h and
// head start; Shewhart c) are in units of sigma, as for the run length. Every
// statistic and limit below is in the data's units.
//
//   EWMA      s = sqrt(lambda/(2 - lambda)); Z_0 = mu + z0 s sigma,
//             Z_t = (1 - lambda) Z_(t-1) + lambda x_t,
//             limits mu +- k s sigma sqrt(1 - (1 - lambda)^(2t)), the exact
//             standard deviation of Z_t (or mu +- k s sigma with
//             asymptotic_limits, the limits the run length is computed for).
//             Upper chart: Z_t = max(mu + zr s sigma, ...), the upper limit
//             alone (the lower one a NaN); the lower chart the mirror image.
//             A signal where Z_t is beyond a limit (> upper, < lower).
//   CUSUM     S+_0 = S-_0 = head start sigma,
//             S+_t = max(0, S+_(t-1) + (x_t - mu) - k sigma),
//             S-_t = max(0, S-_(t-1) - (x_t - mu) - k sigma),
//             the limit h sigma; a signal where S+ > h sigma (upper) or
//             S- > h sigma (lower). A one-sided chart keeps its own side, the
//             other a NaN. The statistic column of a CUSUM point is S+
//             (upper and two-sided charts) or S- (lower chart).
//   Shewhart  the statistic is x_t itself, the limits mu +- c sigma. The
//             rules of charts/shewhart.h on the standardised points
//             u_t = (x_t - mu)/sigma so far: rule 1 u_t beyond c; rule 2 u_t
//             and one more of the two before it beyond 2c/3 on its side;
//             rule 3 u_t and three more of the four before it beyond c/3 on
//             its side; rule 4 u_t and the seven before it on the same side
//             of the centre (u > 0 or u < 0). Each signal is a pattern that
//             the current point completes, so a run of points beyond c/3
//             keeps signalling rule 3 while it lasts; the first signal is
//             the run length's (charts/shewhart.h).
// The statistic is not restarted after a signal: the series shows every
// point where the chart is beyond its limits.
//
// The signal of a point: 0 for none, otherwise MONITOR_SIGNAL_UPPER and/or
// MONITOR_SIGNAL_LOWER for the side, and for a Shewhart chart the rules that
// signalled, SHEWHART_RULE_* << MONITOR_SIGNAL_RULE_SHIFT.
//
// Missing observations. A NaN observation is no observation: the state does
// not move, the point's statistic and limits are NaNs and its signal 0
// (monitor_update returns MONITOR_MISSING; the series goes on). An infinite
// observation is ARL_ENGINE_BAD_ARGUMENT, as are a chart outside its
// family's domain (charts/ewma.h, ...), a mean that is not finite and a
// standard deviation that is not finite and above 0; a series with one is
// refused before anything is written. Null output arrays are not written.
//
// Accuracy: each step is a few rounded operations; the EWMA's
// (1 - lambda)^(2t) is carried as a product, within t roundings of the power.
//
// Phase I. estimate_individuals: the mean of N observations and the
// standard deviation from the average moving range of two, MR/d2 with
// d2 = 2/sqrt(pi); its standard error from the moving ranges' variance
// 2(1 - 2/pi) sigma^2 and the covariance of neighbours
// (4/pi)(pi/12 + sqrt(3)/2 - 1) sigma^2. estimate_subgroups: the mean of all
// observations of m subgroups of n and the pooled within-group standard
// deviation s_p over c4(m(n - 1) + 1), whose standard error is
// sigma sqrt(1 - c4^2)/c4; c4(d) = sqrt(2/(d - 1)) Gamma(d/2)/Gamma((d - 1)/2),
// by its recurrence for d <= 100 and beyond by its series in x = (d - 1)/2,
// 1 - 1/(8x) + 1/(128x^2) + 5/(1024x^3) - 21/(32768x^4) - 399/(262144x^5)
// + 869/(4194304x^6) (relative error below 2e-15). The mean's standard
// error is sigma/sqrt(observations). A sample without spread (sd 0) is
// ARL_ENGINE_UNUSABLE, with its mean and count set and the rest 0 (a caller
// that knows sigma may still take the mean); too few observations, a NaN or
// an infinity among them ARL_ENGINE_BAD_ARGUMENT, nothing set.
#pragma once

#include <cstdint>

#include "charts/cusum.h"
#include "charts/ewma.h"
#include "charts/shewhart.h"

namespace zbk {

inline constexpr int32_t MONITOR_OK = 0;        // ARL_ENGINE_OK
inline constexpr int32_t MONITOR_MISSING = 11;  // monitor_update: a NaN observation, skipped (after RL_WORK_LIMIT)

inline constexpr int32_t MONITOR_SIGNAL_UPPER = 1;
inline constexpr int32_t MONITOR_SIGNAL_LOWER = 2;
inline constexpr int32_t MONITOR_SIGNAL_RULE_SHIFT = 4;

struct monitor_setup {
  double mean = 0.0;               // mu, the in-control mean of the plotted value
  double sd = 1.0;                 // sigma, its standard deviation
  bool asymptotic_limits = false;  // EWMA: limits at +-k s sigma from the start
};

// One point of a chart.
struct monitor_point {
  double statistic = 0.0;    // EWMA Z_t, Shewhart x_t, CUSUM S+ (S- for a lower chart)
  double upper = 0.0;        // CUSUM S+ (NaN for a lower chart); the statistic for the others
  double lower = 0.0;        // CUSUM S- (NaN for an upper chart); the statistic for the others
  double lower_limit = 0.0;  // NaN where the chart has none (an upper one-sided chart; CUSUM: -)
  double upper_limit = 0.0;  // CUSUM: h sigma
  int32_t signal = 0;
};

struct ewma_monitor_state {
  double z = 0.0;
  double decay = 1.0;  // (1 - lambda)^(2t)
  int64_t t = 0;       // the observations so far
};

struct cusum_monitor_state {
  double upper = 0.0;  // S+ (sigma units times sigma: data units)
  double lower = 0.0;  // S-
  int64_t t = 0;
};

struct shewhart_monitor_state {
  uint32_t beyond2_up = 0;    // the last points beyond +2c/3, the newest in bit 0
  uint32_t beyond2_down = 0;  // ... beyond -2c/3
  uint32_t beyond1_up = 0;    // ... beyond +c/3
  uint32_t beyond1_down = 0;  // ... beyond -c/3
  int32_t run = 0;            // the current run on one side: > 0 above the centre, < 0 below
  int64_t t = 0;
};

// The state before the first observation (ARL_ENGINE_BAD_ARGUMENT for a
// chart or setup outside the domain).
int32_t monitor_start(const ewma_chart& chart, const monitor_setup& setup, ewma_monitor_state* state);
int32_t monitor_start(const cusum_chart& chart, const monitor_setup& setup, cusum_monitor_state* state);
int32_t monitor_start(const shewhart_chart& chart, const monitor_setup& setup, shewhart_monitor_state* state);

// One observation: the state moved on and the point (may be null) written.
int32_t monitor_update(const ewma_chart& chart, const monitor_setup& setup, ewma_monitor_state* state, double x,
                       monitor_point* point);
int32_t monitor_update(const cusum_chart& chart, const monitor_setup& setup, cusum_monitor_state* state, double x,
                       monitor_point* point);
int32_t monitor_update(const shewhart_chart& chart, const monitor_setup& setup, shewhart_monitor_state* state, double x,
                       monitor_point* point);

// A whole series x[0 .. n-1] from the start state: per point the statistic,
// the limits and the signal (EWMA and Shewhart), or S+, S- and the signal
// (CUSUM; the limit is h sigma throughout), each array n long or null.
int32_t monitor_series(const ewma_chart& chart, const monitor_setup& setup, const double* x, int64_t n,
                       double* statistic, double* lower_limit, double* upper_limit, int32_t* signal);
int32_t monitor_series(const cusum_chart& chart, const monitor_setup& setup, const double* x, int64_t n, double* upper,
                       double* lower, int32_t* signal);
int32_t monitor_series(const shewhart_chart& chart, const monitor_setup& setup, const double* x, int64_t n,
                       double* statistic, double* lower_limit, double* upper_limit, int32_t* signal);

// The index (from 0) of the first point with a signal, or -1.
int64_t first_signal(const int32_t* signal, int64_t n);

struct phase1_estimate {
  double mean = 0.0;     // of the observations
  double sd = 0.0;       // of one observation
  double mean_se = 0.0;  // the standard errors of both, at sigma = sd
  double sd_se = 0.0;
  int64_t observations = 0;
};

// N >= 2 individual observations (MR/d2).
int32_t estimate_individuals(const double* x, int64_t n, phase1_estimate* e);
// m >= 1 subgroups of n >= 2 observations each, x[i n + j] observation j of
// subgroup i (pooled within-group standard deviation over c4).
int32_t estimate_subgroups(const double* x, int64_t groups, int32_t size, phase1_estimate* e);

// c4(d) for d >= 2 (NaN below).
double c4_constant(int64_t d);

}  // namespace zbk
