// The n-node run-length engine and its accuracy control (see
// charts/arl_engine.h). The density is the module's normal_density (cut to 0
// below the exponential's range), so the entries of K for a rule of n nodes
// are formed exactly as EWMAARL forms them for its 24.
#include "charts/arl_engine.h"

#include <cmath>
#include <limits>
#include <utility>

#include "charts/arl_engine_solvers.h"
#include "charts/engine_factor.h"
#include "charts/extended.h"
#include "charts/rl_internal.h"
#include "charts/rl_kernel.h"
#include "charts/run_length.h"
#include "ewma/ewma_arl.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/cpu_features.h"
#include "platform/x87.h"

namespace zbk {

namespace {

using rl_internal::finite;
using rl_internal::GROWTH_LIMIT;  // no entry or bound of the solve goes beyond
using rl_internal::NAN_VALUE;
constexpr double SHEWHART_FLOOR = 0x1p-1000;  // 9.33e-302: least tail probability whose reciprocal is formed
// The Shewhart chart's error estimate: two tail probabilities of a few units
// in the last place each, their sum and its reciprocal rounded (2^-50), and
// the rounding of each argument x = delta - k, -k - delta (and of x / sqrt(2)
// inside normal_cdf), which moves Phi(x) for x < 0 by about x^2 units of
// 2^-53 relative (measured: 2.5e-15 at x = -3.25 and -4, 1.6e-15 at -3), by
// less than a unit for x >= 0: each tail's share of the sum weighs x^2 (1
// for x >= 0) units of 2^-51.
constexpr double SHEWHART_ROUNDING = 0x1p-50;             // 8.9e-16
constexpr double SHEWHART_ROUNDING_PER_SQUARE = 0x1p-51;  // 4.4e-16

// The argument checks shared by every entry: finite values in their domains,
// tested finite first so that the ordered comparisons never see a NaN.
bool arguments_valid(double delta, double lambda, double k, double z0) {
  if (!finite(delta) || !finite(lambda) || !finite(k) || !finite(z0)) return false;
  if (delta < 0.0 || delta > ARL_ENGINE_MAX_SHIFT) return false;
  if (lambda < ARL_ENGINE_MIN_LAMBDA || lambda > 1.0) return false;
  if (k <= 0.0 || k > ARL_ENGINE_MAX_K) return false;
  if (std::fabs(z0) > k) return false;
  return true;
}

// The Shewhart chart: 1 / P(|X| > k) for X ~ N(delta, 1), and, when error
// is not null, its relative error estimate.
int32_t shewhart_arl(double delta, double k, double* arl, double* error = nullptr) {
  const double x1 = delta - k;
  const double x2 = -k - delta;
  const double p1 = normal_cdf(x1);
  const double p2 = normal_cdf(x2);
  const double p = p1 + p2;
  if (p < SHEWHART_FLOOR) return ARL_ENGINE_UNUSABLE;
  *arl = 1.0 / p;
  if (error != nullptr) {
    const double w1 = x1 < 0.0 ? x1 * x1 : 1.0;
    const double w2 = x2 < 0.0 ? x2 * x2 : 1.0;
    *error = SHEWHART_ROUNDING + SHEWHART_ROUNDING_PER_SQUARE * ((p1 * w1 + p2 * w2) / p);
  }
  return ARL_ENGINE_OK;
}

// Work layout for `nodes` nodes with panels of `order`: the matrix, the
// right-hand side (then the solution), nodes, weights, the base rule.
struct engine_work {
  double* a;
  double* b;
  double* y;
  double* v;
  double* base_x;
  double* base_w;
};

engine_work split_work(double* work, int32_t nodes, int32_t order) {
  const int64_t n = nodes;
  engine_work w;
  w.a = work;
  w.b = w.a + n * n;
  w.y = w.b + 3 * n;  // b, then the solve's row extents and bounds
  w.v = w.y + n;
  w.base_x = w.v + n;
  w.base_w = w.base_x + order;
  return w;
}

// Solves the Nystrom system of the rule in w.y, w.v (n nodes) and sums the
// run length from the start value.
int32_t solve_on_rule(double delta, double lambda, double z0_abs, int32_t n, const engine_work& w, double* arl) {
  const double d = 1.0 - lambda;
  for (int32_t i = 0; i < n; ++i) {
    const double c = d * w.y[i];
    double* const row = w.a + static_cast<int64_t>(n) * i;
    for (int32_t j = 0; j < n; ++j) {
      const double z = ((w.y[j] - c) / lambda) - delta;
      row[j] = -((normal_density(z) / lambda) * w.v[j]);
    }
    row[i] = row[i] + 1.0;
    w.b[i] = 1.0;
  }
  const int32_t solved = arl_engine_solve(w.a, w.b, n);
  if (solved != ARL_ENGINE_OK) return solved;
  const double c = d * z0_abs;
  double sum = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double z = ((w.y[j] - c) / lambda) - delta;
    sum = sum + normal_density(z) * (w.v[j] * w.b[j]);
  }
  const double value = 1.0 + sum / lambda;
  if (value < 1.0) return ARL_ENGINE_UNUSABLE;
  *arl = value;
  return ARL_ENGINE_OK;
}

// The composite rule on [-h, h]: panel p covers [h - 2h(p+1)/m, h - 2hp/m]
// and carries the base rule scaled to it; nodes descend overall.
void place_panels(double h, int32_t panels, int32_t order, const engine_work& w) {
  const double half = h / static_cast<double>(panels);  // half-width of a panel
  for (int32_t p = 0; p < panels; ++p) {
    const double centre = h - (2.0 * static_cast<double>(p) + 1.0) * half;
    for (int32_t q = 0; q < order; ++q) {
      w.y[p * order + q] = centre + half * w.base_x[q];
      w.v[p * order + q] = half * w.base_w[q];
    }
  }
}

int32_t arl_on_panels(double delta, double lambda, double k, double z0, int32_t panels, int32_t order, double* work,
                      int64_t work_doubles, double* arl) {
  if (!arguments_valid(delta, lambda, k, z0)) return ARL_ENGINE_BAD_ARGUMENT;
  if (panels < 1 || order < 1 || panels > ARL_ENGINE_MAX_NODES / order) return ARL_ENGINE_BAD_NODES;
  if (lambda == 1.0) return shewhart_arl(delta, k, arl);
  const int32_t n = panels * order;
  if (work_doubles < ewma_engine_work_doubles(n, order)) return ARL_ENGINE_SMALL_WORK;
  const engine_work w = split_work(work, n, order);
  num_gauss_legendre(order, w.base_x, w.base_w);
  const double s = std::sqrt(lambda / (2.0 - lambda));
  place_panels(k * s, panels, order, w);
  return solve_on_rule(delta, lambda, z0 * s, n, w, arl);
}

}  // namespace

