// Run lengths of EWMA charts beyond the zero-state two-sided ARL: the
// one-sided chart with a reflecting barrier, head starts, the conditional
// steady state, the run-length distribution and its quantiles, each with the
// accuracy control of the n-node engine (charts/arl_engine.h).
//
// The charts. Z_t = (1 - lambda) Z_(t-1) + lambda X_t, X_t ~ N(delta, 1),
// s = sqrt(lambda/(2 - lambda)) the asymptotic standard deviation of Z, and
// h = k s. k, the head start z0 and the barrier zr are all in units of s.
//   EWMA_TWO_SIDED  Z_0 = z0 s, a signal at the first |Z_t| > h (|z0| <= k).
//   EWMA_UPPER      Z_t = max(zr s, (1 - lambda) Z_(t-1) + lambda X_t): the
//                   statistic is reflected at the barrier zr s <= 0; a signal
//                   at the first Z_t > h; zr <= z0 <= k.
//   EWMA_LOWER      the mirror image: Z_t = min(zr s, ...), barrier zr >= 0,
//                   a signal at the first Z_t < -h, -k <= z0 <= zr. Computed
//                   as the upper chart at (-delta, -zr, -z0).
// delta, zr and z0 are in the chart's own direction: a lower chart detects a
// decrease, so delta < 0 shortens its run length. The two-sided chart takes
// delta of either sign (its run length is even in (delta, z0)).
//
// The run length from the state y solves
//   L(y) = 1 + int L(x) f(x | y) dx  (+ a(y) L(zr s) for the one-sided chart),
//   f(x | y) = phi((x - (1 - lambda) y)/lambda - delta) / lambda,
//   a(y) = Phi((zr s - (1 - lambda) y)/lambda - delta), the barrier's atom,
// over [-h, h] (two-sided) or (zr s, h] (upper). It is discretised by the
// Nystrom method on panels of the ACCURATE_ARL_ORDER-point Gauss-Legendre
// rule, as accurate_arl does; the one-sided chart adds the barrier as one
// more state. With the kernel matrix K (K[i][j] = v_j f(x_j | x_i), and
// a(x_i) in the barrier's column) and the start row r (the same entries at
// y = z0 s):
//   the ARL from the start       1 + r . L,  (I - K) L = 1;
//   the survival function        P(RL > n) = r . K^(n-1) 1, n >= 1;
//   the distribution             P(RL <= n) = e(start) + r . (e + K e + ... + K^(n-2) e);
//   the steady state             the in-control chart (delta = 0) that has
//                                not signalled settles in the distribution u
//                                of the left eigenvector of K0 for its largest
//                                eigenvalue (the conditional stationary
//                                distribution); the conditional steady-state
//                                quantities start from it: u . L / sum(u), and
//                                P(RL > n) = u . K^(n-1) 1 / sum(u).
//
// The distribution's walk. P(RL > n) = r . p_(n-1), p_n = K^n 1, step by
// step, and P(RL <= n) summed from the signal probabilities e (the normal
// tails beyond the limits from each state) while it is small, so that it
// keeps its relative accuracy; both kept in [0, 1] and monotone in n.
//
// The geometric tail. The ARL and the largest eigenvalue rho of K come from
// the factors of I - K (below): 1 + r . L with L = (I - K)^-1 1 is the ARL,
// and inverse iteration from L gives the Perron vector phi with a
// bracket of 1/(1 - rho) (min and max of y_i/x_i for y = (I - K)^-1 x),
// converging with the ratio (1 - rho)/(1 - rho_2): at once for the long run
// lengths, where the walk's own ratios would settle only after many steps.
// d = 1 - rho is kept as such, never as rho rounded near 1. Once the
// walk's p_(n-1) lies between a_lo phi and a_hi phi with
// S_n (a_hi - a_lo)/a_lo below eps/8 (or the spread has stopped shrinking at
// rounding), the distribution goes on geometrically, S_(n+j) = S_n (1 - d)^j
// through log(1 - d) and the exponential. So a quantile far out in a long
// run length costs no more than a few ARLs, and a distribution asked for up
// to n needs no tail at all when its walk gets there first.
//
// The factors of I - K keep its row sums: the diagonal is taken as
// e_i + sum_(j != i) K_ij (the rule's defect in K's row sums, its
// quadrature error, goes with it) and the elimination, without exchanges,
// carries
// each Schur complement's row sums as sums of positive terms. So the ARL
// and 1 - rho keep their relative accuracy (about a rounding error a state)
// however near 1 rho is, where a pivoted elimination of I - K would lose
// 2^-53/(1 - rho) of it: a run length of 10^9 has its ARL to 1e-13.
//
// Every call is bounded: RL_MAX_STEPS steps of the walk per rule and a work
// limit in multiply-adds per call, with a monitor that can watch and stop it
// (rl_accuracy).
//
// The stationary distribution. u is found by inverse iteration with the
// factors of I - K0 (the largest eigenvalue rho of K0 is the one nearest 1,
// and the iteration converges with the ratio (1 - rho)/(1 - |rho_2|), about
// 1/ARL0 against the distance of the second eigenvalue from 1). Every step is
// checked by the same kind of bracket: for the positive iterate x and y with
// (I - K0)^T y = x, min and max of y_i/x_i bound 1/(1 - rho); the iteration
// certifies the eigenvalue when they agree to 2^-36 relative (NOT_CONVERGED
// if they do not in 200 steps), and goes on, within the 200 steps, while the
// bracket keeps shrinking, to 2^-50: the eigenvector's error, which enters
// u . L / sum(u) as such, is of the order of the bracket (at 2^-36 it left
// the CUSUM chart's steady state at k = 0 low by up to 1.3e-13).
// The eigenvalue is therefore certified by the bracket, not taken on trust
// from a number of steps; the steady-state value's accuracy is then judged,
// like every other, by the doubling of the rule.
//
// Accuracy control: the rule's panels grow until two successive results
// agree (relative eps for run lengths; absolute eps for probabilities, over
// every n asked for); the error estimate is that change. For the
// distribution and the quantiles the panels are doubled from panels about
// ACCURATE_ARL_WIDTH kernel widths wide; for the ARL they grow as in
// accurate_arl, from the widest panels that usually meet eps, by a third (see
// charts/arl_engine.h). chart_arl solves each rule as accurate_arl does:
// where the accuracy and the run length allow, with the kernel, barrier atom
// and start row in double and residuals in long double, its estimate adding
// a bound on the entries' rounding from the solution's largest component
// (charts/rl_arl.cpp); otherwise by the refined solve of charts/extended.h
// (kernel, barrier atom and start row in long double, residuals in long
// double), its estimate adding the rounding that leaves
// (accurate_arl_rounding); eps below ACCURATE_ARL_MIN_EPS
// is refused with ARL_ENGINE_BELOW_FLOOR, and a rounding alone beyond eps on
// two rules in a row, or rules finer than ACCURATE_ARL_FINE_WIDTH that still
// differ by more than eps, end it with ARL_ENGINE_IMPRECISE. A status, never
// a number, reports non-convergence. The two-sided chart in control (zero state, head
// start, steady state) is solved on the upper half of its mirrored states.
//
// Numerical code: no allocation; the caller supplies the work area, whose size
// the *_work_doubles queries give. Re-entrant; no state.
#pragma once

