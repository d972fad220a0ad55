// num_erf, num_erfc and the range pieces after W. J. Cody's rational
// Chebyshev approximations in three ranges of |z|:
//   small  |z| <= 0.46875       erf(z)  = z * A(z^2) / B(z^2)
//   middle 0.46875 < |z| <= 4   erfc(z) = e^(-z^2) * C(z) / D(z)
//   large  4 < |z| <= 1003.78   erfc(z) = (e^(-z^2) / z) * (1/sqrt(pi) - P(1/z^2) / Q(1/z^2))
//   beyond the cut              erfc(z) = 0
// Range tests (erf_range_of) are strict greater-than tests in the order cut,
// 4, 0.46875, so a boundary value belongs to the lower range. e^(-z^2) is
// always one call num_exp(-(a*a)), never split. Every step is one rounded
// double operation in the grouping written.
#include "numeric/erf.h"
#include "numeric/erf_ranges.h"

#include "numeric/erf_data.h"
#include "numeric/exp.h"

namespace zbk {

using namespace erf_data;

double erf_small_range(double v) {
  const double a = __builtin_fabs(v);
  const double s = a > SMALL_TINY ? a * a : 0.0;
  const double num = (((A[4] * s + A[0]) * s + A[1]) * s + A[2]) * s + A[3];
  const double den = (((s + B[0]) * s + B[1]) * s + B[2]) * s + B[3];
  return (v * num) / den;
}

double erfc_middle_range(double a) {
  const double e = num_exp(-(a * a));
  const double num =
      (((((((C[8] * a + C[0]) * a + C[1]) * a + C[2]) * a + C[3]) * a + C[4]) * a + C[5]) * a + C[6]) * a + C[7];
  const double den =
      (((((((a + D[0]) * a + D[1]) * a + D[2]) * a + D[3]) * a + D[4]) * a + D[5]) * a + D[6]) * a + D[7];
  return (num * e) / den;
}

double erfc_large_range(double a) {
  const double d = 1.0 / (a * a);
  if (-(a * a) < ERF_EXP_GUARD) return 0.0;
  const double e = num_exp(-(a * a));
  const double num = (((((P[5] * d + P[0]) * d + P[1]) * d + P[2]) * d + P[3]) * d + P[4]) * d;
  const double den = ((((d + Q[0]) * d + Q[1]) * d + Q[2]) * d + Q[3]) * d + Q[4];
  return (e / a) * (ERF_INV_SQRT_PI - num / den);
}

double erfc_tail(double a) { return erfc_of_range(erf_range_of(a), a); }

double num_erf(double x) {
  const double a = __builtin_fabs(x);
  const erf_range range = erf_range_of(a);
  if (range == erf_range::SMALL) return erf_small_range(x);
  // One subtraction, not (0.5 - t) + 0.5.
  const double t = erfc_of_range(range, a);
  return x < 0.0 ? -(1.0 - t) : 1.0 - t;
}

double num_erfc(double x) {
  const double a = __builtin_fabs(x);
  const erf_range range = erf_range_of(a);
  if (range == erf_range::SMALL) return 1.0 - erf_small_range(x);
  const double t = erfc_of_range(range, a);
  return x < 0.0 ? 2.0 - t : t;
}

}  // namespace zbk
