// inverse_gaussian_cdf: with r = sqrt(x), t = sqrt(s) and
// d = (r + 1/r) t / sqrt 2, the second term is e^(2s) erfc(d) / 2. Above
// d = 4 it is the large range of erfc with e^(-d*d) replaced by the combined
// e^(2s - d*d) (never positive in exact arithmetic: it equals
// -s (x - 1)^2 / (2x)); at or below 4 (where 2s <= d*d <= 16) e^(2s) is formed
// directly. The first term is Phi((r - 1/r) t).
//
// Far out (x near 0 or near the largest double, or s beyond about 9e307) d
// reaches 2^512, where d*d leaves the range of a double, and (r - 1/r) t can
// leave it too. Neither is allowed to overflow: from d = 2^512 on the second
// term is 0 (it is below 2.1e-155 there, and never shows next to the first
// term: where the first term is not 1 or a value near 0.5, both are 0 or the
// second is smaller by a factor of 1e150), and a first argument beyond the
// largest double is that signed infinity, whose Phi is 0 or 1. Both tests
// scale one factor by 2^-600 before the product, which is exact here and
// keeps the product's rounding, so a result inside the range is untouched.
#include "numeric/normal/inverse_gaussian.h"

#include <cmath>
#include <limits>

#include "numeric/erf.h"
#include "numeric/erf_data.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Scales a factor of at least 2^-422 exactly; the products tested with it
// stay below 1e136.
constexpr double SCALE_DOWN = 0x1p-600;
constexpr double D_SQUARE_BEYOND_SCALED = 0x1p-88;  // 2^512 * 2^-600
constexpr double BEYOND_LARGEST_SCALED = 0x1p+424;  // 2^1024 * 2^-600

}  // namespace

double inverse_gaussian_cdf(double x, double s) {
  using namespace erf_data;
  if (x == 0.0) return 0.0;
  const double r = std::sqrt(x);
  const double ir = 1.0 / r;
  const double t = std::sqrt(s);
  const double rc = (r + ir) * ERF_INV_SQRT2;  // r + 1/r >= 2, so rc >= 1.41
  // d = rc * t, tested before it is formed: finite factors whose rounded
  // product reaches 2^512 make the second term 0. An infinite factor takes
  // the ordinary way (x = +inf gives 0 there, s = +inf the invalid inf - inf).
  const double d_scaled = (rc * SCALE_DOWN) * t;
  double second;
  if (d_scaled >= D_SQUARE_BEYOND_SCALED && d_scaled < INF) {
    second = 0.0;
  } else if (const double d = rc * t; d > ERF_MIDDLE_BOUND) {
    const double g = -((d * d - s) - s);
    if (g < ERF_EXP_GUARD) {
      second = 0.0;
    } else {
      const double u = 1.0 / (d * d);
      const double num = ((((P[5] * u + P[0]) * u + P[1]) * u + P[2]) * u + P[3]) * u + P[4];
      const double den = u * ((((u + Q[0]) * u + Q[1]) * u + Q[2]) * u + Q[3]) + Q[4];
      second = ((num_exp(g) / d) * (ERF_INV_SQRT_PI - (num * u) / den)) * 0.5;
    }
  } else {
    const double e = d > ERF_SMALL_BOUND ? erfc_middle_range(d) : 1.0 - erf_small_range(d);
    second = scale_pow2(num_exp(s + s) * e, -1);
  }
  const double rmi = r - ir;
  const double w_scaled = (__builtin_fabs(rmi) * SCALE_DOWN) * t;
  const double w = w_scaled >= BEYOND_LARGEST_SCALED && w_scaled < INF ? (rmi > 0.0 ? INF : -INF) : rmi * t;
  const double first = normal_cdf(w);
  return first + second;
}

}  // namespace zbk
