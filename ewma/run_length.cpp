// One-sided charts, head starts, the conditional steady state and the
// run-length distribution on the engine's composite Gauss-Legendre rules (see
// ewma/run_length.h).
#include "ewma/run_length.h"

#include <cmath>
#include <limits>

#include "ewma/ewma_arl.h"
#include "ewma/extended.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double GROWTH_LIMIT = 0x1p+900;  // 8.45e270: no solution component goes beyond
constexpr double SURVIVAL_LIMIT = 2.0;     // no entry of a survival vector beyond (a probability, up to rounding)
constexpr double TINY = 0x1p-900;          // 1.18e-271: a survival vector below this is negligible
constexpr double RATIO_FLOOR = 0x1p-500;   // 3.05e-151: nodes whose survival is below this fraction of the largest
                                           // are left out of the ratio bracket
constexpr double BRACKET_FLOOR = 0x1p-50;  // 8.9e-16: a ratio bracket this narrow is rounding alone
constexpr double STALL_WIDTH = 0x1p-40;    // 9.1e-13: a bracket that stops shrinking below this is at rounding
constexpr int32_t STALL_STEPS = 64;
constexpr double STATIONARY_TOL = 0x1p-36;  // 1.46e-11: relative bracket of 1/(1 - rho) that ends the inverse iteration
constexpr int32_t STATIONARY_STEPS = 200;

bool finite(double x) { return std::isfinite(x); }

// The chart in the form the kernel is built for: two-sided with delta >= 0,
// or upper; the lower chart mirrored, the two-sided chart made even.
struct chart_form {
  bool one_sided;
  bool steady;
  double delta;
  double zr;  // units of s (one-sided)
  double z0;  // units of s
};

bool form_chart(double delta, double lambda, double k, const ewma_chart_options& c, chart_form* f) {
  if (!finite(delta) || !finite(lambda) || !finite(k) || !finite(c.barrier) || !finite(c.head_start)) return false;
  if (delta < -ARL_ENGINE_MAX_SHIFT || delta > ARL_ENGINE_MAX_SHIFT) return false;
  if (lambda < ARL_ENGINE_MIN_LAMBDA || lambda > 1.0) return false;
  if (k <= 0.0 || k > ARL_ENGINE_MAX_K) return false;
  if (c.steady_state && c.head_start != 0.0) return false;
  f->steady = c.steady_state;
  double zr = c.barrier;
  double z0 = c.head_start;
  if (c.sided == EWMA_TWO_SIDED) {
    if (zr != 0.0 || std::fabs(z0) > k) return false;
    f->one_sided = false;
    f->zr = 0.0;
    f->delta = std::fabs(delta);
    f->z0 = delta < 0.0 ? -z0 : z0;
    return true;
  }
  if (c.sided == EWMA_LOWER) {
    delta = -delta;
    zr = -zr;
    z0 = -z0;
  } else if (c.sided != EWMA_UPPER) {
    return false;
  }
  if (zr > 0.0 || zr < -ARL_ENGINE_MAX_K || z0 < zr || z0 > k) return false;
  f->one_sided = true;
  f->delta = delta;
  f->zr = zr;
  f->z0 = z0;
  return true;
}

int32_t states_of(bool one_sided, int32_t panels, int32_t order) { return panels * order + (one_sided ? 1 : 0); }

// The lower end of the states' interval, in the statistic's units.
double lower_end(const chart_form& f, double h, double s) { return f.one_sided ? f.zr * s : -h; }

// One row of K for the state y: the nodes x, weights v (n of them), then the
// barrier's atom for the one-sided chart.
void kernel_row(double y, double delta, double lambda, double lo, bool one_sided, int32_t n, const double* x,
                const double* v, double* row) {
  const double c = (1.0 - lambda) * y;
  for (int32_t j = 0; j < n; ++j) {
    const double z = ((x[j] - c) / lambda) - delta;
    row[j] = (normal_density(z) / lambda) * v[j];
  }
  if (one_sided) row[n] = normal_cdf(((lo - c) / lambda) - delta);
}

// The rule and K at the shift delta: K (m x m) in kmat, the start row at
// z0 s in start, positions in x (m; the barrier last), weights in v (n),
// base (2 order) for the Gauss-Legendre rule on [-1, 1].
struct rule {
  int32_t n;  // quadrature nodes
  int32_t m;  // states
  double lo;  // lower end of the interval
  double s;
};

