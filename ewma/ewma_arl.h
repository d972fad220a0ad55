// The run length behind EWMAARL(delta, lambda, k): the average run length of
// a two-sided EWMA chart
// for normal individual observations with standard deviation 1 whose mean has
// shifted by delta, with weight lambda and limits +-k*sqrt(lambda/(2-lambda)).
//
// The ARL solves the run-length integral equation
//   L(y) = 1 + (1/lambda) * int_{-h}^{h} L(x) phi((x - (1-lambda) y)/lambda - delta) dx
// by the Nystrom method on the 24-point Gauss-Legendre rule; L(0) comes from
// the solution. lambda = 1 is the Shewhart chart: 1 / P(|X - delta| > k).
//
// The computation works on plain values; the catalogue function that reads
// them from a call frame is the module's (module/ewma_arl_function.h).
#pragma once

#include <cstdint>

#include "numeric/bits.h"
#include "numeric/fp_limits.h"
#include "numeric/normal_cdf.h"

namespace zbk {

// Snapping tolerance and least Shewhart denominator: 2^-53 + 2^-104.
inline constexpr double ARL_TOL = from_bits(0x3CA0000000000002);  // 1.110223024625157e-16
// Density cut-off: an exponent argument below it gives a density of 0.
inline constexpr double EXP_FLOOR = EXP_UNDERFLOW_BOUND;  // 0xC086232BDD76683C, -708.3964185
// Divisor of the normal density (one ulp above the double nearest sqrt(2 pi)).
inline constexpr double SQRT_2PI = NORMAL_SQRT_2PI;  // 2.5066282746310007 0x40040D931FF62706

// arl_scratch: the call's working data, 744 doubles in five blocks.
inline constexpr int ARL_NODES = 24;
inline constexpr int ARL_SCRATCH_MATRIX = 0;     // A, 24 x 24, row-major
inline constexpr int ARL_SCRATCH_WORK = 576;     // the solver's work area (96 doubles)
inline constexpr int ARL_SCRATCH_RHS = 672;      // b, then the solution L_0 .. L_23
inline constexpr int ARL_SCRATCH_NODES = 696;    // scaled nodes y_j
inline constexpr int ARL_SCRATCH_WEIGHTS = 720;  // scaled weights v_j
inline constexpr int ARL_SCRATCH_DOUBLES = 744;

// The outcome of ewma_arl_value. Every status but EWMA_ARL_OK leaves no run
// length; the three invalid ones name the first argument out of its domain.
enum ewma_arl_status : int {
  EWMA_ARL_OK = 0,
  EWMA_ARL_MISSING_ARG = 1,     // an argument has all exponent bits set
  EWMA_ARL_INVALID_DELTA = 2,   // delta < 0 (after snapping)
  EWMA_ARL_INVALID_LAMBDA = 3,  // lambda <= 0 or lambda > 1 (after snapping)
  EWMA_ARL_INVALID_K = 4,       // k <= 0 (after snapping)
  EWMA_ARL_NO_SIGNAL = 5,       // Shewhart chart: the signal probability is not above ARL_TOL
  EWMA_ARL_SINGULAR = 6,        // the Nystrom system could not be solved
  EWMA_ARL_BELOW_ONE = 7,       // the 24-node rule gave a run length below 1
  EWMA_ARL_IMPOSSIBLE = 8,      // below 1 + p/2 where the first point stays inside with p >= 1/64
};

// The average run length for delta, lambda and k. Writes *arl only for
// EWMA_ARL_OK. Arguments are tested for missing first, in the order delta,
// lambda, k, on their bit patterns (a NaN raises nothing); then snapped and
// checked for their domains in the same order. Floating-point faults for
// extreme arguments are not caught. No heap allocation; the arl_scratch (about
// 6 KB) is on its stack.
ewma_arl_status ewma_arl_value(double delta, double lambda, double k, double* arl);

// Fills the scaled nodes and weights, the Nystrom matrix A and the right-hand
// side b (all -1) of the 24 x 24 system (K - I) L = -1 in `scratch` (an
// arl_scratch of ARL_SCRATCH_DOUBLES). For arguments that passed the checks and
// are not the Shewhart case: delta >= 0, 0 < lambda < 1, k > 0.
void ewma_build_system(double delta, double lambda, double k, double* scratch);

// The run length from the start value 0 for a solved system in `scratch`
// (solution in the right-hand-side block): 1 + S/lambda, with S the even-j
// partial sum plus the odd-j partial sum of phi(y_j/lambda - delta)*(v_j*L_j).
// Not yet checked against 1.
double ewma_run_length(const double* scratch, double delta, double lambda);

}  // namespace zbk