int64_t ewma_engine_work_doubles(int32_t nodes, int32_t order) {
  if (nodes < 1 || nodes > ARL_ENGINE_MAX_NODES || order < 1 || order > nodes) return -1;
  const int64_t n = nodes;
  return n * n + 5 * n + 2 * static_cast<int64_t>(order);
}

int32_t ewma_arl_nodes(double delta, double lambda, double k, double z0, int32_t n, double* work, int64_t work_doubles,
                       double* arl) {
  return arl_on_panels(delta, lambda, k, z0, 1, n, work, work_doubles, arl);
}

int32_t ewma_arl_panels(double delta, double lambda, double k, double z0, int32_t panels, int32_t order, double* work,
                        int64_t work_doubles, double* arl) {
  return arl_on_panels(delta, lambda, k, z0, panels, order, work, work_doubles, arl);
}

int32_t arl_engine_factor(double* a, int32_t n, double* carry, double* scratch, double* big_out) {
  if ((cpu_features() & CPU_FEATURE_AVX) != 0) return arl_engine_factor_avx(a, n, carry, scratch, big_out);
  return engine_factor::factor<0>(a, n, carry, scratch, big_out);
}

int32_t arl_engine_factor_generic(double* a, int32_t n, double* carry, double* scratch, double* big_out) {
  return engine_factor::factor<0>(a, n, carry, scratch, big_out);
}

