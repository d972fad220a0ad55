// A finite mixture of normal distributions, F(x) = sum w_i * Phi((x - mu_i) / sigma_i),
// in one caller-owned record that also carries the request and the results.
// All results are logarithms, so tails far beyond the range of a double stay
// representable.
#pragma once

#include <cstdint>

namespace zbk {

// Bit of `flags`: the record has been checked, normalised (and, in a quantile
// mode, sorted). The caller clears it for a new mixture.
inline constexpr int32_t MIXTURE_PREPARED = 1;

// `mode`: the routines test mode & 6.
inline constexpr int32_t MIXTURE_EVALUATE = 0;
inline constexpr int32_t MIXTURE_QUANTILE_LOWER = 2;
inline constexpr int32_t MIXTURE_QUANTILE_UPPER = 4;

// Stages of the quantile solver, kept in `state`.
inline constexpr int32_t MIXTURE_STAGE_BELOW = 1;    // target below the first mean
inline constexpr int32_t MIXTURE_STAGE_BRACKET = 2;  // target between two means
inline constexpr int32_t MIXTURE_STAGE_ABOVE = 3;    // target above the last mean

// -2^53, standing for log 0 in the accumulations.
inline constexpr double MIXTURE_LOG_ZERO = -0x1p53;  // -9007199254740992.0  0xC340000000000000
// Floor for the standard deviations: one ulp above the double nearest 2^-26.5.
inline constexpr double MIXTURE_SD_FLOOR = 0x1.6a09e667f3bcep-27;  // 1.053671212772351e-08  0x3E46A09E667F3BCE

// The record. The caller allocates it and the three arrays; no routine
// allocates or frees, and no routine reads or writes members beyond these.
struct normal_mixture {
  int32_t flags;    // bit 0 = MIXTURE_PREPARED
  int32_t mode;     // MIXTURE_EVALUATE, MIXTURE_QUANTILE_LOWER or MIXTURE_QUANTILE_UPPER
  int32_t state;    // stage of the quantile solver (1 to 3)
  double x;         // point to evaluate at; on return from the solver the quantile (or last trial)
  double target;    // log-probability the solver is matching
  double p;         // lower-tail probability for MIXTURE_QUANTILE_LOWER
  double q;         // upper-tail probability for MIXTURE_QUANTILE_UPPER
  int32_t count;    // number of components n
  double* weights;  // n mixing weights, scaled to sum 1 by the preparation
  double* means;    // n component means, sorted ascending in quantile modes
  double* sds;      // n standard deviations, moved with the means
  double log_cdf;   // result: log F(x)
  double log_sf;    // result: log(1 - F(x))
  double log_pdf;   // result: log f(x)
};

// Prepares the record once (unless MIXTURE_PREPARED is set) and then
// evaluates it (MIXTURE_EVALUATE) or solves for a quantile (mode & 6 nonzero).
// Error codes of the preparation, tested in this order (n = count, i the
// index of the first offending component):
//   n + i     weight i is negative
//   10 * n    no weight is positive, or n < 0 (n = 0 is no error: it goes on
//             to the evaluation or the solver, with `flags` unchanged)
//   2n + i    standard deviation i is negative (weights before it already scaled)
//   10 * n    the scaled weights do not sum to a positive number
// Otherwise the result of normal_mixture_eval or normal_mixture_quantile. An
// error leaves `flags` unchanged. A NaN weight or standard deviation traps
// (invalid operation) at its test.
int normal_mixture_compute(normal_mixture* r);

// log F(x), log(1 - F(x)) and log f(x) at r->x, over the components with a
// positive weight in stored order, standard deviations floored at
// MIXTURE_SD_FLOOR. Returns 0, or 1 when a Mills ratio fails (the three
// results are then the ordinary missing value).
int normal_mixture_eval(normal_mixture* r);

// log(e^a + e^b) without overflow.
double log_add(double a, double b);

}  // namespace zbk
