// The Shewhart chart of individuals with supplementary runs rules, limits at
// +-c around the centre line, x_t ~ N(delta, 1):
//   rule 1  one point beyond c;
//   rule 2  two of three consecutive points beyond 2c/3 on the same side;
//   rule 3  four of five consecutive points beyond c/3 on the same side;
//   rule 4  eight consecutive points on the same side of the centre line.
// "Beyond a" is x > a or x < -a. Any non-empty subset of the rules; without
// rule 1 a point beyond c counts for rules 2 and 3 like any point beyond
// their zone edges. The run length is that of a finite Markov chain on the
// zone labels of the last points and the current same-side run, so the ARL,
// the distribution and the quantiles are exact up to rounding: the error
// estimate bounds what the zone probabilities' own errors (those of the
// normal tails, growing as 1 + x^2 with the limit) and the solve's rounding
// do to the value; nodes is the chain's states (1 to 215), panels 0. acc.eps
// is the accuracy asked for (ACCURATE_ARL_MIN_EPS <= eps < 1): a bound above
// it is ARL_ENGINE_IMPRECISE. start_panels and max_nodes play no part; the
// distribution and the quantiles keep to acc.max_work and acc.monitor.
//
// The results, as for the other families (charts/run_length.h): an ARL and
// a mean of at least 1; on every status but OK the ARL, the mean, its error
// and rho (with its bracket) are NaNs, and on IMPRECISE error is the bound
// beyond eps. An infinity or a NaN (signalling ones too) among c, delta, eps
// and the levels is BAD_ARGUMENT, found without a fault under the module
// control state. rho, rho_lo and rho_hi lie in [0, 1] with rho in its
// bracket: from inverse iteration, whose bracket closes to 2^-50 relative
// for most charts; where it does not close (rho below about 2^-60, as for a
// chain that signals within a few points almost surely, or several
// eigenvalues of the largest modulus) the bracket it kept is given, wider
// but still one of rho. The walk then has no Perron vector to settle on and
// goes all the way (NOT_CONVERGED beyond RL_MAX_STEPS); such run lengths
// end within a few points. With no bracket at all the distribution and the
// quantiles are NOT_CONVERGED.
#pragma once

#include <cstdint>

#include "charts/chart.h"

namespace zbk {

// The rules as a bit set.
inline constexpr uint32_t SHEWHART_RULE_1 = 1u;
inline constexpr uint32_t SHEWHART_RULE_2 = 2u;
inline constexpr uint32_t SHEWHART_RULE_3 = 4u;
inline constexpr uint32_t SHEWHART_RULE_4 = 8u;
inline constexpr uint32_t SHEWHART_ALL_RULES = 15u;

struct shewhart_chart {
  uint32_t rules = SHEWHART_RULE_1;  // a non-empty subset of SHEWHART_ALL_RULES
  double limit = 3.0;                // c, 0 < c <= SHEWHART_MAX_LIMIT
  bool steady_state = false;         // start from the in-control chain's conditional stationary distribution
};

// The widest limits: at c = 37.5 the in-control signal probability of rule
// 1, 2 Phi(-37.5) = 9.2e-308, is still a normal double and the in-control
// ARL, 1.09e307, below the largest double; by c = 37.6 both are lost
// (Phi(-c) subnormal, the ARL 4.7e308).
inline constexpr double SHEWHART_MAX_LIMIT = 37.5;

int64_t arl_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc);
int32_t arl(const shewhart_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result);

int64_t rl_distribution_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc, int64_t upto);
int32_t rl_distribution(const shewhart_chart& chart, double delta, const rl_accuracy& acc, int64_t upto,
                        double* survival, double* distribution, double* work, int64_t work_doubles,
                        rl_distribution_result* result);

int64_t rl_quantile_work_doubles(const shewhart_chart& chart, const rl_accuracy& acc, int32_t count);
int32_t rl_quantiles(const shewhart_chart& chart, double delta, const rl_accuracy& acc, const double* alpha,
                     int32_t count, int64_t* quantile, double* margin, double* level_error, double* work,
                     int64_t work_doubles, rl_quantile_result* result);

}  // namespace zbk
