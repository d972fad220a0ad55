// The accurate run length of zobekrun: the run-length integral equation of
// the two-sided EWMA chart with fixed asymptotic limits, solved by the
// Nystrom method on Gauss-Legendre rules of any order (one rule over the
// interval, or equal panels each with its own rule), with a head start and an
// accuracy control that chooses the number of nodes. Declarations only.
//
// The chart: Z_t = (1 - lambda) Z_(t-1) + lambda X_t with X_t ~ N(delta, 1),
// Z_0 = z0 * sqrt(lambda/(2 - lambda)), a signal at the first t with
// |Z_t| > h = k * sqrt(lambda/(2 - lambda)); lambda = 1 is the Shewhart chart
// in closed form. With n = 24 on the plain rule and z0 = 0 it is the equation
// of EWMAARL (zobekrun/ewma.h), on rules computed to the last bit.
//
// Every argument for which a floating-point fault could arise is refused
// with a status, so the engine runs fault-free under the default
// floating-point environment and under the module control state alike. No
// allocation: the caller supplies the work area, whose size the
// *_work_doubles queries give. Re-entrant.
#pragma once

#include <cstdint>

namespace zbk {

// Status codes.
inline constexpr int32_t ARL_ENGINE_OK = 0;
inline constexpr int32_t ARL_ENGINE_BAD_ARGUMENT = 1;  // delta, lambda, k, z0 or eps not finite or outside its domain
inline constexpr int32_t ARL_ENGINE_BAD_NODES = 2;     // node count, panels, order or order of the solve out of range
inline constexpr int32_t ARL_ENGINE_SMALL_WORK = 3;    // the work area is smaller than the size query asks
inline constexpr int32_t ARL_ENGINE_SINGULAR = 4;  // the solve met a negligible pivot or growth beyond the safe range
inline constexpr int32_t ARL_ENGINE_UNUSABLE = 5;  // a run length below 1 (rule too coarse), or a Shewhart
                                                   // tail probability below the double range
inline constexpr int32_t ARL_ENGINE_NOT_CONVERGED = 6;  // accurate_arl: the largest rule reached without agreement
inline constexpr int32_t ARL_ENGINE_BELOW_FLOOR = 7;    // eps finer than ACCURATE_ARL_MIN_EPS, refused at once
inline constexpr int32_t ARL_ENGINE_IMPRECISE = 8;      // the rounding of the solve alone exceeds eps

// Domains: delta in [0, ARL_ENGINE_MAX_SHIFT]; lambda in
// [ARL_ENGINE_MIN_LAMBDA, 1]; k in (0, ARL_ENGINE_MAX_K]; |z0| <= k.
inline constexpr double ARL_ENGINE_MIN_LAMBDA = 0x1p-20;  // 9.5367431640625e-07
inline constexpr double ARL_ENGINE_MAX_K = 0x1p+10;       // 1024
inline constexpr double ARL_ENGINE_MAX_SHIFT = 0x1p+10;   // 1024
inline constexpr int32_t ARL_ENGINE_MAX_NODES = 4096;     // nodes in all of one rule

// Doubles of work for a rule of `nodes` nodes in all whose panels carry
// `order` nodes each (order = nodes for the plain rule); -1 out of range.
int64_t ewma_engine_work_doubles(int32_t nodes, int32_t order);

// The run length on the plain n-point rule over [-h, h]; *arl written only
// for ARL_ENGINE_OK.
int32_t ewma_arl_nodes(double delta, double lambda, double k, double z0, int32_t n, double* work, int64_t work_doubles,
                       double* arl);

// The run length on `panels` equal panels of the `order`-point rule.
int32_t ewma_arl_panels(double delta, double lambda, double k, double z0, int32_t panels, int32_t order, double* work,
                        int64_t work_doubles, double* arl);

// What accurate_arl found. On ARL_ENGINE_OK: the value, the nodes in all of
// the rule that gave it and the error estimate |L_n - L_(n/2)| / L_n plus
// the rounding left (at most eps); ARL_ENGINE_IMPRECISE: the rounding alone
// beyond eps, in error. On ARL_ENGINE_NOT_CONVERGED: arl is a NaN, nodes the largest rule
// tried, error the last relative change (or a NaN). Otherwise arl and error
// are NaNs and nodes is 0.
struct accurate_arl_result {
  double arl;
  double error;
  int32_t nodes;   // panels * order
  int32_t panels;  // panels of the last rule (1 for the Shewhart chart, nodes 0)
  int32_t status;  // as returned
};

// The order of each panel of accurate_arl's rules, the width of its first
// panels in kernel widths lambda, and its default largest rule.
inline constexpr int32_t ACCURATE_ARL_ORDER = 12;
inline constexpr double ACCURATE_ARL_WIDTH = 4.0;
inline constexpr int32_t ACCURATE_ARL_MAX_NODES = 1536;
// The finest relative accuracy accurate_arl accepts, what the arithmetic
// delivers for ordinary run lengths; the estimate's rounding terms (see
// accurate_arl_result): step change + BASE + PER_RUN * arl.
inline constexpr double ACCURATE_ARL_MIN_EPS = 0x1.6849b86a12b9bp-47;  // 1e-14
inline constexpr double ACCURATE_ARL_ROUNDING_BASE = 0x1p-51;          // 4.44e-16
inline constexpr double ACCURATE_ARL_ROUNDING_PER_RUN = 0x1p-61;       // 4.34e-19

// Doubles of work accurate_arl needs for rules of up to max_nodes nodes (-1
// out of range).
int64_t accurate_arl_work_doubles(int32_t max_nodes);

// The run length to a relative accuracy eps (ACCURATE_ARL_MIN_EPS <= eps <
// 1): the panels are doubled from about the kernel's width (or from
// start_panels > 0) until the change between two successive values plus the
// rounding estimate is at most eps (each rule solved in double and refined
// with extended-precision residuals); max_nodes bounds the rule (0
// for ACCURATE_ARL_MAX_NODES). Returns the status, also in result->status.
int32_t accurate_arl(double delta, double lambda, double k, double z0, double eps, int32_t start_panels,
                     int32_t max_nodes, double* work, int64_t work_doubles, accurate_arl_result* result);

// The engine's dense solve (partial pivoting, rows exchanged in memory) of the
// n x n row-major a with the right-hand side in b[0..n) and scratch in
// b[n..3n); guarded against growth, ARL_ENGINE_SINGULAR before any operation
// could fault. n < 1 gives ARL_ENGINE_BAD_NODES, an entry of a or of the
// right-hand side that is not finite ARL_ENGINE_BAD_ARGUMENT.
int32_t arl_engine_solve(double* a, double* b, int32_t n);

}  // namespace zbk
