// The engine's rules: the chart as its kernel, the composite rule placed on
// its interval, the kernel matrix and start row, the work of one rule and the
// doubling's panels (see charts/run_length.h).
#include "charts/run_length.h"

#include <cmath>
#include <limits>

#include "charts/extended.h"
#include "charts/rl_internal.h"
#include "charts/rl_kernel.h"
#include "ewma/ewma_arl.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace rl_internal {

int32_t states_of(bool one_sided, int32_t panels, int32_t order) { return panels * order + (one_sided ? 1 : 0); }

// One row of K for the state y: the nodes x, weights v (n of them), then the
// barrier's atom for the one-sided chart.
// The centre a y + c of the next value from the state y (a y alone where
// c = 0, as the EWMA chart has it).
double centre_of(const rl_kernel& f, double y) { return f.c == 0.0 ? f.a * y : f.a * y + f.c; }

void kernel_row(double y, double delta, const rl_kernel& f, int32_t n, const double* x, const double* v, double* row) {
  const double c = centre_of(f, y);
  const double b = f.b;
  for (int32_t j = 0; j < n; ++j) {
    const double z = ((x[j] - c) / b) - delta;
    row[j] = (normal_density(z) / b) * v[j];
  }
  if (f.one_sided) row[n] = normal_cdf(((f.lo - c) / b) - delta);
}

rule place_rule(const rl_kernel& f, int32_t panels, int32_t order, double* x, double* v, double* base) {
  rule r;
  r.n = panels * order;
  r.m = states_of(f.one_sided, panels, order);
  const double h = f.hi;
  r.h = h;
  r.lo = f.lo;
  double* const bx = base;
  double* const bw = base + order;
  num_gauss_legendre(order, bx, bw);
  const double half = (h - r.lo) / (2.0 * static_cast<double>(panels));
  for (int32_t p = 0; p < panels; ++p) {
    const double centre = h - (2.0 * static_cast<double>(p) + 1.0) * half;
    for (int32_t q = 0; q < order; ++q) {
      x[p * order + q] = centre + half * bx[q];
      v[p * order + q] = half * bw[q];
    }
  }
  if (f.one_sided) x[r.n] = r.lo;
  return r;
}

void fill_kernel(const rl_kernel& f, double delta, const rule& r, const double* x, const double* v, double* kmat) {
  for (int32_t i = 0; i < r.m; ++i) {
    kernel_row(x[i], delta, f, r.n, x, v, kmat + static_cast<int64_t>(r.m) * i);
  }
}

// I - K in place.
void one_minus(double* a, int32_t m) {
  for (int64_t i = 0; i < m; ++i) {
    double* const row = a + i * m;
    for (int64_t j = 0; j < m; ++j) row[j] = -row[j];
    row[i] = row[i] + 1.0;
  }
}

int64_t rule_work_doubles(int32_t m, int32_t order) {
  const int64_t n = m;
  return 2 * n * n + 10 * n + 2 * static_cast<int64_t>(order);
}

rule_work split(double* work, int32_t m) {
  const int64_t n = m;
  rule_work w;
  w.kmat = work;
  w.kzero = w.kmat + n * n;
  w.x = w.kzero + n * n;
  w.v = w.x + n;
  w.start = w.v + n;
  w.u = w.start + n;
  w.t1 = w.u + n;
  w.t2 = w.t1 + 3 * n;
  w.perm = w.t2 + n;
  w.base = w.t2 + 2 * n;
  return w;
}

// Sets up one rule: positions, and the start row, which for the steady state
// is u^T K (so that P(RL > n) = start . K^(n-1) 1 in every case); K at the
// shift is left in w.kmat.
int32_t prepare_rule(const rl_kernel& f, int32_t panels, int32_t order, const rule_work& w, rule* out, bool kernel) {
  const rule r = place_rule(f, panels, order, w.x, w.v, w.base);
  *out = r;
  if (f.steady) {
    const bool symmetric = !f.one_sided && f.lo == -f.hi && f.c == 0.0;
    const int32_t st = stationary_on_rule(symmetric, r.m, w, [&](int64_t i, double* row) {
      kernel_row(w.x[i], 0.0, f, r.n, w.x, w.v, row);
    });
    if (st != ARL_ENGINE_OK) return st;
  }
  if (!kernel) return ARL_ENGINE_OK;  // the caller forms its own (refined_arl_on_rule)
  fill_kernel(f, f.delta, r, w.x, w.v, w.kmat);
  if (f.steady) {
    const int64_t m = r.m;
    for (int64_t j = 0; j < m; ++j) w.start[j] = 0.0;
    for (int64_t i = 0; i < m; ++i) {
      const double* const row = w.kmat + i * m;
      const double ui = w.u[i];
      for (int64_t j = 0; j < m; ++j) w.start[j] = w.start[j] + ui * row[j];
    }
  } else {
    kernel_row(f.start, f.delta, f, r.n, w.x, w.v, w.start);
  }
  return ARL_ENGINE_OK;
}

