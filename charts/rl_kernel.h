// The run-length engine over a chart's kernel: what a chart family fills in
// (rl_kernel) and the engine's entries over it. The EWMA chart
// (charts/run_length.h) and the CUSUM chart (charts/cusum.h) are two forms of
// one kernel; a further family of the same kind is a further form. Not
// installed: the families' own functions are the library's interface.
#pragma once

#include <cstdint>

#include "charts/run_length.h"

namespace zbk {

// The engine's chart: a reflected Gaussian autoregression. From the state z
// the next value is y = a z + c + b x, x ~ N(delta, 1); the states lie in
// [lo, hi], and a value beyond hi signals. Two-sided, a value below lo
// signals too; one-sided, it is reflected to lo, an atom state of the chain
// beside the panels' nodes. The kernel density is phi((y - a z - c)/b -
// delta)/b and the atom's probability Phi((lo - a z - c)/b - delta). The
// EWMA chart is (a, b, c) = (1 - lambda, lambda, 0) on [-h, h] or [zr s, h]
// (ewma_rl_kernel), the upper CUSUM (1, 1, -k) on [0, h] (charts/cusum.h).
// The first rule's panels are some kernel widths b wide (ACCURATE_ARL_WIDTH
// for the distribution, by the accuracy asked for the ARL).
struct rl_kernel {
  bool valid = false;      // false: an argument outside the chart's domain (BAD_ARGUMENT)
  bool one_sided = false;  // reflected at lo (the atom state) rather than signalling below it
  bool steady = false;     // start from the conditional stationary distribution of the chain at delta = 0
  double delta = 0.0;
  double a = 0.0;
  double b = 1.0;  // > 0
  double c = 0.0;
  double lo = 0.0;
  double hi = 0.0;     // > lo
  double start = 0.0;  // the start state (head start), lo <= start <= hi
  double unit = 1.0;   // the statistic's unit for ewma_chart_kernel's positions (EWMA: s)
  // The EWMA form: lambda > 0, and the limits, barrier and start in units of
  // s, from which the refined solve forms its long double a, 1/b, lo, hi and
  // start under the engine's own x87 precision. 0 (every other form): those
  // are a, 1/b, c, lo, hi and start themselves, which must then be exact
  // in long double (b a power of 2).
  double lambda = 0.0;
  double k_units = 0.0;
  double zr_units = 0.0;
  double z0_units = 0.0;
};

// The EWMA chart's kernel (the domains of chart_arl); false, and a kernel
// that is not valid, for an argument outside them.
bool ewma_rl_kernel(double delta, double lambda, double k, const ewma_chart_options& chart, rl_kernel* f);

// The entries below over a kernel: chart_arl, rl_distribution and
// rl_quantiles are these over ewma_rl_kernel. Work as for them.
int32_t kernel_arl(const rl_kernel& f, const rl_accuracy& acc, double* work, int64_t work_doubles,
                   chart_arl_result* result);
// The ARL from the kernel's start and, from the same solution on every
// rule, the relative drop (L(start) - L(second))/L(start) of the run length
// from a second start state (lo <= second <= hi), to the absolute tolerance
// asked for: where the run length is long the drop keeps an accuracy that
// the two run lengths, their solve's rounding growing with them, do not. The
// rule is accepted when both agree (the ARL to acc.eps, the drop to its
// tolerance) with the previous rule's; error is the drop's change plus its
// rounding.
struct rl_difference {
  double second = 0.0;     // the second start state
  double tolerance = 0.0;  // > 0, absolute
  double value;            // the drop; NaN unless OK
  double error;
};
// For a kernel absorbed at both ends (not one-sided): its ARL is the mean
// time to leave [lo, hi] from the start, and exit->value the probability of
// leaving above hi rather than below lo, from a second solve on the same
// factors, to the absolute tolerance asked for (error: its change between the
// rules plus its solve's rounding). A one-sided chart's run length follows
// from these two from its two starts where its own solve cannot hold it
// (L(z) = T(z) + (1 - P(z)) L(lo), L(lo) = T(lo)/P(lo)).
struct rl_exit {
  double tolerance = 0.0;  // > 0, absolute
  double value;            // NaN unless OK
  double error;
};
int32_t kernel_exit(const rl_kernel& f, const rl_accuracy& acc, rl_exit* exit, double* work, int64_t work_doubles,
                    chart_arl_result* result);
int32_t kernel_arl_difference(const rl_kernel& f, const rl_accuracy& acc, rl_difference* difference, double* work,
                              int64_t work_doubles, chart_arl_result* result);
int32_t kernel_rl_distribution(const rl_kernel& f, const rl_accuracy& acc, int64_t upto, double* survival,
                               double* distribution, double* work, int64_t work_doubles,
                               rl_distribution_result* result);
int32_t kernel_rl_quantiles(const rl_kernel& f, const rl_accuracy& acc, const double* alpha, int32_t count,
                            int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                            rl_quantile_result* result);

// accurate_arl's case (charts/arl_engine.h): the two-sided zero-state chart
// (head start z0) on the same doubling and refined solve, in its work
// layout (accurate_arl_work_doubles), every rule of up to acc.max_nodes
// (at least ACCURATE_ARL_ORDER) accepted; the checks of accurate_arl's
// arguments are its own.
int32_t ewma_accurate_two_sided(double delta, double lambda, double k, double z0, const rl_accuracy& acc, double* work,
                                int64_t work_doubles, chart_arl_result* result);

}  // namespace zbk
