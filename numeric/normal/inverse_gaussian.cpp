// inverse_gaussian_cdf: with r = sqrt(x), t = sqrt(s) and
// d = (r + 1/r) t / sqrt 2, the second term is e^(2s) erfc(d) / 2. Above
// d = 4 it is the large range of erfc with e^(-d*d) replaced by the combined
// e^(2s - d*d) (never positive in exact arithmetic: it equals
// -s (x - 1)^2 / (2x)); at or below 4 (where 2s <= d*d <= 16) e^(2s) is formed
// directly. The first term is Phi((r - 1/r) t).
#include "numeric/normal/inverse_gaussian.h"

#include <cmath>

#include "numeric/erf.h"
#include "numeric/erf_data.h"
#include "numeric/exp.h"

namespace zbk {

double inverse_gaussian_cdf(double x, double s) {
  using namespace erf_data;
  if (x == 0.0) return 0.0;
  const double r = std::sqrt(x);
  const double ir = 1.0 / r;
  const double t = std::sqrt(s);
  const double d = ((r + ir) * ERF_INV_SQRT2) * t;
  double second;
  if (d > ERF_MIDDLE_BOUND) {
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
  const double first = normal_cdf((r - ir) * t);
  return first + second;
}

}  // namespace zbk
