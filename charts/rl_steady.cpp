// The conditional stationary distribution of the in-control chain by
// inverse iteration, for the steady state (see charts/run_length.h).
#include "charts/run_length.h"

#include <cmath>
#include <limits>

#include "charts/arl_engine_solvers.h"
#include "charts/extended.h"
#include "charts/rl_internal.h"
#include "ewma/ewma_arl.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace rl_internal {

// Solves A^T y = x with the factors of arl_engine_factor (P A = L U, so A^T =
// U^T L^T P): U^T z = x, L^T w = z, y[perm[i]] = w[i]. x is overwritten with
// w; y receives the solution. Every quotient is formed only while it stays
// below GROWTH_LIMIT / (m big) (SINGULAR otherwise), so no operation
// overflows for |x| <= 1.
int32_t lu_solve_transposed(const double* a, int32_t m, const double* perm, double big, double* x, double* y) {
  const int64_t n = m;
  const double limit = GROWTH_LIMIT / (static_cast<double>(m) * big);
  for (int64_t i = 0; i < n; ++i) {  // U^T z = x: column i of U
    double s = x[i];
    for (int64_t r = 0; r < i; ++r) s = s - a[r * n + i] * x[r];
    const double u = a[i * n + i];
    if (std::fabs(s) > std::fabs(u) * limit) return ARL_ENGINE_SINGULAR;
    x[i] = s / u;
  }
  for (int64_t i = n - 1; i >= 0; --i) {  // L^T w = z: unit diagonal
    double s = x[i];
    for (int64_t r = i + 1; r < n; ++r) s = s - a[r * n + i] * x[r];
    if (!(std::fabs(s) <= GROWTH_LIMIT)) return ARL_ENGINE_SINGULAR;
    x[i] = s;
  }
  for (int64_t i = 0; i < n; ++i) y[static_cast<int64_t>(perm[i])] = x[i];
  return ARL_ENGINE_OK;
}

// The conditional stationary distribution of the in-control chart on the
// rule: the left eigenvector u of K0 for its largest eigenvalue, by inverse
// iteration with the factors of I - K0 (in a), normalised to sum 1. Each step
// brackets 1/(1 - rho) by the extreme ratios y_i/x_i of the positive iterate.
// A bracket of STATIONARY_TOL certifies the eigenvalue; the eigenvector's
// own error, which enters u . L / sum(u) directly, is of the order of the
// bracket still (3e-14 to 1e-13 of the steady-state ARL where the second
// eigenvalue is near the first, k = 0 on the CUSUM chart), so the iteration
// goes on while the bracket keeps shrinking, down to STATIONARY_FINE, and
// stops where rounding holds it (within the STATIONARY_STEPS).
// perm[i] is the original row now at i (a whole number held in a double,
// exact below 2^53); t1 (3 m) is the factorisation's scratch first.
int32_t stationary(double* a, int32_t m, double* perm, double* u, double* t1, double* t2) {
  double big = 1.0;
  one_minus(a, m);
  for (int32_t i = 0; i < m; ++i) perm[i] = static_cast<double>(i);
  const int32_t factored = arl_engine_factor(a, m, perm, t1, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  if (big < 1.0) big = 1.0;
  for (int32_t i = 0; i < m; ++i) u[i] = 1.0;
  bool certified = false;
  double width = std::numeric_limits<double>::infinity();  // the last relative bracket
  for (int32_t step = 0; step < STATIONARY_STEPS; ++step) {
    for (int32_t i = 0; i < m; ++i) t1[i] = u[i];
    const int32_t solved = lu_solve_transposed(a, m, perm, big, t1, t2);
    if (solved != ARL_ENGINE_OK) return solved;
    double lo = std::numeric_limits<double>::infinity();
    double hi = 0.0;
    double top = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      if (t2[i] < 0.0) return ARL_ENGINE_UNUSABLE;  // the inverse of I - K0 is nonnegative
      if (t2[i] > top) top = t2[i];
      if (u[i] >= RATIO_FLOOR) {  // u's largest entry is 1
        const double r = t2[i] / u[i];
        if (r < lo) lo = r;
        if (r > hi) hi = r;
      }
    }
    if (!(top > 0.0)) return ARL_ENGINE_UNUSABLE;
    for (int32_t i = 0; i < m; ++i) u[i] = t2[i] / top;
    const double now = lo > 0.0 ? (hi - lo) / lo : std::numeric_limits<double>::infinity();
    const bool done = certified && (!(now < width) || now <= STATIONARY_FINE);
    if (now <= STATIONARY_TOL) certified = true;
    width = now;
    if (done) break;
  }
  if (!certified) return ARL_ENGINE_NOT_CONVERGED;
  double sum = 0.0;
  for (int32_t i = 0; i < m; ++i) sum = sum + u[i];
  for (int32_t i = 0; i < m; ++i) u[i] = u[i] / sum;
  return ARL_ENGINE_OK;
}

}  // namespace rl_internal

using namespace rl_internal;

}  // namespace zbk
