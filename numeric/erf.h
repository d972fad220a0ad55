// Normal distribution function and error functions (Cody's rational Chebyshev
// approximations, three ranges).
#pragma once

namespace zbk {

// Phi(x), the standard normal distribution function, in [0, 1].
double normal_cdf(double x);
// erf(x), in [-1, 1].
double num_erf(double x);
// erfc(x) = 1 - erf(x), in [0, 2]; not flushed (subnormal results stay).
double num_erfc(double x);

// The evaluation pieces, shared with the routines that repeat the error
// function arithmetic inline. Each is one definition of its range's rational
// function.

// Small range, a = |v| <= 0.46875: erf(v) = (v * numS) / denS.
double erf_small_range(double v);
// Middle range, 0.46875 < a <= 4: erfc(a) = (numM * num_exp(-(a*a))) / denM.
double erfc_middle_range(double a);
// Large range, 4 < a <= 1003.7843389117924 (0 when -(a*a) is below the
// exponential guard, with no call of num_exp).
double erfc_large_range(double a);
// erfc(a) for a >= 0 (also +inf): the range tests in order, beyond the cut 0.
// Not the small range: callers handle a <= 0.46875 themselves.
double erfc_tail(double a);

// Range boundaries and scale factors, by bit pattern.
inline constexpr double ERF_SMALL_BOUND = 0x1.ep-2;                // 0.46875
inline constexpr double ERF_MIDDLE_BOUND = 4.0;                    // 4.0
inline constexpr double ERF_LARGE_CUT = 0x1.f5e46537ab907p+9;      // 1003.7843389117924
inline constexpr double ERF_INV_SQRT2 = 0x1.6a09e667f3bcdp-1;      // 0.7071067811865476
inline constexpr double ERF_INV_SQRT_PI = 0x1.20dd750429b6dp-1;    // 0.5641895835477563
inline constexpr double ERF_EXP_GUARD = -0x1.6232bdd76683cp+9;     // -708.3964185

}  // namespace zbk