int64_t refined_extra_doubles(int32_t m) {
  const int64_t n = m;
  return n * n + 7 * n;
}

refined_extra split_extra(double* work, int32_t m) {
  const int64_t n = m;
  refined_extra e;
  e.klo = work + rule_work_doubles(m, ACCURATE_ARL_ORDER);
  e.yhi = e.klo + n * n;
  e.ylo = e.yhi + n;
  e.vhi = e.ylo + n;
  e.vlo = e.vhi + n;
  e.shi = e.vlo + n;
  e.slo = e.shi + n;
  e.r = e.slo + n;
  return e;
}

// The first rule's panels and the largest.
int32_t first_panels(const rl_kernel& f, const rl_accuracy& acc, int32_t most) {
  int32_t panels = acc.start_panels;
  if (panels == 0) {
    const double span = f.hi - f.lo;
    const double wanted = std::ceil(span / (ACCURATE_ARL_WIDTH * f.b));
    panels = wanted < static_cast<double>(most) ? static_cast<int32_t>(wanted) : most;
    if (panels < 1) panels = 1;
  }
  return panels > most ? most : panels;
}

int32_t next_panels(int32_t panels, int32_t most) { return panels > most / 2 ? most : 2 * panels; }

namespace {

// The widest panels, in kernel widths b, whose rule meets each accuracy: for
// eps from ARL_WIDTH_EPS[i] on, panels ARL_WIDTHS[i] wide. Measured against
// the committed references (two-sided, one-sided, head start and steady
// state EWMA charts, CUSUM charts): from 1e-8 on nine in ten designs need
// panels narrower than these, so the first rule is rarely finer than the
// accuracy needs, and a rule too coarse costs little (its solve is a
// fraction of the next one's). Coarser accuracies start at
// ACCURATE_ARL_DOUBLING_WIDTH: from wider panels the next rule would be
// twice as fine, finer than most designs need, and still compared with a
// rule that does not meet eps. The table is read by comparisons, not a
// logarithm, so the choice is the same on every target.
constexpr double ARL_WIDTH_EPS[] = {1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14};
constexpr double ARL_WIDTHS[] = {ACCURATE_ARL_DOUBLING_WIDTH, 6.25, 5.5, 5.0, 4.5, 4.0, 3.6, 3.3};
constexpr int32_t ARL_WIDTH_COUNT = sizeof ARL_WIDTHS / sizeof ARL_WIDTHS[0];

}  // namespace

double arl_first_width(double eps) {
  for (int32_t i = 0; i < ARL_WIDTH_COUNT; ++i) {
    if (eps >= ARL_WIDTH_EPS[i]) return ARL_WIDTHS[i];
  }
  return ARL_WIDTHS[ARL_WIDTH_COUNT - 1];
}

int32_t arl_first_panels(const rl_kernel& f, const rl_accuracy& acc, int32_t most) {
  if (acc.start_panels != 0) return acc.start_panels > most ? most : acc.start_panels;
  const double wanted = std::ceil((f.hi - f.lo) / (arl_first_width(acc.eps) * f.b));
  int32_t panels = wanted < static_cast<double>(most) ? static_cast<int32_t>(wanted) : most;
  if (panels < 1) panels = 1;
  return panels;
}

int32_t arl_next_panels(const rl_kernel& f, int32_t panels, int32_t most) {
  // Panels wider than ACCURATE_ARL_DOUBLING_WIDTH kernel widths are doubled:
  // there the error of the rules is not yet regular in the panels (a rule can
  // be worse than the coarser one before it), and a smaller step could
  // compare two rules that happen to agree. Below, a third more panels
  // (rounded up, at least one) shrinks the error by far more than the change
  // between the two rules measures: checked over every committed reference
  // grid at every accuracy from 1e-4 to 1e-13.
  const double width = (f.hi - f.lo) / (static_cast<double>(panels) * f.b);
  const int64_t next = width > ACCURATE_ARL_DOUBLING_WIDTH ? 2 * static_cast<int64_t>(panels)
                                                            : static_cast<int64_t>(panels) + (panels + 2) / 3;
  return next > most ? most : static_cast<int32_t>(next);
}

