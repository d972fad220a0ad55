// Chart design for the tool: the limit width k whose in-control run length
// is a target A, and the weight lambda whose design is quickest to signal a
// given shift.
//
// ARL(0; lambda, k) increases with k, from 1 as k -> 0, so the root of
// log ARL(0; lambda, k) - log A is bracketed by stepping k by factors of 1.25
// from 3, up or down, within 2^-20 <= k <= 1024, and then found by TOMS 748
// (Boost.Math) to an interval of K_TOLERANCE in k. The logarithm keeps the
// function near linear in k, whatever the size of A.
#pragma once

#include <string>

#include "host/cli/arl_rule.h"

namespace zbk::cli {

// The width of the final bracket of k.
inline constexpr double K_TOLERANCE = 1e-12;

struct k_design {
  bool found = false;
  double k = 0.0;
  arl_cell at_k;    // the in-control run length at k, with its accuracy
  std::string why;  // when not found: why, in words
  long long evaluations = 0;
};

// The k with ARL(0; lambda, k) = arl0 (arl0 > 1) under the evaluator's rule
// and chart.
k_design find_k(arl_evaluator& eval, double lambda, double arl0);

// The k with P(RL <= n) = alpha in control (0 < alpha < 1, n >= 1; accurate
// rule): the widest limits whose alpha-quantile of the in-control run length
// is n (P(RL > n) increases with k, so the root of log P(RL > n) -
// log(1 - alpha) is found as the ARL's). at_k.arl holds P(RL > n) at k and
// at_k.rel_err its absolute error estimate.
k_design find_k_for_quantile(arl_evaluator& eval, double lambda, double alpha, int64_t n);

struct optimal_design {
  bool found = false;
  double lambda = 0.0;
  k_design k;         // its k and in-control run length
  arl_cell at_shift;  // ARL(shift; lambda, k)
  std::string why;
};

// The lambda in [lambda_lo, lambda_hi] whose design with in-control run
// length arl0 has the smallest run length at `shift`, by Brent's minimiser
// (Boost.Math) on lambda to LAMBDA_BITS bits. `progress` is called after each
// design tried (may be null).
inline constexpr int LAMBDA_BITS = 24;
optimal_design find_optimal(arl_evaluator& eval, double arl0, double shift, double lambda_lo, double lambda_hi,
                            void (*progress)(void*, long long), void* progress_context);

}  // namespace zbk::cli
