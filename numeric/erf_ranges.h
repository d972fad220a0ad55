// The ranges of the error functions and their evaluation pieces (Cody's
// rational Chebyshev approximations), shared by num_erf and num_erfc
// (numeric/erf.h), the normal distribution function and the routines that
// repeat the error function arithmetic inline.
#pragma once

#include "numeric/fp_limits.h"

namespace zbk {

// Range boundaries and scale factors, by bit pattern.
inline constexpr double ERF_SMALL_BOUND = 0x1.ep-2;              // 0.46875            0x3FDE000000000000
inline constexpr double ERF_MIDDLE_BOUND = 0x1p+2;               // 4.0                0x4010000000000000
inline constexpr double ERF_LARGE_CUT = 0x1.f5e46537ab907p+9;    // 1003.7843389117924 0x408F5E46537AB907
inline constexpr double ERF_INV_SQRT2 = 0x1.6a09e667f3bcdp-1;    // 0.7071067811865476 0x3FE6A09E667F3BCD
inline constexpr double ERF_INV_SQRT_PI = 0x1.20dd750429b6dp-1;  // 0.5641895835477563 0x3FE20DD750429B6D
// The large range returns 0 below it without calling num_exp, whose
// underflow bound it is.
inline constexpr double ERF_EXP_GUARD = EXP_UNDERFLOW_BOUND;  // -708.3964185       0xC086232BDD76683C

// The ranges of a = |z|. The tests are made in the order: beyond the cut,
// then large, then middle, else small; all are strict greater-than tests, so
// a value equal to a boundary belongs to the lower range. They are ordered
// (signalling) comparisons: a NaN traps at the first.
enum class erf_range { SMALL, MIDDLE, LARGE, BEYOND };
inline erf_range erf_range_of(double a) {
  if (a > ERF_LARGE_CUT) return erf_range::BEYOND;
  if (a > ERF_MIDDLE_BOUND) return erf_range::LARGE;
  if (a > ERF_SMALL_BOUND) return erf_range::MIDDLE;
  return erf_range::SMALL;
}

// The evaluation pieces, shared with the routines that repeat the error
// function arithmetic inline. Each is the one definition of its range's
// rational function.

// Small range, a = |v| <= 0.46875: erf(v) = (v * numS) / denS, v signed.
double erf_small_range(double v);
// Middle range, 0.46875 < a <= 4: erfc(a) = (numM * num_exp(-(a*a))) / denM.
double erfc_middle_range(double a);
// Large range, 4 < a <= 1003.7843389117924 (0 when -(a*a) is below the
// exponential guard, with no call of num_exp).
double erfc_large_range(double a);
// erfc(a) for a range other than the small one, found by erf_range_of(a).
inline double erfc_of_range(erf_range range, double a) {
  if (range == erf_range::BEYOND) return 0.0;
  if (range == erf_range::LARGE) return erfc_large_range(a);
  return erfc_middle_range(a);
}
// erfc(a) for a > 0.46875 (also +inf): the range tests in order, beyond the
// cut 0. Not the small range: callers handle a <= 0.46875 themselves (a
// smaller a is evaluated as the middle range).
double erfc_tail(double a);

}  // namespace zbk
