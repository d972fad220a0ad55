// inverse_gaussian_cdf: with r = sqrt(x), t = sqrt(s) and
// d = (r + 1/r) t / sqrt 2, the second term is e^(2s) erfc(d) / 2. Above
// d = 4 it is the large range of erfc with e^(-d*d) replaced by the combined
// e^(2s - d*d) (never positive in exact arithmetic: it equals
// -s (x - 1)^2 / (2x)); at or below 4 (where 2s <= d*d <= 16) e^(2s) is formed
// directly. The first term is Phi((r - 1/r) t).
//
// The combined exponent. Formed as g = -((d*d - s) - s), it cancels: the
// rounding of d and of d*d leaves an absolute error of up to about
// 6 * 2^-52 * s in g (measured), which is the relative error of the second
// term, so near x = 1 a large shape loses every digit (s = 1e18 gave 4e212,
// and s near 1e206 overflowed in num_exp). In exact arithmetic
// 2s - d*d = -w*w/2 with w = (r - 1/r) t, the first term's own argument, and
// that form has no cancellation beyond the one w itself carries. The rule:
//   - if 0.25 * (d*d) >= s, that is d*d - 2s >= 2s, the subtraction loses at
//     most one bit: g = -((d*d - s) - s), as it always was. The guard then
//     leaves a nonzero term only for s <= 354 (g <= -2s there), where the
//     error of g stays below 6e-13, like that of the other form;
//   - otherwise g = (-0.5 * w) * w, taken as below the guard without forming
//     the product when |w| > 64 (g would be below -2048).
// Measured against mpmath (tools/inverse_gaussian_rule.py) in units of the
// first term's own error, phi(w) 2^-51 sqrt(s) + (4 + 2 w^2) ulp: with d*d
// between 2s and 3s the form from d*d is off by any amount, between 3s and
// 4s by up to 1.12 units (the form from w: 0.78), and from 4s on both stay
// within 0.94. The first term keeps its error of about phi(w) 2^-52 sqrt(s)
// from the rounding of r and 1/r: near x = 1 the value is ill-conditioned
// in x.
//
// The two terms are rounded separately, so their sum can pass 1 by an ulp
// (x = 8.07e176, s = 6.5e-178); it is taken as 1.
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

#include "numeric/erf_ranges.h"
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
// |w| above it puts (-0.5 * w) * w below -2048, far below the exponential guard.
constexpr double W_BEYOND_GUARD = 0x1p+6;  // 64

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
  // The first term's argument, also the second term's cancellation-free
  // exponent.
  const double rmi = r - ir;
  const double w_scaled = (__builtin_fabs(rmi) * SCALE_DOWN) * t;
  const double w = w_scaled >= BEYOND_LARGEST_SCALED && w_scaled < INF ? (rmi > 0.0 ? INF : -INF) : rmi * t;
  double second;
  if (d_scaled >= D_SQUARE_BEYOND_SCALED && d_scaled < INF) {
    second = 0.0;
  } else if (const double d = rc * t; d > ERF_MIDDLE_BOUND) {
    const double dd = d * d;
    double g;
    if (0.25 * dd >= s) {
      g = -((dd - s) - s);
    } else if (__builtin_fabs(w) > W_BEYOND_GUARD) {
      g = -INF;
    } else {
      g = (-0.5 * w) * w;
    }
    if (g < ERF_EXP_GUARD) {
      second = 0.0;
    } else {
      const double u = 1.0 / dd;
      const double num = ((((P[5] * u + P[0]) * u + P[1]) * u + P[2]) * u + P[3]) * u + P[4];
      const double den = u * ((((u + Q[0]) * u + Q[1]) * u + Q[2]) * u + Q[3]) + Q[4];
      second = ((num_exp(g) / d) * (ERF_INV_SQRT_PI - (num * u) / den)) * 0.5;
    }
  } else {
    const double e = d > ERF_SMALL_BOUND ? erfc_middle_range(d) : 1.0 - erf_small_range(d);
    second = scale_pow2(num_exp(s + s) * e, -1);
  }
  const double first = normal_cdf(w);
  const double f = first + second;
  return f > 1.0 ? 1.0 : f;
}

}  // namespace zbk
