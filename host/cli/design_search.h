// Chart design for the tool: the solved parameter of a chart (EWMA: the
// limit width k; CUSUM: the decision interval h; Shewhart: the limit c;
// any_chart.h) whose in-control run length is a target A, and the optimised
// parameter (EWMA: the weight lambda; CUSUM: the reference value k) whose
// design is quickest to signal a given shift.
//
// ARL(0; x) increases with the solved parameter x, from 1 as x -> 0. On the
// accurate engine the root of log ARL(0; x) - log A is first sought by
// secant steps in u = x^growth (log ARL is nearly linear in k^2 for EWMA and
// Shewhart limits, in h for CUSUM) from a start estimate: for the module's
// chart below lambda 0.05 a table of the tool's own designs (design_start.h;
// within about 1e-5), from 0.05 on the root of the library's 24-node rule
// (ewma/ewma_arl.h, microseconds a value; within about 1e-11 of the
// accurate root from lambda 0.1 on), for the Shewhart chart the limit of
// rule 1 alone, for CUSUM Siegmund's approximation, else the family's start.
// Far from the root (a gap above 1e-3, or a start that is not near) a
// step's value is the engine's at the accuracy 1e-6, which steers but never
// bounds; the bracket is made of values at the accuracy asked, and it
// closes with a last step SOLVE_TOLERANCE beyond the point the secant puts
// within half of it of the root. At ARL(0) 370 two or three evaluations an
// EWMA design, five a CUSUM one (bench/design_search_bench.cpp). Where a
// step leaves the bracket or the domain, the engine gives no value, two
// steps in a row do not halve a large gap, or the steps do not close the
// bracket, the search goes on as below from what it has: TOMS 748 in a
// bracket had, or the bracket searched from the family's start (so what a
// search says where no design exists is the bracket's). The 24-node rule's
// own designs (--rule 24) go by that search alone.
//
// The bracket: the root is bracketed by stepping x by factors of 1.25 from
// the family's start, up or down, within its domain, and then found by
// TOMS 748 (Boost.Math) to an interval of SOLVE_TOLERANCE in x. The
// logarithm keeps the function near linear in x, whatever the size of A.
// On the accurate engine the design is the end of the final bracket nearer
// the root (its value already the engine's at the accuracy asked); under
// the 24-node rule its middle, evaluated once more with its accuracy
// measured.
//
// Going up, a step lands just past the root that the last two run lengths
// predict (log ARL grows about as x^2 for EWMA and Shewhart limits, the
// normal tail, and as x for the CUSUM interval) where that is nearer than a
// factor of 1.25, so the bracket mostly closes before the engine's values
// end. Where
// the engine gives no value at some x (no agreement within its largest rule,
// say), the search goes on around it: the interval between a failed step and
// the last point with a value is searched for points with values, and
// stepping continues beyond it for a few steps more (unless the growth of
// the run length puts the root far beyond, at run lengths larger still); a
// failed point inside the bracket is replaced by others inside it, and the
// bracket is then narrowed by bisection. Every evaluation starts from the
// engine's own first rule (fitted to the accuracy asked and to the chart at
// that point). So a root at which the engine gives values is found; where
// none is, the message names the last value had and the failure beyond it, or
// the bracket without values around the root.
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

// The width of the final bracket of the solved parameter.
inline constexpr double SOLVE_TOLERANCE = 1e-12;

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

struct parameter_design {
  bool found = false;
  bool stopped = false;   // not found because the stop flag was set
  bool too_long = false;  // not found: the smallest parameter has a run length longer than the target
  double x = 0.0;         // the solved parameter
  arl_cell at_value;      // the in-control run length at x, with its accuracy
  std::string why;        // when not found: why, in words
  long long evaluations = 0;
  double slope = 0.0;  // the last secant slope of log ARL in x^growth of the quick search (0: none)
};

// The solved parameter of `chart` (the value it holds there is not used)
// with ARL(0) = arl0 (arl0 > 1) under the evaluator's rule.
parameter_design design_for_arl0(arl_evaluator& eval, const any_chart& chart, double arl0,
                                 const search_limits& limits = {});

// The solved parameter x with P(RL <= n) = alpha in control (0 < alpha < 1, n >= 1; accurate
// rule): the widest limits whose alpha-quantile of the in-control run length
// is n. P(RL <= n) decreases with x, so the alpha-quantile q(x) grows with it
// and q(x) <= n says x is at or below the root: the root is bracketed as the
// ARL's and found by bisection on that sign to SOLVE_TOLERANCE, each step one
// quantile of the engine (rl_quantiles), which ends its iteration at the
// quantile or at the geometric tail. at_value.arl holds P(RL <= n) at x and
// at_value.rel_err its absolute error estimate: alpha, moved by the engine's
// margin at the quantile when the quantile there is n or n + 1.
parameter_design design_for_quantile(arl_evaluator& eval, const any_chart& chart, double alpha, int64_t n,
                                     const search_limits& limits = {});

struct optimal_design {
  bool found = false;
  bool stopped = false;
  double optimised = 0.0;   // the optimised parameter
  parameter_design solved;  // its solved parameter and in-control run length
  any_chart chart;          // the design found
  arl_cell at_shift;        // ARL(shift) of that chart
  std::string why;
};

// The optimised parameter in [lo, hi] whose design with in-control run
// length arl0 has the smallest run length at `shift`, by Brent's minimiser
// (Boost.Math) to OPTIMISE_BITS bits. The minimiser's value is rounded to
// OPTIMISE_DIGITS significant decimal digits (the digits its tolerance of
// 2^(1 - OPTIMISE_BITS) relative supports) and the design is made at that
// value, so the printed parameters are a design in their own right. The
// limits' progress is called after each design tried. `chart` gives the
// family and its other parameters (it has an optimised parameter). Each
// design is searched on its own; one within 12.5 % of the last design's
// optimised parameter starts from its own estimate moved by the last
// design's distance from its estimate (within 2^-10, at the accuracy asked
// and with the last design's slope). A CUSUM reference value from which no
// interval reaches arl0 (ARL(0) -> 1 / Phi(-k) as h -> 0) is known as such
// without a search.
inline constexpr int OPTIMISE_BITS = 24;
inline constexpr int OPTIMISE_DIGITS = 8;
optimal_design find_optimal(arl_evaluator& eval, const any_chart& chart, double arl0, double shift, double lo,
                            double hi, const search_limits& limits = {});

}  // namespace zbk::cli
