// normal_cdf on the range pieces of the error functions. With y = x / sqrt(2)
// (one multiplication by the rounded 1/sqrt(2)):
//   x > 0:   Phi(x) = (erf(y) + 1) / 2 in the small range of y, otherwise
//            ((1 - erfc(y)) + 1) / 2;
//   x <= 0:  with w = -y, Phi(x) = (1 - erf(w)) / 2 in the small range of w,
//            otherwise erfc(w) / 2 (0 beyond the cut).
// The range of y or w is found once, by erf_range_of; every step is one
// rounded double operation in the grouping written, the halving exact or a
// flush to +0 (scale_pow2).
#include "numeric/normal_cdf.h"

#include "numeric/erf_ranges.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"

namespace zbk {

double normal_density(double z) {
  const double e = (-0.5 * z) * z;
  if (e < EXP_UNDERFLOW_BOUND) return 0.0;
  return num_exp(e) / NORMAL_SQRT_2PI;
}

double normal_cdf(double x) {
  const double y = ERF_INV_SQRT2 * x;
  if (x > 0.0) {
    // Phi(x) = (1 + erf(y)) / 2, or (2 - erfc(y)) / 2 formed as (1 - t) + 1.
    const double a = y;
    const erf_range range = erf_range_of(a);
    if (range == erf_range::SMALL) return scale_pow2(erf_small_range(y) + 1.0, -1);
    return scale_pow2((1.0 - erfc_of_range(range, a)) + 1.0, -1);
  }
  // Only reached by a NaN where invalid operations do not trap (under the
  // module control state x > 0 has trapped): a NaN result, not the finite
  // number that halving a NaN's bit pattern would make.
  if (x != x) return y;
  // x <= 0 (also -0): Phi(x) = (1 - erf(w)) / 2 or erfc(w) / 2 with w = -y.
  const double w = -y;
  const erf_range range = erf_range_of(w);
  if (range == erf_range::SMALL) return scale_pow2(1.0 - erf_small_range(w), -1);
  return scale_pow2(erfc_of_range(range, w), -1);
}

}  // namespace zbk