namespace {

// The sum of row[c] x[c] for from <= c < to in four running sums, one for
// each c mod 4, added pairwise at the end: four chains of additions rather
// than one, the same rounded operations in the same order on every target.
double dot4(const double* row, const double* x, int64_t from, int64_t to) {
  double p0 = 0.0;
  double p1 = 0.0;
  double p2 = 0.0;
  double p3 = 0.0;
  int64_t c = from;
  for (; c + 4 <= to; c += 4) {
    p0 = p0 + row[c] * x[c];
    p1 = p1 + row[c + 1] * x[c + 1];
    p2 = p2 + row[c + 2] * x[c + 2];
    p3 = p3 + row[c + 3] * x[c + 3];
  }
  for (; c < to; ++c) p0 = p0 + row[c] * x[c];
  return (p0 + p1) + (p2 + p3);
}

// The solve on factors as arl_engine_factor leaves them: multipliers within
// 1, a nonzero diagonal, every entry within big, last columns in range.
int32_t solve_on_factors(const double* a, int32_t n, const double* last, double big, double* b) {
  const int64_t m = n;
  // L y = b (unit diagonal, multipliers |f| <= 1): each update x - f*y of
  // entries within 2^900 stays finite, and every result is checked against
  // the limit before it is used again. A zero multiplier is an update that
  // elimination skipped.
  // Each component is checked once it is complete: its sums are of at most
  // n terms within 2^900 (|f| <= 1 times a component already within the
  // limit), below 2^911, so no operation can overflow before the check; a
  // zero multiplier adds a zero product, so none is skipped and the loop
  // keeps its pace.
  double top = 0.0;
  for (int64_t i = 0; i < m; ++i) {
    const double* const row = a + i * m;
    if (!(std::fabs(b[i]) <= GROWTH_LIMIT)) return ARL_ENGINE_SINGULAR;
    const double s = b[i] - dot4(row, b, 0, i);
    if (!(std::fabs(s) <= GROWTH_LIMIT)) return ARL_ENGINE_SINGULAR;
    b[i] = s;
    if (std::fabs(s) > top) top = std::fabs(s);
  }
  // U x = y. With |x_j| <= limit for the components found, every partial sum
  // is below big + n * big * limit <= 2^901; a component is formed only when
  // its quotient stays within the limit.
  double scale = big > top ? big : top;
  if (scale < 1.0) scale = 1.0;
  const double limit = GROWTH_LIMIT / (static_cast<double>(n) * scale);
  for (int64_t i = m - 1; i >= 0; --i) {
    const double* const row = a + i * m;
    const int64_t row_last = static_cast<int64_t>(last[i]);
    const double s = b[i] - dot4(row, b, i + 1, row_last + 1);
    const double u = row[i];
    if (std::fabs(s) > std::fabs(u) * limit) return ARL_ENGINE_SINGULAR;
    b[i] = s / u;
  }
  return ARL_ENGINE_OK;
}

bool all_finite(const double* x, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (!finite(x[i])) return false;
  }
  return true;
}

}  // namespace

int32_t arl_engine_solve_factors(const double* a, int32_t n, const double* last, double big, double* b) {
  // Factors from anywhere are checked for what the solve's growth bounds
  // assume: finite entries, multipliers within 1, a nonzero diagonal, last
  // columns that are column numbers; big is raised to the largest entry of U
  // so that it bounds every entry the solve multiplies (for the factors of
  // arl_engine_factor it already does, and the solve is the same).
  if (n < 1) return ARL_ENGINE_BAD_NODES;
  if (!finite(big) || !all_finite(b, n)) return ARL_ENGINE_BAD_ARGUMENT;
  const int64_t m = n;
  double bound = big;
  for (int64_t i = 0; i < m; ++i) {
    const double* const row = a + i * m;
    if (!finite(last[i]) || last[i] < -1.0 || last[i] > static_cast<double>(m - 1)) return ARL_ENGINE_BAD_ARGUMENT;
    for (int64_t c = 0; c < m; ++c) {
      if (!finite(row[c])) return ARL_ENGINE_BAD_ARGUMENT;
      const double v = std::fabs(row[c]);
      if (c < i && v > 1.0) return ARL_ENGINE_BAD_ARGUMENT;
      if (c >= i && v > bound) bound = v;
    }
    if (row[i] == 0.0) return ARL_ENGINE_SINGULAR;
  }
  return solve_on_factors(a, n, last, bound, b);
}

