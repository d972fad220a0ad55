// Normal tail routines: the Mills ratio, log(1 + x) for small x, and the
// logarithms of both tails and of the density together.
//
// Notation for the normal-distribution routines: phi is the standard normal
// density, Phi its distribution function, Q(x) = 1 - Phi(x) = Phi(-x) the
// upper tail and R(x) = Q(x) / phi(x) the Mills ratio.
#pragma once

namespace zbk {

// ln sqrt(2 pi), correctly rounded: log phi(x) = -x*x/2 - NORMAL_LN_SQRT_2PI.
inline constexpr double NORMAL_LN_SQRT_2PI = 0x1.d67f1c864beb5p-1;  // 0.91893853320467278  0x3FED67F1C864BEB5

// R(x) into *result. Below 5 directly as Phi(-x) / phi(x) (for x < -10 the
// factor Phi(-x) is taken as 1); from 5 on by Laplace's continued fraction,
// evaluated forward with at most 101 convergents. Returns 0 when the fraction
// met its tolerance by the 100th convergent (always for x < 5), 1 otherwise;
// the last convergent is stored either way.
int mills_ratio(double x, double* result);

// log(1 + x): the platform log of 1 + x for |x| > 1/32, a rational function
// of u = 2x / (2 + x) otherwise (so -0 gives -0).
double num_log1p(double x);

// log Phi(x), log(1 - Phi(x)) and log phi(x). The smaller tail is formed
// directly (Mills ratio from |x| = 5 on, erfc below) and stays finite far
// beyond the range of a double; the larger one is log(1 - e^t) of it.
// log_density is stored first, before anything that can fail. Returns 0, or 1
// when the Mills ratio fails (log_lower and log_upper then untouched).
int normal_log_tails(double x, double* log_lower, double* log_upper, double* log_density);

}  // namespace zbk