// The checks shared by the entries: accuracy record and node bound. Returns
// the largest panel count, or a negative status.
int32_t check_accuracy(const rl_accuracy& acc, const rl_kernel& f, int32_t least_nodes) {
  if (!finite(acc.eps) || acc.eps < 1e-15 || acc.eps >= 1.0) return -ARL_ENGINE_BAD_ARGUMENT;
  const int32_t max_nodes = acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes;
  if (max_nodes < least_nodes || max_nodes > ARL_ENGINE_MAX_NODES || acc.start_panels < 0) {
    return -ARL_ENGINE_BAD_NODES;
  }
  return (max_nodes - (f.one_sided ? 1 : 0)) / ACCURATE_ARL_ORDER;
}

int32_t resolved_max_nodes(int32_t max_nodes) { return max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : max_nodes; }

int32_t prepare_step(const rl_kernel& f, int32_t panels, double* work, rule_step* step, bool kernel) {
  step->m = states_of(f.one_sided, panels, ACCURATE_ARL_ORDER);
  step->w = split(work, step->m);
  return prepare_rule(f, panels, ACCURATE_ARL_ORDER, step->w, &step->r, kernel);
}

}  // namespace rl_internal

using namespace rl_internal;

// The EWMA chart as the engine's kernel: y = (1 - lambda) z + lambda x on
// [-h, h] (two-sided, with delta >= 0 and the head start mirrored with it)
// or (zr s, h] reflected at zr s (upper; the lower chart mirrored).
bool ewma_rl_kernel(double delta, double lambda, double k, const ewma_chart_options& chart, rl_kernel* f) {
  *f = rl_kernel{};
  if (!finite(delta) || !finite(lambda) || !finite(k) || !finite(chart.barrier) || !finite(chart.head_start))
    return false;
  if (delta < -ARL_ENGINE_MAX_SHIFT || delta > ARL_ENGINE_MAX_SHIFT) return false;
  if (lambda < ARL_ENGINE_MIN_LAMBDA || lambda > 1.0) return false;
  if (k <= 0.0 || k > ARL_ENGINE_MAX_K) return false;
  if (chart.steady_state && chart.head_start != 0.0) return false;
  f->steady = chart.steady_state;
  double zr = chart.barrier;
  double z0 = chart.head_start;
  if (chart.sided == EWMA_TWO_SIDED) {
    if (zr != 0.0 || std::fabs(z0) > k) return false;
    f->one_sided = false;
    zr = 0.0;
    z0 = delta < 0.0 ? -z0 : z0;
    delta = std::fabs(delta);
  } else {
    if (chart.sided == EWMA_LOWER) {
      delta = -delta;
      zr = -zr;
      z0 = -z0;
    } else if (chart.sided != EWMA_UPPER) {
      return false;
    }
    if (zr > 0.0 || zr < -ARL_ENGINE_MAX_K || z0 < zr || z0 > k) return false;
    f->one_sided = true;
  }
  f->delta = delta;
  f->a = 1.0 - lambda;
  f->b = lambda;
  f->c = 0.0;
  const double s = std::sqrt(lambda / (2.0 - lambda));
  f->hi = k * s;
  f->lo = f->one_sided ? zr * s : -f->hi;
  f->start = z0 * s;
  f->unit = s;
  f->lambda = lambda;
  f->k_units = k;
  f->zr_units = zr;
  f->z0_units = z0;
  f->valid = true;
  return true;
}

int32_t ewma_chart_states(const ewma_chart_options& chart, int32_t panels, int32_t order) {
  const bool one_sided = chart.sided != EWMA_TWO_SIDED;
  if (panels < 1 || order < 1 || panels > ARL_ENGINE_MAX_NODES / order) return -1;
  return states_of(one_sided, panels, order);
}

int32_t ewma_chart_kernel(double delta, double lambda, double k, const ewma_chart_options& chart, int32_t panels,
                          int32_t order, double* k_matrix, double* start_row, double* x, double* base) {
  rl_kernel f;
  if (!ewma_rl_kernel(delta, lambda, k, chart, &f)) return ARL_ENGINE_BAD_ARGUMENT;
  if (ewma_chart_states(chart, panels, order) < 0 || order > GL_MAX_ORDER) return ARL_ENGINE_BAD_NODES;
  double* const v = base + 2 * order;
  const rule r = place_rule(f, panels, order, x, v, base);
  fill_kernel(f, f.delta, r, x, v, k_matrix);
  kernel_row(f.start, f.delta, f, r.n, x, v, start_row);
  for (int32_t i = 0; i < r.m; ++i) x[i] = x[i] / f.unit;
  return ARL_ENGINE_OK;
}

int64_t chart_arl_work_doubles(int32_t max_nodes) {
  max_nodes = resolved_max_nodes(max_nodes);
  if (max_nodes < ACCURATE_ARL_ORDER + 1 || max_nodes > ARL_ENGINE_MAX_NODES) return -1;
  return rule_work_doubles(max_nodes, ACCURATE_ARL_ORDER) + refined_extra_doubles(max_nodes);
}

}  // namespace zbk
