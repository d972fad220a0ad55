// Further normal-distribution routines of the zobekrun library: the Mills
// ratio and the logarithms of the tails, the quantile, finite normal
// mixtures with their quantile, differences of normal probabilities, and the
// inverse Gaussian distribution function. The fault convention of
// zobekrun/numeric.h applies. Declarations only.
//
// Notation: phi is the standard normal density, Phi its distribution
// function, Q(x) = 1 - Phi(x) the upper tail and R(x) = Q(x) / phi(x) the
// Mills ratio.
#pragma once

#include <cstdint>

namespace zbk {

// ---------------------------------------------------------------------------
// Tails.

// ln sqrt(2 pi): log phi(x) = -x*x/2 - NORMAL_LN_SQRT_2PI.
inline constexpr double NORMAL_LN_SQRT_2PI = 0x1.d67f1c864beb5p-1;  // 0.91893853320467278

// R(x) into *result; 0 when the continued fraction (x >= 5) converged, else 1.
int mills_ratio(double x, double* result);
// log(1 + x), accurate for small x.
double num_log1p(double x);
// log Phi(x), log(1 - Phi(x)) and log phi(x), finite far beyond the range of
// a double; 0, or 1 when the Mills ratio fails (the two tails then untouched).
int normal_log_tails(double x, double* log_lower, double* log_upper, double* log_density);

// ---------------------------------------------------------------------------
// Quantile.

// z with Phi(z) = p, for 0 <= p <= 1 (p = 0 and p = 1 give the fixed values
// below; p outside [0, 1] is not screened and faults).
double normal_quantile(double p);
inline constexpr double NORMAL_QUANTILE_AT_ZERO = -0x1.2d1f5a274fa04p+5;      // -37.640308673017017
inline constexpr double NORMAL_QUANTILE_AT_ONE = 0x1.fc3f007789669p+2;        // 7.941345326170997
inline constexpr double NORMAL_QUANTILE_TAIL_FAILED = -0x1.2c24609f1990ep+5;  // -37.517762415855131

// ---------------------------------------------------------------------------
// Normal mixtures: F(x) = sum w_i * Phi((x - mu_i) / sigma_i), in one
// caller-owned record that also carries the request and the results (all
// logarithms).

inline constexpr int32_t MIXTURE_PREPARED = 1;  // bit of `flags`: checked and normalised; clear it for a new mixture
inline constexpr int32_t MIXTURE_EVALUATE = 0;
inline constexpr int32_t MIXTURE_QUANTILE_LOWER = 2;  // solve F(x) = p
inline constexpr int32_t MIXTURE_QUANTILE_UPPER = 4;  // solve 1 - F(x) = q
inline constexpr int32_t MIXTURE_STAGE_BELOW = 1;     // solver stages, in `state`
inline constexpr int32_t MIXTURE_STAGE_BRACKET = 2;
inline constexpr int32_t MIXTURE_STAGE_ABOVE = 3;
inline constexpr double MIXTURE_LOG_ZERO = -0x1p53;                // -9007199254740992.0, log 0
inline constexpr double MIXTURE_SD_FLOOR = 0x1.6a09e667f3bcep-27;  // 1.053671212772351e-08

struct normal_mixture {
  int32_t flags;    // bit 0 = MIXTURE_PREPARED
  int32_t mode;     // MIXTURE_EVALUATE, MIXTURE_QUANTILE_LOWER or MIXTURE_QUANTILE_UPPER
  int32_t state;    // stage of the quantile solver (1 to 3)
  double x;         // point to evaluate at; after the solver the quantile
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

// Prepares the record once and evaluates it or solves for a quantile.
// Preparation errors (n = count, i the first offending component): n + i a
// negative weight, 10n no positive weight (or n < 0) or weights that do not
// sum to a positive number, 2n + i a negative standard deviation; otherwise
// the result of normal_mixture_eval or normal_mixture_quantile.
int normal_mixture_compute(normal_mixture* r);
// log F, log(1 - F) and log f at r->x; 0, or 1 when a Mills ratio fails.
int normal_mixture_eval(normal_mixture* r);
// Solves for the quantile on a prepared record: 0 converged, 1 failed, 1000
// no stage in `state`.
int normal_mixture_quantile(normal_mixture* r);
// log(e^a + e^b) without overflow.
double log_add(double a, double b);

// ---------------------------------------------------------------------------
// Differences and the inverse Gaussian distribution.

// Phi(a) - Phi(b); c = a - b as the caller knows it (used for |a - b| < 1e-4).
double normal_cdf_difference(double a, double b, double c);
// F(x; s) of the inverse Gaussian distribution with mean 1 and shape s.
double inverse_gaussian_cdf(double x, double s);

}  // namespace zbk