rule place_rule(const chart_form& f, double lambda, double k, int32_t panels, int32_t order, double* x, double* v,
                double* base) {
  rule r;
  r.n = panels * order;
  r.m = states_of(f.one_sided, panels, order);
  r.s = std::sqrt(lambda / (2.0 - lambda));
  const double h = k * r.s;
  r.lo = lower_end(f, h, r.s);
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

void fill_kernel(const chart_form& f, double delta, double lambda, const rule& r, const double* x, const double* v,
                 double* kmat) {
  for (int32_t i = 0; i < r.m; ++i) {
    kernel_row(x[i], delta, lambda, r.lo, f.one_sided, r.n, x, v, kmat + static_cast<int64_t>(r.m) * i);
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
    if (hi - lo <= STATIONARY_TOL * lo) {
      double sum = 0.0;
      for (int32_t i = 0; i < m; ++i) sum = sum + u[i];
      for (int32_t i = 0; i < m; ++i) u[i] = u[i] / sum;
      return ARL_ENGINE_OK;
    }
  }
  return ARL_ENGINE_NOT_CONVERGED;
}

// Work for one rule of m states and order: two m x m matrices and vectors.
struct rule_work {
  double* kmat;   // m x m: K, or I - K being solved
  double* kzero;  // m x m: I - K0 for the stationary distribution
  double* x;      // m
  double* v;      // m
  double* start;  // m: the start row (zero state or steady state)
  double* u;      // m
  double* t1;     // 3 m (the engine's solve needs 3 m)
  double* t2;     // m
  double* perm;   // m row numbers
  double* base;   // 2 order
};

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
int32_t prepare_rule(const chart_form& f, double lambda, double k, int32_t panels, int32_t order, const rule_work& w,
                     rule* out, bool kernel) {
  const rule r = place_rule(f, lambda, k, panels, order, w.x, w.v, w.base);
  *out = r;
  if (f.steady) {
    fill_kernel(f, 0.0, lambda, r, w.x, w.v, w.kzero);
    const int32_t st = stationary(w.kzero, r.m, w.perm, w.u, w.t1, w.t2);
    if (st != ARL_ENGINE_OK) return st;
  }
  if (!kernel) return ARL_ENGINE_OK;  // the caller forms its own (refined_arl_on_rule)
  fill_kernel(f, f.delta, lambda, r, w.x, w.v, w.kmat);
  if (f.steady) {
    const int64_t m = r.m;
    for (int64_t j = 0; j < m; ++j) w.start[j] = 0.0;
    for (int64_t i = 0; i < m; ++i) {
      const double* const row = w.kmat + i * m;
      const double ui = w.u[i];
      for (int64_t j = 0; j < m; ++j) w.start[j] = w.start[j] + ui * row[j];
    }
  } else {
    kernel_row(f.z0 * r.s, f.delta, lambda, r.lo, f.one_sided, r.n, w.x, w.v, w.start);
  }
  return ARL_ENGINE_OK;
}

// What chart_arl's refined solve needs beyond a rule's work: the kernel's
// low halves (m x m; the high halves go to kzero, free once the stationary
// distribution is had), the states and weights and the start row as pairs,
// and one vector of the refinement. It lies after the rule's work.
struct refined_extra {
  double* klo;
  double* yhi;
  double* ylo;
  double* vhi;
  double* vlo;
  double* shi;
  double* slo;
  double* r;
};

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

// Phi(u) in long double for any u: the lower tail directly, the upper one
// as 1 - Phi(-u) (at least 1/2, so no cancellation to speak of).
long double ext_normal_cdf(long double u) {
  return u <= 0.0L ? ext_normal_cdf_negative(u) : 1.0L - ext_normal_cdf_negative(-u);
}

// The ARL on one rule by the refined solve (ewma/extended.h): the states and
// weights, K at the shift and the start row in long double (the steady
// state's u from the preparation, in double), I - K factored in double, two
// refinement steps (one when the first is within `enough`). *step_change
// receives the last step's relative size.
int32_t refined_arl_on_rule(const chart_form& f, double lambda, double k, int32_t panels, double enough, const rule& r,
                            const rule_work& w, double* work, double* arl, double* step_change) {
  const int32_t order = ACCURATE_ARL_ORDER;
  const int64_t n = r.n;
  const int64_t m = r.m;
  const refined_extra e = split_extra(work, r.m);
  long double xl[ACCURATE_ARL_ORDER];
  long double wl[ACCURATE_ARL_ORDER];
  ext_gauss_legendre_12(xl, wl);
  const long double lam = lambda;
  const long double inv_lam = 1.0L / lam;
  const long double s = std::sqrt(lam / (2.0L - lam));
  const long double h = static_cast<long double>(k) * s;
  const long double lo = f.one_sided ? static_cast<long double>(f.zr) * s : -h;
  const long double half = (h - lo) / (2.0L * static_cast<long double>(panels));
  // The states (the two-sided chart's lower half the exact mirror image of
  // its upper half) and the weights over lambda sqrt(2 pi).
  const bool mirrored = !f.one_sided;
  for (int32_t p = 0; p < panels; ++p) {
    const long double centre = h - (2.0L * static_cast<long double>(p) + 1.0L) * half;
    for (int32_t q = 0; q < order; ++q) {
      const int64_t j = p * order + q;
      const long double y = centre + half * xl[q];
      if (!mirrored) {
        ext_store(y, e.yhi + j, e.ylo + j);
      } else if (j < n / 2) {
        ext_store(y, e.yhi + j, e.ylo + j);
        ext_store(-y, e.yhi + (n - 1 - j), e.ylo + (n - 1 - j));
      }
      ext_store(((half * wl[q]) * inv_lam) * EXT_INV_SQRT_2PI, e.vhi + j, e.vlo + j);
    }
  }
  if (f.one_sided) ext_store(lo, e.yhi + n, e.ylo + n);
  const long double d = 1.0L - lam;
  const long double shift = f.delta;
  // One row of K at the state y into the pairs hi, lo.
  auto kernel_row_ext = [&](long double y, double* hi, double* lo_part) {
    const ext_product c = ext_two_product(d, y);
    ext_kernel_row(c, inv_lam, shift, r.n, e.yhi, e.ylo, e.vhi, e.vlo, hi, lo_part);
    if (f.one_sided) ext_store(ext_normal_cdf(((lo - c.hi) - c.lo) * inv_lam - shift), hi + n, lo_part + n);
  };
  // The two-sided chart in control is symmetric under y -> -y on the
  // mirrored states: the lower half of the rows is the upper half reversed.
  const int64_t formed = mirrored && f.delta == 0.0 ? m / 2 : m;
  for (int64_t i = 0; i < m; ++i) {
    double* const hi = w.kzero + i * m;
    double* const lo_row = e.klo + i * m;
    if (i < formed) {
      kernel_row_ext(ext_load(e.yhi[i], e.ylo[i]), hi, lo_row);
    } else {
      const double* const hi_mirror = w.kzero + (m - 1 - i) * m;
      const double* const lo_mirror = e.klo + (m - 1 - i) * m;
      for (int64_t j = 0; j < m; ++j) {
        hi[j] = hi_mirror[m - 1 - j];
        lo_row[j] = lo_mirror[m - 1 - j];
      }
    }
    double* const row = w.kmat + i * m;
    for (int64_t j = 0; j < m; ++j) row[j] = -hi[j];
    row[i] = row[i] + 1.0;
  }
  if (f.steady) {
    // u^T K, with u (sum 1) from the in-control rule.
    for (int64_t j = 0; j < m; ++j) {
      long double sum = 0.0L;
      for (int64_t i = 0; i < m; ++i) {
        sum = sum + static_cast<long double>(w.u[i]) * ext_load(w.kzero[i * m + j], e.klo[i * m + j]);
      }
      ext_store(sum, e.shi + j, e.slo + j);
    }
  } else {
    kernel_row_ext(static_cast<long double>(f.z0) * s, e.shi, e.slo);
  }
  for (int64_t i = 0; i < m; ++i) w.perm[i] = static_cast<double>(i);
  double* const scratch = w.t1 + m;  // last columns, then row bounds
  double big = 0.0;
  const int32_t factored = arl_engine_factor(w.kmat, r.m, w.perm, scratch, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  long double value = 0.0L;
  const int32_t solved = ext_refined_arl(w.kmat, r.m, w.perm, scratch, big, w.kzero, e.klo, e.shi, e.slo, enough, w.t1,
                                         w.t2, e.r, &value, step_change);
  if (solved != ARL_ENGINE_OK) return solved;
  const auto rounded = static_cast<double>(value);
  if (rounded < 1.0) return ARL_ENGINE_UNUSABLE;
  *arl = rounded;
  return ARL_ENGINE_OK;
}

// The first rule's panels and the largest.
int32_t first_panels(const chart_form& f, double lambda, double k, const rl_accuracy& acc, int32_t most) {
  int32_t panels = acc.start_panels;
  if (panels == 0) {
    const double s = std::sqrt(lambda / (2.0 - lambda));
    const double h = k * s;
    const double span = h - lower_end(f, h, s);
    const double wanted = std::ceil(span / (ACCURATE_ARL_WIDTH * lambda));
    panels = wanted < static_cast<double>(most) ? static_cast<int32_t>(wanted) : most;
    if (panels < 1) panels = 1;
  }
  return panels > most ? most : panels;
}

int32_t next_panels(int32_t panels, int32_t most) { return panels > most / 2 ? most : 2 * panels; }

// The checks shared by the entries: accuracy record and node bound. Returns
// the largest panel count, or a negative status.
int32_t check_accuracy(const rl_accuracy& acc, const chart_form& f) {
  if (!finite(acc.eps) || acc.eps < 1e-15 || acc.eps >= 1.0) return -ARL_ENGINE_BAD_ARGUMENT;
  const int32_t max_nodes = acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes;
  if (max_nodes < ACCURATE_ARL_ORDER + 1 || max_nodes > ARL_ENGINE_MAX_NODES || acc.start_panels < 0) {
    return -ARL_ENGINE_BAD_NODES;
  }
  return (max_nodes - (f.one_sided ? 1 : 0)) / ACCURATE_ARL_ORDER;
}

int32_t resolved_max_nodes(int32_t max_nodes) { return max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : max_nodes; }

// x^j for j >= 0 by repeated squaring: a fixed sequence of roundings.
double power_int(double x, int64_t j) {
  double result = 1.0;
  double p = x;
  while (j > 0) {
    if ((j & 1) != 0) result = result * p;
    j >>= 1;
    if (j > 0) p = p * p;
  }
  return result;
}

// The distribution's iteration on one prepared rule: calls `emit(n, S_n)`
// for n = 1, 2, ... until the tail is geometric (or negligible) or emit
// returns false, then reports the tail through the record. With mean_too the
// tail is taken only once it also gives the mean to eps relative.
struct tail_state {
  int64_t from;   // last n iterated; S_n = S_from rho^(n - from) beyond
  double s_from;  // S_from
  double rho;     // the start's own ratio S_from / S_(from-1)
  double rho_lo;
  double rho_hi;
  double error;    // estimate of the absolute error of the geometric tail
  double partial;  // sum of S_n for n = 0..from
};

template <typename Emit>
int32_t iterate(const rule& r, const rule_work& w, double eps, bool mean_too, tail_state* t, Emit emit) {
  const int64_t m = r.m;
  double* p = w.t1;      // p_(n-1)
  double* q = w.t1 + m;  // p_n
  for (int64_t i = 0; i < m; ++i) p[i] = 1.0;
  double previous_s = 1.0;
  // gamma, the bracket's contraction a step, is 2 (not contracting) until two
  // widths are known; no NaN reaches an ordered comparison.
  double previous_width = -1.0;
  double previous_gamma = 2.0;
  int32_t stalled = 0;  // steps in a row at the rounding floor without shrinking
  t->partial = 1.0;
  for (int64_t n = 1; n <= RL_MAX_STEPS; ++n) {
    double s = 0.0;
    for (int64_t j = 0; j < m; ++j) s = s + w.start[j] * p[j];
    t->partial = t->partial + s;
    if (!emit(n, s)) {  // the caller has all it needs
      t->from = n;
      t->s_from = s;
      t->rho = previous_s > 0.0 ? s / previous_s : 0.0;
      t->rho_lo = t->rho_hi = NAN_VALUE;
      t->error = 0.0;
      return ARL_ENGINE_OK;
    }
    // p_n = K p_(n-1), and the bracket of the ratios p_n / p_(n-1).
    double top_prev = 0.0;
    for (int64_t i = 0; i < m; ++i)
      if (p[i] > top_prev) top_prev = p[i];
    double lo = std::numeric_limits<double>::infinity();
    double hi = 0.0;
    double top = 0.0;
    for (int64_t i = 0; i < m; ++i) {
      const double* const row = w.kmat + i * m;
      double sum = 0.0;
      for (int64_t j = 0; j < m; ++j) sum = sum + row[j] * p[j];
      q[i] = sum;
      if (sum > top) top = sum;
      // The floor underflows to 0 once top_prev is below 2^-574: a node at
      // 0 then passes it, and is left out (its ratio would divide by zero).
      if (p[i] > 0.0 && p[i] >= RATIO_FLOOR * top_prev) {
        const double ratio = sum / p[i];
        if (ratio < lo) lo = ratio;
        if (ratio > hi) hi = ratio;
      }
    }
    // K^n 1 holds probabilities: a rule whose survival passes 2 is too
    // coarse for the chart (its rows sum well beyond 1), and iterating it on
    // would grow the vector geometrically until it overflowed.
    if (!(top <= SURVIVAL_LIMIT)) return ARL_ENGINE_UNUSABLE;
    const double rho = previous_s > 0.0 ? s / previous_s : 0.0;
    t->from = n;
    t->s_from = s;
    t->rho = rho;
    t->rho_lo = lo;
    t->rho_hi = hi;
    if (s == 0.0 || top < TINY) {  // negligible from here on
      t->rho = s == 0.0 ? 0.0 : rho;
      t->error = s;
      return ARL_ENGINE_OK;
    }
    const double width = hi - lo;
    const double gamma = previous_width > 0.0 ? width / previous_width : 2.0;
    if (n >= 3 && !(rho < 1.0) && width <= STALL_WIDTH) {
      return ARL_ENGINE_UNUSABLE;  // 1 - rho below the double's resolution: no tail to sum
    }
    if (n >= 3 && rho < 1.0) {
      // The bracket shrinks by gamma a step, the contraction of the
      // distribution's other components: the tail's error is about
      // S width / (1 - gamma), and it is accepted at eps / 8.
      const double g = gamma > previous_gamma ? gamma : previous_gamma;
      const double settle = g < 0.9990234375 ? 1.0 - g : 0x1p-10;  // 0.9990234375 = 1 - 2^-10
      // For the mean, the tail's sum S rho/(1 - rho) is relative to the mean
      // (about 1/(1 - rho)) as err is to 1 - rho.
      const double err = s * (width / settle);
      const double wanted = mean_too ? 0.125 * eps * (1.0 - rho) : 0.125 * eps;
      stalled = (width <= STALL_WIDTH && !(g < 1.0)) ? stalled + 1 : 0;
      if (width <= BRACKET_FLOOR || (g < 1.0 && err <= wanted) || stalled >= STALL_STEPS) {
        t->error = err;
        return ARL_ENGINE_OK;
      }
    }
    previous_gamma = gamma;
    previous_width = width;
    previous_s = s;
    double* const swap = p;
    p = q;
    q = swap;
  }
  return ARL_ENGINE_NOT_CONVERGED;
}

// Stores the status in the entry's result record and returns it.
template <typename Result>
int32_t finish(Result* result, int32_t status) {
  result->status = status;
  return status;
}

// What every entry opens with: the result's error estimate NaN and no rule
// yet, then the checks, the chart in the kernel's form, the largest panel
// count and the first rule's panels. A status other than OK ends the call.
template <typename Result>
int32_t open_chart(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                   Result* result, chart_form* f, int32_t* most, int32_t* panels) {
  result->error = NAN_VALUE;
  result->nodes = 0;
  result->panels = 0;
  if (!form_chart(delta, lambda, k, chart, f)) return ARL_ENGINE_BAD_ARGUMENT;
  const int32_t largest = check_accuracy(acc, *f);
  if (largest < 0) return -largest;
  *most = largest;
  *panels = first_panels(*f, lambda, k, acc, largest);
  return ARL_ENGINE_OK;
}

// One rule of the doubling at `panels`: its states, its work and the rule
// prepared on them.
struct rule_step {
  int32_t m;
  rule_work w;
  rule r;
};

int32_t prepare_step(const chart_form& f, double lambda, double k, int32_t panels, double* work, rule_step* step,
                     bool kernel) {
  step->m = states_of(f.one_sided, panels, ACCURATE_ARL_ORDER);
  step->w = split(work, step->m);
  return prepare_rule(f, lambda, k, panels, ACCURATE_ARL_ORDER, step->w, &step->r, kernel);
}

// What a rule's visit returns to go on to the next rule; any other value is
// the status that ends the call.
constexpr int32_t NEXT_RULE = -1;

// The doubling of the rules from `panels` up to `most`: each rule is
// prepared, its states and panels recorded in the result, and
// visit(step, status) (status: the preparation's) returns NEXT_RULE or the
// final status. kernel = false leaves K and the start row to the visit. Past the largest rule the call has not
// converged.
template <typename Result, typename Visit>
int32_t double_rules(const chart_form& f, double lambda, double k, int32_t panels, int32_t most, double* work,
                     Result* result, Visit visit, bool kernel = true) {
  for (;;) {
    rule_step step{};  // a visit reads step.r only after a successful preparation
    const int32_t prepared = prepare_step(f, lambda, k, panels, work, &step, kernel);
    result->nodes = step.m;
    result->panels = panels;
    const int32_t outcome = visit(step, prepared);
    if (outcome != NEXT_RULE) return finish(result, outcome);
    if (panels >= most) break;
    panels = next_panels(panels, most);
  }
  return finish(result, ARL_ENGINE_NOT_CONVERGED);
}

}  // namespace

int32_t ewma_chart_states(const ewma_chart_options& chart, int32_t panels, int32_t order) {
  const bool one_sided = chart.sided != EWMA_TWO_SIDED;
  if (panels < 1 || order < 1 || panels > ARL_ENGINE_MAX_NODES / order) return -1;
  return states_of(one_sided, panels, order);
}

int32_t ewma_chart_kernel(double delta, double lambda, double k, const ewma_chart_options& chart, int32_t panels,
                          int32_t order, double* k_matrix, double* start_row, double* x, double* base) {
  chart_form f;
  if (!form_chart(delta, lambda, k, chart, &f)) return ARL_ENGINE_BAD_ARGUMENT;
  if (ewma_chart_states(chart, panels, order) < 0 || order > GL_MAX_ORDER) return ARL_ENGINE_BAD_NODES;
  double* const v = base + 2 * order;
  const rule r = place_rule(f, lambda, k, panels, order, x, v, base);
  fill_kernel(f, f.delta, lambda, r, x, v, k_matrix);
  kernel_row(f.z0 * r.s, f.delta, lambda, r.lo, f.one_sided, r.n, x, v, start_row);
  for (int32_t i = 0; i < r.m; ++i) x[i] = x[i] / r.s;
  return ARL_ENGINE_OK;
}

int64_t chart_arl_work_doubles(int32_t max_nodes) {
  max_nodes = resolved_max_nodes(max_nodes);
  if (max_nodes < ACCURATE_ARL_ORDER + 1 || max_nodes > ARL_ENGINE_MAX_NODES) return -1;
  return rule_work_doubles(max_nodes, ACCURATE_ARL_ORDER) + refined_extra_doubles(max_nodes);
}

int32_t chart_arl(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                  double* work, int64_t work_doubles, chart_arl_result* result) {
  result->arl = NAN_VALUE;
  chart_form f;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(delta, lambda, k, chart, acc, result, &f, &most, &panels);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  if (acc.eps < ACCURATE_ARL_MIN_EPS) return finish(result, ARL_ENGINE_BELOW_FLOOR);
  if (work_doubles < chart_arl_work_doubles(acc.max_nodes)) return finish(result, ARL_ENGINE_SMALL_WORK);
  const x87_extended_scope extended;  // 64-bit precision for the refined solve, the caller's state after
  double previous = NAN_VALUE;
  bool have_previous = false;
  int32_t imprecise = 0;  // rules in a row whose rounding alone exceeds eps
  const auto visit = [&](const rule_step& step, int32_t status) {
    double arl = NAN_VALUE;
    double step_change = 0.0;
    if (status == ARL_ENGINE_OK)
      status = refined_arl_on_rule(f, lambda, k, result->panels, 0x1p-4 * acc.eps, step.r, step.w, work, &arl,
                                   &step_change);  // 0x1p-4 = 0.0625: a first step within eps/16 suffices
    if (status != ARL_ENGINE_OK) {
      have_previous = false;
      imprecise = 0;
      return NEXT_RULE;
    }
    // The estimate: the change from the previous rule plus the rounding the
    // refined solve leaves (as accurate_arl's).
    const double rounding = accurate_arl_rounding(arl, step_change);
    if (have_previous) {
      const double change = std::fabs(arl - previous) / arl;
      result->error = change + rounding;
      if (change + rounding <= acc.eps) {
        result->arl = arl;
        return ARL_ENGINE_OK;
      }
    } else {
      result->error = NAN_VALUE;
    }
    imprecise = rounding > acc.eps ? imprecise + 1 : 0;
    if (imprecise >= 2) {
      result->error = rounding;
      return ARL_ENGINE_IMPRECISE;
    }
    previous = arl;
    have_previous = true;
    return NEXT_RULE;
  };
  return double_rules(f, lambda, k, panels, most, work, result, visit, false);
}

int64_t rl_distribution_work_doubles(int32_t max_nodes, int64_t upto) {
  const int64_t base = chart_arl_work_doubles(max_nodes);
  if (base < 0 || upto < 1 || upto > (int64_t{1} << 40)) return -1;
  return base + upto;
}

int32_t rl_distribution(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                        int64_t upto, double* survival, double* work, int64_t work_doubles,
                        rl_distribution_result* result) {
  result->mean = NAN_VALUE;
  result->mean_error = NAN_VALUE;
  result->rho = result->rho_lo = result->rho_hi = NAN_VALUE;
  result->tail_from = 0;
  chart_form f;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(delta, lambda, k, chart, acc, result, &f, &most, &panels);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  const int64_t need = rl_distribution_work_doubles(acc.max_nodes, upto);
  if (need < 0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  // The previous rule's survival function sits at the end of the work area;
  // the current one is written into `survival`.
  double* const previous = work + (need - upto);
  bool have_previous = false;
  double previous_mean = NAN_VALUE;
  return double_rules(f, lambda, k, panels, most, work, result, [&](const rule_step& step, int32_t status) {
    tail_state t{};
    bool tail_failed = false;
    if (status == ARL_ENGINE_OK) {
      status = iterate(step.r, step.w, acc.eps, true, &t, [&](int64_t n, double s) {
        if (n <= upto) survival[n - 1] = s;
        return true;
      });
      tail_failed = status == ARL_ENGINE_NOT_CONVERGED;
    }
    if (status == ARL_ENGINE_OK && !(t.rho < 1.0)) status = ARL_ENGINE_UNUSABLE;  // no geometric tail
    if (status == ARL_ENGINE_OK) {
      double s = t.s_from;
      for (int64_t n = t.from + 1; n <= upto; ++n) {
        s = s * t.rho;
        survival[n - 1] = s;
      }
      const double tail = t.rho > 0.0 ? t.s_from * (t.rho / (1.0 - t.rho)) : 0.0;
      const double mean = t.partial + tail;
      // The tail's own error in the mean: the bracket over (1 - rho), and the
      // rounding of rho itself.
      const double rho_err = t.error + t.s_from * (0x1p-52 * t.rho);  // 2^-52 = 2.2e-16
      const double tail_err = t.rho > 0.0 ? rho_err / ((1.0 - t.rho) * (1.0 - t.rho)) : 0.0;
      double change = 0.0;
      if (have_previous) {
        for (int64_t n = 0; n < upto; ++n) {
          const double d = std::fabs(survival[n] - previous[n]);
          if (d > change) change = d;
        }
      }
      const double error = change > t.error ? change : t.error;
      const double mean_change = have_previous ? std::fabs(mean - previous_mean) / mean : NAN_VALUE;
      result->error = have_previous ? error : NAN_VALUE;
      if (have_previous && error <= acc.eps && mean_change <= acc.eps) {
        result->mean = mean;
        const double me = mean_change + tail_err / mean;
        result->mean_error = me;
        result->rho = t.rho;
        result->rho_lo = t.rho_lo;
        result->rho_hi = t.rho_hi;
        result->tail_from = t.from;
        return ARL_ENGINE_OK;
      }
      for (int64_t n = 0; n < upto; ++n) previous[n] = survival[n];
      previous_mean = mean;
      have_previous = true;
    } else {
      have_previous = false;
      // The step limit: a finer rule would not settle the tail sooner. (A
      // rule too coarse for the chart can give no tail at all, UNUSABLE: the
      // next rule is tried.)
      if (tail_failed) return status;
    }
    return NEXT_RULE;
  });
}

int64_t rl_quantile_work_doubles(int32_t max_nodes, int32_t count) {
  const int64_t base = chart_arl_work_doubles(max_nodes);
  if (base < 0 || count < 1 || count > (1 << 20)) return -1;
  return base + 6 * static_cast<int64_t>(count);
}

int32_t rl_quantiles(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                     const double* alpha, int32_t count, int64_t* quantile, double* margin, double* work,
                     int64_t work_doubles, rl_quantile_result* result) {
  result->rho = NAN_VALUE;
  chart_form f;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(delta, lambda, k, chart, acc, result, &f, &most, &panels);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  const int64_t need = rl_quantile_work_doubles(acc.max_nodes, count);
  if (need < 0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  for (int32_t i = 0; i < count; ++i) {
    if (!finite(alpha[i]) || alpha[i] <= 0.0 || alpha[i] >= 1.0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  }
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  // Per alpha: survival at q and q - 1 on this rule and the previous one,
  // and the previous rule's quantile.
  double* const at_q = work + (need - 6 * static_cast<int64_t>(count));
  double* const at_q1 = at_q + count;
  double* const prev_q = at_q1 + count;
  double* const prev_q1 = prev_q + count;
  double* const prev_n = prev_q1 + count;  // quantiles as doubles (exact below 2^53)
  double* const found = prev_n + count;    // 1 once found on this rule
  bool have_previous = false;
  return double_rules(f, lambda, k, panels, most, work, result, [&](const rule_step& step, int32_t status) {
    tail_state t{};
    for (int32_t i = 0; i < count; ++i) found[i] = 0.0;
    bool tail_failed = false;
    if (status == ARL_ENGINE_OK) {
      double last = 1.0;
      int32_t open = count;
      // Iterates until every quantile is found or the tail is geometric.
      tail_failed = true;
      status = iterate(step.r, step.w, acc.eps, false, &t, [&](int64_t n, double s) {
        for (int32_t i = 0; i < count; ++i) {
          if (found[i] == 0.0 && s <= 1.0 - alpha[i]) {
            found[i] = 1.0;
            quantile[i] = n;
            at_q[i] = s;
            at_q1[i] = last;
            --open;
          }
        }
        last = s;
        return open > 0;
      });
      if (status != ARL_ENGINE_NOT_CONVERGED) {
        tail_failed = false;
      }
      if (status == ARL_ENGINE_OK) {
        // The rest from the geometric tail: the smallest j >= 1 with
        // S_from rho^j <= 1 - alpha, by doubling and bisection on j.
        for (int32_t i = 0; i < count; ++i) {
          if (found[i] != 0.0) continue;
          const double target = 1.0 - alpha[i];
          if (!(t.rho > 0.0) || t.s_from * t.rho <= target) {
            quantile[i] = t.from + 1;
            at_q[i] = t.s_from * t.rho;
            at_q1[i] = t.s_from;
            continue;
          }
          if (!(t.rho < 1.0)) {
            status = ARL_ENGINE_UNUSABLE;
            break;
          }
          int64_t hi = 2;
          while (t.s_from * power_int(t.rho, hi) > target) {
            if (hi > (int64_t{1} << 50)) break;
            hi = 2 * hi;
          }
          int64_t lo = hi / 2;  // S at lo is above the target
          while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (t.s_from * power_int(t.rho, mid) > target) {
              lo = mid;
            } else {
              hi = mid;
            }
          }
          quantile[i] = t.from + hi;
          at_q[i] = t.s_from * power_int(t.rho, hi);
          at_q1[i] = t.s_from * power_int(t.rho, hi - 1);
        }
      }
    }
    if (status == ARL_ENGINE_OK) {
      double change = t.error;
      bool same = have_previous;
      for (int32_t i = 0; i < count && have_previous; ++i) {
        if (static_cast<double>(quantile[i]) != prev_n[i]) same = false;
        const double d0 = std::fabs(at_q[i] - prev_q[i]);
        const double d1 = std::fabs(at_q1[i] - prev_q1[i]);
        if (d0 > change) change = d0;
        if (d1 > change) change = d1;
      }
      if (have_previous) result->error = change;
      if (same && change <= acc.eps) {
        for (int32_t i = 0; i < count; ++i) {
          const double target = 1.0 - alpha[i];
          const double a = std::fabs(at_q[i] - target);
          const double b = std::fabs(at_q1[i] - target);
          margin[i] = a < b ? a : b;
        }
        result->rho = t.rho;
        return ARL_ENGINE_OK;
      }
      for (int32_t i = 0; i < count; ++i) {
        prev_q[i] = at_q[i];
        prev_q1[i] = at_q1[i];
        prev_n[i] = static_cast<double>(quantile[i]);
      }
      have_previous = true;
    } else {
      have_previous = false;
      // The step limit: a finer rule would not settle the tail sooner. (A
      // rule too coarse for the chart can give no tail at all, UNUSABLE: the
      // next rule is tried.)
      if (tail_failed) return status;
    }
    return NEXT_RULE;
  });
}

}  // namespace zbk
