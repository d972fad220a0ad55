// normal_cdf_difference: for |a - b| < 1e-4 the Taylor series of the integral
// of phi from b to b + c,
//   phi(b) * [c - (b/2) c^2 + ((b^2 - 1)/6) c^3 + ((3b - b^3)/24) c^4
//             + ((b^4 - 6b^2 + 3)/120) c^5],
// in nested form with d = b*b; its truncation error is of order c^6. Longer
// intervals subtract two values of Phi, both upper tails when both limits are
// positive, so no significance is lost near 1.
#include "numeric/normal/cdf_difference.h"

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

constexpr double SERIES_BELOW = from_bits(0x3F1A36E2EB1C432D);  // 0.0001
constexpr double INV_SQRT_2PI = from_bits(0x3FD9884533D43651);  // 0.3989422804014327
constexpr double C5 = from_bits(0x3F81111111111111);            // 1/120
constexpr double C5_MINUS = from_bits(0xBFA999999999999A);      // -0.05
constexpr double C5_CONST = from_bits(0x3F9999999999999A);      // 0.025
constexpr double C4 = from_bits(0x3FA5555555555555);            // 1/24
constexpr double C4_CONST = 0.125;
constexpr double C3 = from_bits(0x3FC5555555555555);        // 1/6
constexpr double C3_MINUS = from_bits(0xBFC5555555555555);  // -1/6

}  // namespace

double normal_cdf_difference(double a, double b, double c) {
  if (__builtin_fabs(a - b) < SERIES_BELOW) {
    const double d = b * b;
    const double e = num_exp(-0.5 * d);
    const double k = (INV_SQRT_2PI * c) * e;
    const double t4 = ((C5 * d + C5_MINUS) * d + C5_CONST) * c;
    const double t3 = ((C4_CONST - C4 * d) * b + t4) * c;
    const double t2 = ((C3 * d + C3_MINUS) + t3) * c;
    const double t1 = -0.5 * b + t2;
    return k * (c * t1 + 1.0);
  }
  if (a > 0.0 && b > 0.0) return normal_cdf(-b) - normal_cdf(-a);
  return normal_cdf(a) - normal_cdf(b);
}

}  // namespace zbk
