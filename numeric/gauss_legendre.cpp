// Gauss-Legendre nodes and weights by Newton's method on the Legendre
// recurrence (see numeric/gauss_legendre.h for the method and its accuracy).
#include "numeric/gauss_legendre.h"

#include <cmath>

namespace zbk {

namespace {

constexpr double PI = 0x1.921fb54442d18p+1;  // 3.141592653589793

struct legendre_value {
  double p;   // P_n(x)
  double dp;  // P_n'(x)
};

// P_n(x) and P_n'(x) by their recurrences.
legendre_value legendre(int32_t n, double x) {
  double p_prev = 1.0;  // P_0
  double p = x;         // P_1
  double dp = 1.0;      // P_1'
  for (int32_t j = 1; j < n; ++j) {
    // P_(j+1) = x P_j + (j/(j+1)) (x P_j - P_(j-1)): the correction term is
    // small against x P_j, which keeps the rounding error of the sum low.
    const double xp = x * p;
    const double next = xp + (xp - p_prev) * (static_cast<double>(j) / static_cast<double>(j + 1));
    // P_(j+1)' = x P_j' + (j+1) P_j.
    dp = x * dp + static_cast<double>(j + 1) * p;
    p_prev = p;
    p = next;
  }
  return {p, dp};
}

}  // namespace

int32_t num_gauss_legendre(int32_t n, double* nodes, double* weights) {
  if (n < 1 || n > GL_MAX_ORDER) return GL_BAD_ORDER;
  if (n == 1) {
    nodes[0] = 0.0;
    weights[0] = 2.0;
    return GL_OK;
  }
  const double dn = static_cast<double>(n);
  const double shrink = 1.0 - 1.0 / (8.0 * dn * dn) + 1.0 / (8.0 * dn * dn * dn);
  const int32_t positive = n / 2;
  for (int32_t i = 0; i < positive; ++i) {
    double x = shrink * std::cos(PI * static_cast<double>(4 * i + 3) / (4.0 * dn + 2.0));
    legendre_value v = legendre(n, x);
    // Newton converges quadratically from this start: a handful of steps
    // reach the rounding level; the step count is bounded all the same.
    for (int iter = 0; iter < 100; ++iter) {
      const double step = v.p / v.dp;
      x = x - step;
      v = legendre(n, x);
      if (std::fabs(step) < 0x1p-30) break;  // 9.3e-10: the next step is below rounding
    }
    // One more step, then the residual step at the final point.
    x = x - v.p / v.dp;
    v = legendre(n, x);
    const double residual = v.p / v.dp;  // the exact root is about x - residual
    const double gap = (1.0 - x) * (1.0 + x) - 2.0 * x * residual;
    const double w = 2.0 / (gap * v.dp * v.dp);
    nodes[i] = x;
    nodes[n - 1 - i] = -x;
    weights[i] = w;
    weights[n - 1 - i] = w;
  }
  if (n % 2 == 1) {
    const legendre_value v = legendre(n, 0.0);
    nodes[positive] = 0.0;
    weights[positive] = 2.0 / (v.dp * v.dp);
  }
  return GL_OK;
}

}  // namespace zbk
