// Chart design for the tool: the limit width k whose in-control run length
// is a target A, and the weight lambda whose design is quickest to signal a
// given shift.
//
// ARL(0; lambda, k) increases with k, from 1 as k -> 0, so the root of
// log ARL(0; lambda, k) - log A is bracketed by stepping k by factors of 1.25
// from 3, up or down, within 2^-20 <= k <= 1024, and then found by TOMS 748
// (Boost.Math) to an interval of K_TOLERANCE in k. The logarithm keeps the
// function near linear in k, whatever the size of A.
//
// Going up, a step lands just past the root that the last two run lengths
// predict (log ARL grows about as k^2) where that is nearer than a factor of
// 1.25, so the bracket mostly closes before the engine's values end. Where
// the engine gives no value at some k (no agreement within its largest rule,
// say), the search goes on around it: the interval between a failed step and
// the last point with a value is searched for points with values, and
// stepping continues beyond it for a few steps more (unless the growth of
// the run length puts the root far beyond, at run lengths larger still); a
// failed point inside the bracket is replaced by others inside it, and the
// bracket is then narrowed by bisection. An evaluation that fails from the
// previous result's panels (the warm start) is repeated from the engine's
// own start. So a root at which the engine gives values is found; where none
// is, the message names the last value had and the failure beyond it, or the
// bracket without values around the root.
//
// Every search is bounded: at most MAX_DESIGN_EVALUATIONS evaluations and a
// few points without a value a design, and the caller's limits (a deadline,
// a stop flag) are checked before each evaluation.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "host/cli/arl_rule.h"

namespace zbk::cli {

// The width of the final bracket of k.
inline constexpr double K_TOLERANCE = 1e-12;

// The evaluations one design may take.
inline constexpr long long MAX_DESIGN_EVALUATIONS = 400;

// What bounds a search besides its evaluations, checked before each one: a
// deadline, a flag set to stop (by an interrupt), and a callback after each
// evaluation with the evaluator's count (each may be left out).
struct search_limits {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  double seconds = 0.0;  // the limit the deadline came from, for the message
  const volatile std::sig_atomic_t* stop = nullptr;
  void (*progress)(void*, long long) = nullptr;
  void* progress_context = nullptr;
};

struct k_design {
  bool found = false;
  bool stopped = false;  // not found because the stop flag was set
  double k = 0.0;
  arl_cell at_k;    // the in-control run length at k, with its accuracy
  std::string why;  // when not found: why, in words
  long long evaluations = 0;
};

// The k with ARL(0; lambda, k) = arl0 (arl0 > 1) under the evaluator's rule
// and chart.
k_design find_k(arl_evaluator& eval, double lambda, double arl0, const search_limits& limits = {});

// The k with P(RL <= n) = alpha in control (0 < alpha < 1, n >= 1; accurate
// rule): the widest limits whose alpha-quantile of the in-control run length
// is n. P(RL <= n) decreases with k, so the alpha-quantile q(k) grows with it
// and q(k) <= n says k is at or below the root: the root is bracketed as the
// ARL's and found by bisection on that sign to K_TOLERANCE, each step one
// quantile of the engine (rl_quantiles), which ends its iteration at the
// quantile or at the geometric tail. at_k.arl holds P(RL <= n) at k and
// at_k.rel_err its absolute error estimate: alpha, moved by the engine's
// margin at the quantile when the quantile there is n or n + 1.
k_design find_k_for_quantile(arl_evaluator& eval, double lambda, double alpha, int64_t n,
                             const search_limits& limits = {});

struct optimal_design {
  bool found = false;
  bool stopped = false;
  double lambda = 0.0;
  k_design k;         // its k and in-control run length
  arl_cell at_shift;  // ARL(shift; lambda, k)
  std::string why;
};

// The lambda in [lambda_lo, lambda_hi] whose design with in-control run
// length arl0 has the smallest run length at `shift`, by Brent's minimiser
// (Boost.Math) on lambda to LAMBDA_BITS bits. The minimiser's lambda is
// rounded to LAMBDA_DIGITS significant decimal digits (the digits its
// tolerance of 2^(1 - LAMBDA_BITS) relative supports) and the design is made
// at that value, so the printed weight and limit are a design in their own
// right. The limits' progress is called after each design tried.
inline constexpr int LAMBDA_BITS = 24;
inline constexpr int LAMBDA_DIGITS = 8;
optimal_design find_optimal(arl_evaluator& eval, double arl0, double shift, double lambda_lo, double lambda_hi,
                            const search_limits& limits = {});

}  // namespace zbk::cli