int32_t arl_engine_solve_factored(const double* a, int32_t n, const double* last, double big, double* b) {
  return solve_on_factors(a, n, last, big, b);
}

int32_t arl_engine_solve(double* a, double* b, int32_t n) {
  // The right-hand side is exchanged with the rows as they are; its
  // elimination follows on the factors. The checks and their order are those
  // of the two calls.
  double* const scratch = b + n;  // last columns, then row bounds
  double big = 0.0;
  const int32_t factored = arl_engine_factor(a, n, b, scratch, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  if (!all_finite(b, n)) return ARL_ENGINE_BAD_ARGUMENT;
  return solve_on_factors(a, n, scratch, big, b);
}

namespace {}  // namespace

double accurate_arl_rounding(double arl, double step_change) {
  return step_change + ACCURATE_ARL_ROUNDING_BASE + ACCURATE_ARL_ROUNDING_PER_RUN * arl;
}

int64_t accurate_arl_work_doubles(int32_t max_nodes) {
  if (max_nodes < ACCURATE_ARL_ORDER || max_nodes > ARL_ENGINE_MAX_NODES) return -1;
  const int64_t n = max_nodes;
  return 3 * n * n + 13 * n;  // the engine's compact refined solve
}

int32_t accurate_arl(double delta, double lambda, double k, double z0, double eps, int32_t start_panels,
                     int32_t max_nodes, double* work, int64_t work_doubles, accurate_arl_result* result) {
  result->arl = NAN_VALUE;
  result->error = NAN_VALUE;
  result->nodes = 0;
  result->panels = 0;
  auto finish = [result](int32_t status) {
    result->status = status;
    return status;
  };
  if (!arguments_valid(delta, lambda, k, z0) || !finite(eps) || eps <= 0.0 || eps >= 1.0) {
    return finish(ARL_ENGINE_BAD_ARGUMENT);
  }
  if (eps < ACCURATE_ARL_MIN_EPS) return finish(ARL_ENGINE_BELOW_FLOOR);
  if (max_nodes == 0) max_nodes = ACCURATE_ARL_MAX_NODES;
  if (max_nodes < ACCURATE_ARL_ORDER || max_nodes > ARL_ENGINE_MAX_NODES || start_panels < 0) {
    return finish(ARL_ENGINE_BAD_NODES);
  }
  if (lambda == 1.0) {
    double arl = 0.0;
    double rounding = 0.0;
    const int32_t status = shewhart_arl(delta, k, &arl, &rounding);
    if (status != ARL_ENGINE_OK) return finish(status);
    result->error = rounding;
    if (rounding > eps) return finish(ARL_ENGINE_IMPRECISE);
    result->arl = arl;
    result->panels = 1;
    return finish(status);
  }
  if (work_doubles < accurate_arl_work_doubles(max_nodes)) return finish(ARL_ENGINE_SMALL_WORK);
  // The two-sided zero-state case of the run-length engine (charts/run_length.h).
  rl_accuracy acc;
  acc.eps = eps;
  acc.start_panels = start_panels;
  acc.max_nodes = max_nodes;
  chart_arl_result r{};
  const int32_t status = ewma_accurate_two_sided(delta, lambda, k, z0, acc, work, work_doubles, &r);
  result->arl = r.arl;
  result->error = r.error;
  result->nodes = r.nodes;
  result->panels = r.panels;
  return finish(status);
}

}  // namespace zbk
