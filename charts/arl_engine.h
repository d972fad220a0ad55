// The n-node run-length engine: the run-length integral equation of the
// two-sided EWMA chart with fixed asymptotic limits, solved by the Nystrom
// method on Gauss-Legendre rules of any order, with a head start and an
// accuracy control that chooses the number of nodes.
//
// The chart: Z_t = (1 - lambda) Z_(t-1) + lambda X_t with X_t ~ N(delta, 1),
// Z_0 = z0 * sqrt(lambda/(2 - lambda)) (z0 in asymptotic standard deviations
// of the statistic, 0 for the zero-state chart), a signal at the first t with
// |Z_t| > h, h = k * sqrt(lambda/(2 - lambda)). The run length from y solves
//   L(y) = 1 + (1/lambda) int_{-h}^{h} L(x) phi((x - (1-lambda) y)/lambda - delta) dx,
// taken at the nodes x_j with weights v_j of the rule: (I - K) L = 1 with
// K[i][j] = (v_j/lambda) phi((x_j - (1-lambda) x_i)/lambda - delta), and the
// run length from the start value is the Nystrom interpolant
//   L(Z_0) = 1 + (1/lambda) sum_j v_j phi((x_j - (1-lambda) Z_0)/lambda - delta) L_j.
// lambda = 1 is the Shewhart chart, in closed form: 1 / (Phi(delta - k) +
// Phi(-k - delta)), the two tail probabilities added without cancellation (the
// start value plays no part).
//
// The rule is either the n-point Gauss-Legendre rule on [-h, h]
// (ewma_arl_nodes, what EWMAARL does with n = 24 and its rounded table) or a
// composite rule: [-h, h] cut into `panels` equal panels, each carrying the
// `order`-point Gauss-Legendre rule (ewma_arl_panels; both in
// charts/arl_engine_solvers.h, for tests). The kernel is a normal
// density of standard deviation lambda in x, so a small weight needs many
// nodes on one rule over the whole interval; panels about as wide as lambda
// resolve it with nodes spread evenly, and converge far faster.
//
// Every argument for which a floating-point fault (overflow, invalid
// operation, division by zero) could arise is refused with a status: values
// that are not finite, outside the domain, or node counts out of range. The
// solve guards its own growth, so a rule too coarse for the design gives a
// status, never an infinity: the engine runs fault-free under the default
// floating-point environment and under the module control state alike.
//
// Numerical code: no allocation; the caller supplies the work area, whose size
// the *_work_doubles queries give. Re-entrant; no state.
#pragma once

#include <cstdint>