#include <cstdint>

#include "charts/arl_engine.h"

namespace zbk {

// The statuses are the engine's (ARL_ENGINE_*, charts/arl_engine.h): OK,
// BAD_ARGUMENT (also a head start with the steady state, or a barrier on the
// wrong side), BAD_NODES, SMALL_WORK, SINGULAR, UNUSABLE (also a rule so
// coarse that its distribution's walk grows beyond what probabilities can),
// NOT_CONVERGED (the rule, the stationary iteration, or the distribution's
// step limit), BELOW_FLOOR and IMPRECISE (the accuracy's floor and the
// solve's rounding), RL_STOPPED and RL_WORK_LIMIT (the distribution and the
// quantiles alone).

inline constexpr int32_t EWMA_TWO_SIDED = 0;
inline constexpr int32_t EWMA_UPPER = 1;
inline constexpr int32_t EWMA_LOWER = 2;

// What chart, and from where: one record for every quantity.
struct ewma_chart_options {
  int32_t sided = EWMA_TWO_SIDED;
  double barrier = 0.0;       // zr, in units of s; one-sided charts only (0 by default)
  double head_start = 0.0;    // z0, in units of s (0: the zero-state chart)
  bool steady_state = false;  // start from the conditional stationary distribution instead of z0
};

// A caller's view of a long distribution or quantile computation:
// proceed(context, nodes, step) is called after about every RL_MONITOR_WORK
// multiply-adds, with the states of the rule at work and the distribution's
// step on it (0 while the rule is prepared); false stops the call with
// RL_STOPPED. The call is otherwise unchanged by it.
struct rl_monitor {
  bool (*proceed)(void* context, int32_t nodes, int64_t step) = nullptr;
  void* context = nullptr;
};

// Multiply-adds between the monitor's calls, and the default work limit of
// one distribution or quantile call (6.9e10, about half a minute of one
// processor).
inline constexpr int64_t RL_MONITOR_WORK = int64_t{1} << 24;
inline constexpr int64_t RL_DEFAULT_WORK = int64_t{1} << 36;

// The accuracy asked for: eps (1e-15 <= eps < 1; chart_arl's floor is
// ACCURATE_ARL_MIN_EPS), the first rule's panels
// (0: chosen from the chart and, for the ARL, the accuracy asked, which is
// what a search over neighbouring designs wants too) and the largest rule in
// nodes (0: ACCURATE_ARL_MAX_NODES).
// The distribution and the quantiles also take a work limit in multiply-adds
// (0: RL_DEFAULT_WORK; RL_WORK_LIMIT beyond it) and an optional monitor.
struct rl_accuracy {
  double eps = 1e-10;
  int32_t start_panels = 0;
  int32_t max_nodes = 0;
  int64_t max_work = 0;
  const rl_monitor* monitor = nullptr;
};

// The largest number of steps of the distribution's walk on one rule before
// its tail is geometric (NOT_CONVERGED beyond).
inline constexpr int64_t RL_MAX_STEPS = 1 << 20;

// A run length: the ARL (zero state, head start or conditional steady state).
struct chart_arl_result {
  double arl;      // NaN unless OK
  double error;    // relative error estimate
  int32_t nodes;   // states of the rule that gave it (the barrier included)
  int32_t panels;  // panels of that rule
  int32_t status;
};

int64_t chart_arl_work_doubles(int32_t max_nodes);

// The ARL of the chart at the shift delta (|delta| <= ARL_ENGINE_MAX_SHIFT)
// with weight lambda and width k (the engine's domains); error is the change
// from the previous rule plus the rounding estimate. Work:
// chart_arl_work_doubles (3 max_nodes^2 and some vectors: the factors, the
// kernel's two halves). As a function of k
// for fixed lambda and options it is increasing: this is the function a root
// finder for k needs (start_panels 0: the engine's first rule fits the
// accuracy asked).
int32_t chart_arl(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                  double* work, int64_t work_doubles, chart_arl_result* result);

// The distribution of the run length.
struct rl_distribution_result {
  double error;       // the largest change of P(RL > n) (and P(RL <= n)), n = 1..upto, from the rule with half
                      // the panels, or the geometric tail's error estimate where larger
  double mean;        // the mean of the distribution: the ARL, 1 + start . (I - K)^-1 1
  double mean_error;  // relative error estimate of mean (its change from the previous rule, or the rounding)
  double rho;         // the ratio of the geometric tail (the largest eigenvalue of K)
  double rho_lo;      // the bracket of rho
  double rho_hi;
  int64_t tail_from;  // the step from which the tail up to `upto` is geometric (0: none was needed)
  int32_t nodes;
  int32_t panels;
  int32_t status;
};

// Doubles of work for rules of up to max_nodes nodes (0 for the default) and
// a distribution of `upto` values.
int64_t rl_distribution_work_doubles(int32_t max_nodes, int64_t upto);

// survival[n - 1] = P(RL > n) and, when distribution is not null,
// distribution[n - 1] = P(RL <= n), for n = 1..upto (upto >= 1); the
// probabilities agree to acc.eps absolute between the last two rules. Both
// lie in [0, 1], survival non-increasing and distribution non-decreasing in
// n, and a small P(RL <= n) keeps its relative accuracy (it is not 1 minus
// the survival). The mean of the distribution is the chart's ARL (zero
// state, head start or steady state). lambda = 1 is the closed form.
int32_t rl_distribution(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                        int64_t upto, double* survival, double* distribution, double* work, int64_t work_doubles,
                        rl_distribution_result* result);
// The same without the distribution.
int32_t rl_distribution(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                        int64_t upto, double* survival, double* work, int64_t work_doubles,
                        rl_distribution_result* result);

// Quantiles of the run length: for each alpha[i] (0 < alpha < 1), the
// smallest n with P(RL <= n) >= alpha, in quantile[i]; margin[i] is the
// distance of alpha from P(RL <= q - 1) and P(RL <= q), the nearer one (for
// q = 1 from P(RL <= 1) alone: P(RL <= 0) = 0 is exact): the quantile is
// certain when the result's error is below it. A level below 1/2 is held
// against P(RL <= n), the others against P(RL > n) <= 1 - alpha, each where
// it is accurate. The quantiles are found on every rule of the doubling, and
// the rule is accepted when those probabilities at every q and q - 1 agree to
// eps with the previous rule's. lambda = 1 is the closed form.
struct rl_quantile_result {
  double error;  // the largest error of the probabilities at the quantiles (see level_error below)
  double rho;
  int32_t nodes;
  int32_t panels;
  int32_t status;
};

int64_t rl_quantile_work_doubles(int32_t max_nodes, int32_t count);

int32_t rl_quantiles(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                     const double* alpha, int32_t count, int64_t* quantile, double* margin, double* work,
                     int64_t work_doubles, rl_quantile_result* result);
// The same with each level's own error in level_error[i] (when not null):
// the change of its probabilities at q and q - 1 from the previous rule, or
// the geometric tail's error there, which declines with the tail. The
// quantile is certain where its margin exceeds it; the result's error is the
// largest of them.
int32_t rl_quantiles(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                     const double* alpha, int32_t count, int64_t* quantile, double* margin, double* level_error,
                     double* work, int64_t work_doubles, rl_quantile_result* result);

// The kernel matrix of the chart on one composite rule, for tests and for
// callers that want the discretised chain itself: m = states (panels * order,
// plus one for the barrier of a one-sided chart); k_matrix receives the m x m
// row-major K, start_row the m entries of the start row at z0 (the steady
// state is not applied), and x the states' positions in units of s (the
// barrier last). Work: ewma_chart_states(...)^2 + 2 states + 2 order doubles
// in all, k_matrix first.
int32_t ewma_chart_states(const ewma_chart_options& chart, int32_t panels, int32_t order);
int32_t ewma_chart_kernel(double delta, double lambda, double k, const ewma_chart_options& chart, int32_t panels,
                          int32_t order, double* k_matrix, double* start_row, double* x, double* base);

}  // namespace zbk