namespace zbk {

// Status codes.
inline constexpr int32_t ARL_ENGINE_OK = 0;
inline constexpr int32_t ARL_ENGINE_BAD_ARGUMENT = 1;  // delta, lambda, k, z0 or eps not finite or outside its domain
                                                       // (the solves: an entry not finite, factors out of shape)
inline constexpr int32_t ARL_ENGINE_BAD_NODES = 2;     // node count, panels, order or order of a solve out of range
inline constexpr int32_t ARL_ENGINE_SMALL_WORK = 3;    // the work area is smaller than the size query asks
inline constexpr int32_t ARL_ENGINE_SINGULAR = 4;  // the solve met a negligible pivot or growth beyond the safe range
inline constexpr int32_t ARL_ENGINE_UNUSABLE = 5;  // the solution gives a run length below 1 (rule too coarse), or
                                                   // the Shewhart tail probability is below the double range
inline constexpr int32_t ARL_ENGINE_NOT_CONVERGED = 6;  // accurate_arl: max_nodes reached without agreement to eps
inline constexpr int32_t ARL_ENGINE_BELOW_FLOOR = 7;    // eps finer than ACCURATE_ARL_MIN_EPS, refused at once
inline constexpr int32_t ARL_ENGINE_IMPRECISE = 8;      // the rounding of the solve alone exceeds eps (a long run
                                                        // length asked for an eps near the floor)
// The run-length distribution and quantiles (charts/run_length.h) alone:
inline constexpr int32_t RL_STOPPED = 9;      // the caller's monitor asked to stop
inline constexpr int32_t RL_WORK_LIMIT = 10;  // the call's work limit was reached before an answer

// Domains. delta in [0, ARL_ENGINE_MAX_SHIFT]; lambda in
// [ARL_ENGINE_MIN_LAMBDA, 1]; k in (0, ARL_ENGINE_MAX_K]; |z0| <= k (a start
// on a limit is allowed: the chart signals only beyond it). The bounds keep
// every density argument below 2^33 in magnitude, far from overflow.
inline constexpr double ARL_ENGINE_MIN_LAMBDA = 0x1p-20;  // 9.5367431640625e-07
inline constexpr double ARL_ENGINE_MAX_K = 0x1p+10;       // 1024
inline constexpr double ARL_ENGINE_MAX_SHIFT = 0x1p+10;   // 1024
// Node counts: 1 .. ARL_ENGINE_MAX_NODES nodes in all.
inline constexpr int32_t ARL_ENGINE_MAX_NODES = 4096;

// What accurate_arl found. On ARL_ENGINE_OK: the value, the nodes in all of
// the rule that gave it, and the error estimate: the relative change from the
// rule with half the panels, |L_n - L_(n/2)| / L_n, plus the rounding that
// the refined solve leaves (accurate_arl_rounding); at most eps. On
// ARL_ENGINE_NOT_CONVERGED: arl is a NaN, nodes the largest rule tried and
// error the last estimate seen (a NaN when no two values were had). On
// ARL_ENGINE_IMPRECISE: arl is a NaN, error the estimate that exceeds eps
// (the rounding alone, or the last change between rules finer than
// ACCURATE_ARL_FINE_WIDTH plus the rounding: about the accuracy this design
// can have). On the other statuses arl and error are NaNs and nodes is 0.
struct accurate_arl_result {
  double arl;
  double error;
  int32_t nodes;   // panels * order
  int32_t panels;  // panels of the last rule (1 for the Shewhart chart, nodes 0)
  int32_t status;  // as returned
};

// The order of each panel of the engine's rules, and the width of the first
// panels of the run-length distribution and quantiles (charts/run_length.h)
// in kernel widths lambda. The ARL's first panels are as wide as the
// accuracy asked for allows (ACCURATE_ARL_DOUBLING_WIDTH kernel widths for
// eps from 1e-7 on, down to 3.3 at 1e-14); its rules then grow by a third
// in panels (at least one), doubled while the panels are wider than
// ACCURATE_ARL_DOUBLING_WIDTH kernel widths (a start_panels hint can be).
inline constexpr int32_t ACCURATE_ARL_ORDER = 12;
inline constexpr double ACCURATE_ARL_WIDTH = 4.0;
inline constexpr double ACCURATE_ARL_DOUBLING_WIDTH = 7.0;
// Panels at most this many kernel widths wide leave a rule's own error far
// below the rounding (every reference design is within 5e-15 at 1.7 kernel
// widths): two such rules differ by the rounding of their kernels alone,
// some units of 2^-64 times the run length, which no finer rule removes.
// Where ACCURATE_ARL_FINE_TRIES comparisons of such rules in a row still
// give an estimate beyond eps, the call ends with ARL_ENGINE_IMPRECISE
// (rather than solving rules up to the largest allowed, each 3.4 times as
// costly as the one before).
inline constexpr double ACCURATE_ARL_FINE_WIDTH = 1.25;
inline constexpr int32_t ACCURATE_ARL_FINE_TRIES = 3;
// The default largest rule of accurate_arl (nodes in all).
inline constexpr int32_t ACCURATE_ARL_MAX_NODES = 1536;

// The finest relative accuracy accurate_arl accepts: what the
// arithmetic delivers for ordinary run lengths. A finer eps is refused with
// ARL_ENGINE_BELOW_FLOOR before any work.
inline constexpr double ACCURATE_ARL_MIN_EPS = 0x1.6849b86a12b9bp-47;  // 1e-14

// The rounding a refined solve leaves, relative, as accurate_arl_rounding
// estimates it for a run length L whose last refinement step changed it by
// step_change (relative):
//   step_change + ACCURATE_ARL_ROUNDING_BASE + ACCURATE_ARL_ROUNDING_PER_RUN * L.
// The base covers the double result and the double solution vector; the term
// in L the long double entries of the kernel (some units of 2^-64 each, the
// same again between the rules), whose error the chart's run length
// amplifies about L times: the coefficient, 8 units of 2^-64, is twice the
// largest measured against 40-digit references (up to L = 3e8: 4.3e-11 at
// L = 1.9e8, lambda = 0.1). With eps = 1e-10 the rounding stays below eps for
// run lengths up to about 2.2e8.
inline constexpr double ACCURATE_ARL_ROUNDING_BASE = 0x1p-51;     // 4.44e-16
inline constexpr double ACCURATE_ARL_ROUNDING_PER_RUN = 0x1p-61;  // 4.34e-19
double accurate_arl_rounding(double arl, double step_change);

// Doubles of work accurate_arl needs for rules of up to max_nodes nodes
// (3 max_nodes^2 + 13 max_nodes: the factors and the kernel's two halves; -1
// out of range).
int64_t accurate_arl_work_doubles(int32_t max_nodes);

// The run length to a relative accuracy eps (ACCURATE_ARL_MIN_EPS <= eps <
// 1): starting from the widest panels that usually meet eps (some kernel
// widths lambda against the interval 2h; see ACCURATE_ARL_WIDTH), the
// panels grow by a third (doubled while wider than ACCURATE_ARL_DOUBLING_WIDTH;
// the last step up to the largest rule allowed) until the change between two
// successive values plus the rounding estimate is at most eps; the finer
// value is returned. Each rule is solved
// by the refined solve of charts/extended.h: the rule, the kernel and the start
// row in long double, one factorisation in double, two refinement steps with
// long double residuals, so the solve's rounding does not decide the answer.
// When the rounding estimate alone exceeds eps on two successive rules (a
// run length too long for the eps asked), or successive rules finer than
// ACCURATE_ARL_FINE_WIDTH still differ by more than eps
// (ACCURATE_ARL_FINE_TRIES times in a row), the call ends with
// ARL_ENGINE_IMPRECISE. start_panels > 0 starts there instead (the tool's
// design search passes 0: the first rule fitted to eps costs less than one
// carried from a neighbouring design); max_nodes bounds the rule (0 for
// ACCURATE_ARL_MAX_NODES). The work area must hold
// accurate_arl_work_doubles(max_nodes) doubles. A rule that the solve refuses
// or that gives a run length below 1 counts as not agreeing, and the rules
// grow on. The Shewhart chart (lambda = 1) is in closed form, its
// estimate the rounding of the two tail probabilities: 2^-50 and x^2
// units of 2^-51 for each tail Phi(x), x = delta - k or -k - delta below 0,
// weighed by its share (IMPRECISE where that exceeds eps: a tail beyond
// about 4.6 standard deviations at eps = 1e-14). Returns the status, also stored in result->status.
int32_t accurate_arl(double delta, double lambda, double k, double z0, double eps, int32_t start_panels,
                     int32_t max_nodes, double* work, int64_t work_doubles, accurate_arl_result* result);

}  // namespace zbk
