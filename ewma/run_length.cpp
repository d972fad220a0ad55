// One-sided charts, head starts, the conditional steady state and the
// run-length distribution on the engine's composite Gauss-Legendre rules (see
// ewma/run_length.h).
#include "ewma/run_length.h"

#include <cmath>
#include <limits>

#include "ewma/ewma_arl.h"
#include "ewma/extended.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double GROWTH_LIMIT = 0x1p+900;  // 8.45e270: no solution component goes beyond
constexpr double TINY = 0x1p-900;          // 1.18e-271: a survival vector below this is negligible
constexpr double RATIO_FLOOR = 0x1p-500;   // 3.05e-151: nodes whose survival is below this fraction of the largest
                                           // are left out of the ratio bracket
constexpr double WALK_GROWTH = 0x1p+500;   // 3.27e150: a survival vector beyond this shows a rule too coarse
constexpr double BRACKET_FLOOR = 0x1p-50;  // 8.9e-16: a ratio bracket this narrow is rounding alone
constexpr double STALL_WIDTH = 0x1p-40;    // 9.1e-13: a bracket that stops shrinking below this is at rounding
constexpr int32_t STALL_STEPS = 64;
constexpr double STATIONARY_TOL = 0x1p-36;  // 1.46e-11: relative bracket of 1/(1 - rho) that ends the inverse iteration
constexpr int32_t STATIONARY_STEPS = 200;
constexpr double F_TRACKED = 0x1p-4;  // 0.0625: P(RL <= n) is summed from the signal probabilities up to this,
                                      // 1 - P(RL > n) beyond (relative rounding 2^-49 at most)

bool finite(double x) { return std::isfinite(x); }

}  // namespace

// The EWMA chart as the engine's kernel: y = (1 - lambda) z + lambda x on
// [-h, h] (two-sided, with delta >= 0 and the head start mirrored with it)
// or (zr s, h] reflected at zr s (upper; the lower chart mirrored).
bool ewma_rl_kernel(double delta, double lambda, double k, const ewma_chart_options& c, rl_kernel* f) {
  *f = rl_kernel{};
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
    zr = 0.0;
    z0 = delta < 0.0 ? -z0 : z0;
    delta = std::fabs(delta);
  } else {
    if (c.sided == EWMA_LOWER) {
      delta = -delta;
      zr = -zr;
      z0 = -z0;
    } else if (c.sided != EWMA_UPPER) {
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

namespace {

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

// The rule and K at the shift delta: K (m x m) in kmat, the start row at
// z0 s in start, positions in x (m; the barrier last), weights in v (n),
// base (2 order) for the Gauss-Legendre rule on [-1, 1].
struct rule {
  int32_t n;  // quadrature nodes
  int32_t m;  // states
  double lo;  // lower end of the interval
  double h;   // the limit
};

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
int32_t prepare_rule(const rl_kernel& f, int32_t panels, int32_t order, const rule_work& w, rule* out, bool kernel) {
  const rule r = place_rule(f, panels, order, w.x, w.v, w.base);
  *out = r;
  if (f.steady) {
    fill_kernel(f, 0.0, r, w.x, w.v, w.kzero);
    const int32_t st = stationary(w.kzero, r.m, w.perm, w.u, w.t1, w.t2);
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

// Where the refined solve keeps its arrays: the factors of I - K, the
// kernel as pairs, the solution with the factorisation's scratch (3 m), row
// numbers, two vectors of the refinement, the states, weights and start row
// as pairs, and the stationary distribution u for the steady state.
struct refined_layout {
  double* factors;
  double* khi;
  double* klo;
  double* x3;
  double* t;
  double* perm;
  double* r;
  double* yhi;
  double* ylo;
  double* vhi;
  double* vlo;
  double* shi;
  double* slo;
  const double* u;
};

// In a rule's work (the steady state's u and the kernel's high halves in
// the space the stationary solve used) and the extra beyond it.
refined_layout chart_layout(const rule_work& w, double* work, int32_t m) {
  const refined_extra e = split_extra(work, m);
  return {w.kmat, w.kzero, e.klo, w.t1, w.t2, w.perm, e.r, e.yhi, e.ylo, e.vhi, e.vlo, e.shi, e.slo, w.u};
}

// Compact, without the rule's double-precision states or a steady state:
// 3 m^2 + 13 m doubles (the accurate two-sided zero-state ARL's).
int64_t compact_doubles(int32_t m) {
  const int64_t n = m;
  return 3 * n * n + 13 * n;
}

refined_layout compact_layout(double* work, int32_t m) {
  const int64_t n = m;
  refined_layout l;
  l.factors = work;
  l.khi = l.factors + n * n;
  l.klo = l.khi + n * n;
  l.x3 = l.klo + n * n;
  l.perm = l.x3 + 3 * n;
  l.t = l.perm + n;
  l.r = l.t + n;
  l.yhi = l.r + n;
  l.ylo = l.yhi + n;
  l.vhi = l.ylo + n;
  l.vlo = l.vhi + n;
  l.shi = l.vlo + n;
  l.slo = l.shi + n;
  l.u = nullptr;
  return l;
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
// The kernel's long double values for the refined solve, formed under the
// engine's x87 precision (the caller's is restored after): the EWMA chart's
// from lambda and its units (s in long double), every other form's its
// double values, exact.
struct ext_form {
  long double a;
  long double inv_b;
  long double c;
  long double lo;
  long double hi;
  long double start;
};

ext_form ext_form_of(const rl_kernel& f) {
  ext_form x;
  if (f.lambda > 0.0) {
    const long double lam = f.lambda;
    const long double s = std::sqrt(lam / (2.0L - lam));
    x.a = 1.0L - lam;
    x.inv_b = 1.0L / lam;
    x.c = 0.0L;
    x.hi = static_cast<long double>(f.k_units) * s;
    x.lo = f.one_sided ? static_cast<long double>(f.zr_units) * s : -x.hi;
    x.start = static_cast<long double>(f.z0_units) * s;
  } else {
    x.a = f.a;
    x.inv_b = 1.0L / static_cast<long double>(f.b);
    x.c = f.c;
    x.lo = f.lo;
    x.hi = f.hi;
    x.start = f.start;
  }
  return x;
}

// With `pair` the relative drop (L(start) - L(second))/L(start) of the run
// lengths from two start states, from the same solution x:
// (r_start - r_second) . x / L(start) in long double, into `drop`, and the
// sum of its terms' sizes over L(start) into `scale`. Where the run length
// is long the two run lengths share their solve's error (along the dominant
// eigenvector, which both start rows weigh alike), and their ratio keeps an
// accuracy that neither has.
struct second_start {
  bool pair = false;
  long double at = 0.0L;
  double drop = 0.0;
  double scale = 0.0;
};

int32_t refined_arl_on_rule(const rl_kernel& f, int32_t panels, double enough, const rule& r, const refined_layout& e,
                            double* arl, double* step_change, second_start* second) {
  const int64_t n = r.n;
  const int64_t m = r.m;
  const ext_form x = ext_form_of(f);
  const long double inv_lam = x.inv_b;
  const long double h = x.hi;
  const long double lo = x.lo;
  // The states (the two-sided chart's lower half the exact mirror image of
  // its upper half) and the weights over b sqrt(2 pi).
  const bool mirrored = !f.one_sided;
  ext_place_rule(lo, h, panels, inv_lam, mirrored, e.yhi, e.ylo, e.vhi, e.vlo);
  if (f.one_sided) ext_store(lo, e.yhi + n, e.ylo + n);
  const long double d = x.a;
  const long double shift = f.delta;
  // One row of K at the state y into the pairs hi, lo: the centre a y + c
  // as an exact pair (a y exactly, then c added exactly by Knuth's two-sum).
  auto kernel_row_ext = [&](long double y, double* hi, double* lo_part) {
    ext_product c = ext_two_product(d, y);
    if (x.c != 0.0L) {
      const long double sum = c.hi + x.c;
      const long double back = sum - c.hi;
      const long double err = (c.hi - (sum - back)) + (x.c - back);
      c.hi = sum;
      c.lo = c.lo + err;
    }
    ext_kernel_row(c, inv_lam, shift, r.n, e.yhi, e.ylo, e.vhi, e.vlo, hi, lo_part);
    if (f.one_sided) ext_store(ext_normal_cdf(((lo - c.hi) - c.lo) * inv_lam - shift), hi + n, lo_part + n);
  };
  // The two-sided chart in control is symmetric under y -> -y on the
  // mirrored states: the lower half of the rows is the upper half reversed.
  const int64_t formed = mirrored && f.delta == 0.0 ? m / 2 : m;
  for (int64_t i = 0; i < m; ++i) {
    double* const hi = e.khi + i * m;
    double* const lo_row = e.klo + i * m;
    if (i < formed) {
      kernel_row_ext(ext_load(e.yhi[i], e.ylo[i]), hi, lo_row);
    } else {
      const double* const hi_mirror = e.khi + (m - 1 - i) * m;
      const double* const lo_mirror = e.klo + (m - 1 - i) * m;
      for (int64_t j = 0; j < m; ++j) {
        hi[j] = hi_mirror[m - 1 - j];
        lo_row[j] = lo_mirror[m - 1 - j];
      }
    }
    double* const row = e.factors + i * m;
    for (int64_t j = 0; j < m; ++j) row[j] = -hi[j];
    row[i] = row[i] + 1.0;
  }
  if (f.steady) {
    // u^T K, with u (sum 1) from the in-control rule.
    for (int64_t j = 0; j < m; ++j) {
      long double sum = 0.0L;
      for (int64_t i = 0; i < m; ++i) {
        sum = sum + static_cast<long double>(e.u[i]) * ext_load(e.khi[i * m + j], e.klo[i * m + j]);
      }
      ext_store(sum, e.shi + j, e.slo + j);
    }
  } else {
    kernel_row_ext(x.start, e.shi, e.slo);
  }
  for (int64_t i = 0; i < m; ++i) e.perm[i] = static_cast<double>(i);
  double* const scratch = e.x3 + m;  // last columns, then row bounds
  double big = 0.0;
  const int32_t factored = arl_engine_factor(e.factors, r.m, e.perm, scratch, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  long double value = 0.0L;
  const int32_t solved = ext_refined_arl(e.factors, r.m, e.perm, scratch, big, e.khi, e.klo, e.shi, e.slo, enough, e.x3,
                                         e.t, e.r, &value, step_change);
  if (solved != ARL_ENGINE_OK) return solved;
  const auto rounded = static_cast<double>(value);
  if (rounded < 1.0) return ARL_ENGINE_UNUSABLE;
  *arl = rounded;
  if (second != nullptr && second->pair) {
    // The second start row into the solve's scratch (free now), e.t and e.r.
    kernel_row_ext(second->at, e.t, e.r);
    long double sum = 0.0L;
    long double size = 0.0L;
    for (int64_t j = 0; j < m; ++j) {
      const long double term = (ext_load(e.t[j], e.r[j]) - ext_load(e.shi[j], e.slo[j])) * e.x3[j];
      sum = sum + term;
      size = size + (term < 0.0L ? -term : term);
    }
    second->drop = static_cast<double>(-sum / value);
    second->scale = static_cast<double>(size / value);
  }
  return ARL_ENGINE_OK;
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

// log(1 - d) for 0 <= d <= 2^-8: -d (1 + d/2 + d^2/3 + ... + d^7/8), the
// series cut where its next term is below 2^-56 of the first.
double log_one_minus_small(double d) {
  double r = 0.125;
  for (int32_t k = 7; k >= 1; --k) r = (1.0 / static_cast<double>(k)) + d * r;
  return -(d * r);
}

// 1 - e^x for x <= 0 without cancellation: from -1/2 up, the Taylor series of
// e^x - 1 to x^17/17! (the next term is below 2^-60 of the first); below it
// 1 - e^x, which is at least 0.39 there.
double one_minus_exp(double x) {
  if (x < -0.5) return 1.0 - num_exp(x);
  double r = 1.0;
  for (int32_t k = 17; k >= 2; --k) r = 1.0 + (x * r) / static_cast<double>(k);
  return -(x * r);
}

// The geometric tail from the step `from`: S_(from + j) = S_from (1 - d)^j
// and P(RL <= from + j) = F_from + S_from (1 - (1 - d)^j), both without
// cancellation. For d <= 2^-8 the power goes through log(1 - d) and the
// exponential, so that a ratio within 1e-13 of 1 keeps its relative
// accuracy; above, through powers of the rounded 1 - d, whose rounding is
// below 2^-45 of d.
struct geometric {
  double s;     // S_from
  double f;     // F_from = P(RL <= from)
  double d;     // 1 - rho
  double ell;   // log(1 - d), small d
  double keep;  // 1 - d, large d
  bool small;
};

geometric make_geometric(double s, double f, double d) {
  geometric g;
  g.s = s;
  g.f = f;
  g.d = d;
  g.small = d <= 0x1p-8;  // 0.00390625
  g.ell = g.small ? log_one_minus_small(d) : 0.0;
  g.keep = 1.0 - d;
  return g;
}

// S and F at from + j, j >= 0.
void geometric_at(const geometric& g, int64_t j, double* s, double* f) {
  double p = 0.0;
  double drop = 0.0;
  if (g.small) {
    const double x = static_cast<double>(j) * g.ell;
    p = num_exp(x);
    drop = one_minus_exp(x);
  } else {
    p = power_int(g.keep, j);
    drop = 1.0 - p;
  }
  *s = g.s * p;
  const double rise = g.f + g.s * drop;
  *f = rise < 1.0 ? rise : 1.0;
}

// The work of one call in multiply-adds, held against its limit, and the
// caller's monitor, asked whenever another RL_MONITOR_WORK are done.
struct budget {
  int64_t used;
  int64_t limit;
  int64_t next;
  const rl_monitor* monitor;
  int32_t nodes;
  int64_t step;
};

budget make_budget(const rl_accuracy& acc) {
  budget b;
  b.used = 0;
  b.limit = acc.max_work > 0 ? acc.max_work : RL_DEFAULT_WORK;
  b.next = RL_MONITOR_WORK;
  b.monitor = acc.monitor;
  b.nodes = 0;
  b.step = 0;
  return b;
}

// Counts `ops` multiply-adds: OK, or the status that ends the call.
int32_t spend(budget* b, int64_t ops) {
  b->used = b->used + ops;
  if (b->used > b->limit) return RL_WORK_LIMIT;
  if (b->monitor != nullptr && b->monitor->proceed != nullptr && b->used >= b->next) {
    b->next = b->used + RL_MONITOR_WORK;
    if (!b->monitor->proceed(b->monitor->context, b->nodes, b->step)) return RL_STOPPED;
  }
  return ARL_ENGINE_OK;
}

// The distribution's vectors on a rule of m states, after the rule's own work.
struct chain_work {
  double* e;       // m: the probability of a signal at the next step, from each state
  double* c;       // m: the probability of a signal within n steps, from each state
  double* c_next;  // m
  double* phi;     // m: the dominant right eigenvector of K, largest entry 1
  double* sol;     // m: (I - K)^-1 1, then the inverse iteration's iterate
  double* leak;    // m: the factorisation's row sums
  double* last;    // m: the last nonzero column of each row (whole numbers)
  double* spare;   // m
};

constexpr int64_t CHAIN_VECTORS = 8;

chain_work split_chain(double* work, int32_t m) {
  const int64_t n = m;
  chain_work c;
  c.e = work + rule_work_doubles(m, ACCURATE_ARL_ORDER);
  c.c = c.e + n;
  c.c_next = c.c + n;
  c.phi = c.c_next + n;
  c.sol = c.phi + n;
  c.leak = c.sol + n;
  c.last = c.leak + n;
  c.spare = c.last + n;
  return c;
}

// The probability of a signal at the next step from the state y (two-sided:
// below -h or above h; upper: above h), the tails added without
// cancellation.
double signal_from(double y, const rl_kernel& f, const rule& r) {
  const double c = centre_of(f, y);
  const double above = normal_cdf(-(((r.h - c) / f.b) - f.delta));
  if (f.one_sided) return above;
  return normal_cdf(((-r.h - c) / f.b) - f.delta) + above;
}

// What the chain of one rule gives besides its walk: the ARL, 1 - rho and
// the first step's signal probability.
struct chain {
  double mean;   // 1 + start . (I - K)^-1 1
  double limit;  // the solves' bound on every component (no operation overflows below it)
  double d;      // 1 - rho, rho the largest eigenvalue of K
  double d_lo;   // its bracket
  double d_hi;
  double tau;    // the bracket's relative width
  double first;  // P(RL <= 1)
};

// The factors of A = I - K that keep its row sums: A's row sums are the
// signal probabilities e (K's row sums are 1 - e but for quadrature and
// rounding), so A is taken with the diagonal e_i + sum_(j != i) K_ij, and
// Gaussian elimination without exchanges carries the row sums of each
// Schur complement (leak_i + |l_ik| leak_k, a sum of positive terms), each
// pivot formed from them: leak_k + sum_(j > k) |a_kj|, never as a
// difference. Every operation adds terms of one sign, so the factors, and
// the solutions for b >= 0, have a relative accuracy of about m rounding
// errors however near 1 rho is, where a pivoted elimination of I - K loses
// 2^-53/(1 - rho) of it: a run length of 10^9 keeps its ARL and its 1 - rho
// to 1e-13, not 1e-7. (A is a diagonally dominant M-matrix: no exchanges
// are needed.) Each row's updates stop at the last nonzero column of the
// pivot row, so banded kernels cost far less. A pivot that is not positive,
// or a multiplier beyond 2^900, stops it with SINGULAR.
int32_t factor_conserving(const double* kmat, const double* e, int32_t m, double* a, double* leak, double* last,
                          double* limit) {
  const int64_t n = m;
  for (int64_t i = 0; i < n; ++i) {
    const double* const krow = kmat + i * n;
    double* const row = a + i * n;
    int64_t end = i;
    for (int64_t j = 0; j < n; ++j) {
      row[j] = -krow[j];
      if (krow[j] != 0.0) end = j > end ? j : end;
    }
    leak[i] = e[i];
    last[i] = static_cast<double>(end);
  }
  double largest = 1.0;  // of the multipliers and the entries of U
  for (int64_t k = 0; k < n; ++k) {
    double* const prow = a + k * n;
    const auto end = static_cast<int64_t>(last[k]);
    double pivot = leak[k];
    for (int64_t j = k + 1; j <= end; ++j) {
      pivot = pivot - prow[j];
      if (-prow[j] > largest) largest = -prow[j];
    }
    if (!(pivot > 0.0)) return ARL_ENGINE_SINGULAR;
    prow[k] = pivot;
    for (int64_t i = k + 1; i < n; ++i) {
      double* const row = a + i * n;
      const double below = row[k];
      if (below == 0.0) continue;
      if (-below > pivot * GROWTH_LIMIT) return ARL_ENGINE_SINGULAR;
      const double l = below / pivot;  // <= 0
      row[k] = l;
      if (-l > largest) largest = -l;
      for (int64_t j = k + 1; j <= end; ++j) row[j] = row[j] - l * prow[j];
      leak[i] = leak[i] - l * leak[k];
      if (static_cast<double>(end) > last[i]) last[i] = static_cast<double>(end);
    }
  }
  *limit = GROWTH_LIMIT / (static_cast<double>(m) * largest);
  return ARL_ENGINE_OK;
}

// A y = b for b >= 0 on the factors of factor_conserving: every component
// is a sum of positive terms, and one beyond `limit` stops it with SINGULAR
// before any operation could overflow.
int32_t solve_conserving(const double* a, int32_t m, const double* last, double limit, const double* b, double* y) {
  const int64_t n = m;
  for (int64_t i = 0; i < n; ++i) {  // L: unit diagonal, multipliers <= 0
    const double* const row = a + i * n;
    double sum = b[i];
    for (int64_t j = 0; j < i; ++j) sum = sum - row[j] * y[j];
    if (!(sum <= limit)) return ARL_ENGINE_SINGULAR;
    y[i] = sum;
  }
  for (int64_t i = n - 1; i >= 0; --i) {  // U: positive pivots, entries <= 0 beside them
    const double* const row = a + i * n;
    const auto end = static_cast<int64_t>(last[i]);
    double sum = y[i];
    for (int64_t j = i + 1; j <= end; ++j) sum = sum - row[j] * y[j];
    if (!(sum <= row[i] * limit)) return ARL_ENGINE_SINGULAR;
    y[i] = sum / row[i];
  }
  return ARL_ENGINE_OK;
}

// A y = b on the chain's factors in w.kzero.
int32_t solve_chain(const rule& r, const rule_work& w, const chain_work& cw, double limit, const double* b, double* y) {
  return solve_conserving(w.kzero, r.m, cw.last, limit, b, y);
}

// The chain on a prepared rule: the signal probabilities, the factors of
// I - K that keep its row sums, the ARL, and 1 - rho by inverse iteration.
// (I - K)^-1 is nonnegative with the largest eigenvalue 1/(1 - rho); for the
// positive iterate x and y = (I - K)^-1 x, min and max of y_i/x_i bracket
// 1/(1 - rho), and the iteration converges with the ratio
// (1 - rho)/(1 - rho_2): fastest where 1 - rho is small, the long run
// lengths. (The tests leave room for rounding: L and y_i/x_i are at least
// 1 in exact arithmetic, so 1/2 is no real bound; d is kept at most 1.)
int32_t chain_on_rule(const rl_kernel& f, const rule& r, const rule_work& w, const chain_work& cw,
                      budget* b, chain* ch) {
  const int32_t m = r.m;
  const int64_t mm = static_cast<int64_t>(m) * m;
  for (int32_t i = 0; i < m; ++i) cw.e[i] = signal_from(w.x[i], f, r);
  if (f.steady) {
    double first = 0.0;
    for (int32_t i = 0; i < m; ++i) first = first + w.u[i] * cw.e[i];
    ch->first = first;
  } else {
    ch->first = signal_from(f.start, f, r);
  }
  int32_t status = spend(b, mm * (m / 3 + 1));
  if (status != ARL_ENGINE_OK) return status;
  double limit = 0.0;
  status = factor_conserving(w.kmat, cw.e, m, w.kzero, cw.leak, cw.last, &limit);
  if (status != ARL_ENGINE_OK) return status;
  ch->limit = limit;
  for (int32_t i = 0; i < m; ++i) cw.phi[i] = 1.0;
  status = solve_chain(r, w, cw, limit, cw.phi, cw.sol);
  if (status != ARL_ENGINE_OK) return status;
  double sum = 0.0;
  double top = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    if (!(cw.sol[i] >= 0.5)) return ARL_ENGINE_UNUSABLE;
    if (cw.sol[i] > top) top = cw.sol[i];
    sum = sum + w.start[i] * cw.sol[i];
  }
  ch->mean = 1.0 + sum;
  double lo = 1.0;
  double hi = 1.0;
  double previous_width = std::numeric_limits<double>::infinity();
  for (int32_t step = 0; step <= STATIONARY_STEPS; ++step) {
    for (int32_t i = 0; i < m; ++i) cw.phi[i] = cw.sol[i] / top;
    if (step == STATIONARY_STEPS) break;
    status = spend(b, mm);
    if (status != ARL_ENGINE_OK) return status;
    status = solve_chain(r, w, cw, limit, cw.phi, cw.sol);
    if (status != ARL_ENGINE_OK) return status;
    lo = std::numeric_limits<double>::infinity();
    hi = 0.0;
    top = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      if (!(cw.sol[i] >= 0.0)) return ARL_ENGINE_UNUSABLE;
      if (cw.sol[i] > top) top = cw.sol[i];
      if (cw.phi[i] >= RATIO_FLOOR) {
        const double ratio = cw.sol[i] / cw.phi[i];
        if (ratio < lo) lo = ratio;
        if (ratio > hi) hi = ratio;
      }
    }
    if (!(top > 0.0) || !(lo >= 0.5)) return ARL_ENGINE_UNUSABLE;
    const double width = (hi - lo) / lo;
    // Converged, or at rounding: the bracket no longer halves.
    if (width <= BRACKET_FLOOR || (width <= STALL_WIDTH && width > 0.5 * previous_width)) {
      for (int32_t i = 0; i < m; ++i) cw.phi[i] = cw.sol[i] / top;
      break;
    }
    previous_width = width;
  }
  const auto at_most_one = [](double x) { return x < 1.0 ? x : 1.0; };
  ch->d_lo = at_most_one(1.0 / hi);
  ch->d_hi = at_most_one(1.0 / lo);
  ch->d = at_most_one(2.0 / (lo + hi));
  ch->tau = (hi - lo) / lo;
  return ARL_ENGINE_OK;
}

// The rounding of the chain's solves, relative: about one rounding error a
// state (the factors keep the row sums, so 1 - rho and the ARL carry no
// more, however near 1 rho is).
double chain_rounding(int32_t m) { return static_cast<double>(m) * 0x1p-52; }  // 2^-52 = 2.2e-16

// The accuracy a geometric tail can be held to: eps, or the rounding of
// 1 - rho where that is larger. d with relative error r moves S (1 - d)^j by
// up to S r/e, whatever the rule: that much is reported, not refined.
double at_rounding(double eps, int32_t m) {
  const double floor = 0.375 * chain_rounding(m);  // 0.375 > 1/e
  return eps > floor ? eps : floor;
}

// Where a walk ended: at the caller's wish, or with a geometric tail.
struct walk_end {
  int64_t from;  // the last n walked
  bool tail;     // the tail from `from` on is geometric (false: the caller had all it needed)
  geometric g;
  double error;   // the absolute error estimate of the geometric tail
  double spread;  // its part from the walk's direction, S_from (a_hi - a_lo)/a_lo, which declines with the tail
};

// The distribution's walk on one rule: calls emit(n, S_n, F_n), S_n =
// P(RL > n) = start . K^(n-1) 1 and F_n = P(RL <= n), for n = 1, 2, ...
// until emit returns false or the tail from n on is geometric.
//
// F_n is summed from the signal probabilities, F_n = F_1 + start . c_(n-1)
// with c_n = e + K c_(n-1), a sum of positive terms, up to F_TRACKED: a
// small P(RL <= n) keeps its relative accuracy, which 1 - S_n would lose.
// Beyond, F_n = 1 - S_n, and a step reads K for one product, not two. Both
// are kept in [0, 1], S_n non-increasing and F_n non-decreasing, whatever
// the rounding.
//
// The tail: S_(n+j) = start . K^j p_(n-1) with p_(n-1) = K^(n-1) 1 between
// a_lo phi and a_hi phi (a_i = p_i/phi_i over the nodes where phi is not
// negligible), so it lies within S_n (a_hi - a_lo)/a_lo rho^j of S_n rho^j;
// with the rounding of 1 - rho (tau), whose effect on S_n rho^j is at most
// S_n tau/e, that is the tail's error, accepted at eps/8, or when the spread
// has stopped shrinking at rounding. The walk is bounded by RL_MAX_STEPS and
// the call's budget.
template <typename Emit>
int32_t walk(const rule& r, const rule_work& w, const chain_work& cw, const chain& ch, double eps, budget* b,
             walk_end* t, Emit emit) {
  const int64_t m = r.m;
  double* p = w.t1;      // p_(n-1)
  double* q = w.t1 + m;  // p_n
  double* c = cw.c;
  double* c_next = cw.c_next;
  for (int64_t i = 0; i < m; ++i) {
    p[i] = 1.0;
    c[i] = 0.0;
  }
  bool track = true;  // F_n from the signal probabilities
  double s_prev = 1.0;
  double f_prev = 0.0;
  double best = std::numeric_limits<double>::infinity();
  int32_t stalled = 0;
  const double rounding_err = 0.375 * ch.tau;  // 0.375 > 1/e
  for (int64_t n = 1; n <= RL_MAX_STEPS; ++n) {
    b->step = n;
    double s = 0.0;
    double fc = 0.0;
    for (int64_t j = 0; j < m; ++j) s = s + w.start[j] * p[j];
    if (track) {
      for (int64_t j = 0; j < m; ++j) fc = fc + w.start[j] * c[j];
    }
    if (s > s_prev) s = s_prev;
    if (s < 0.0) s = 0.0;
    double f = track ? ch.first + fc : 1.0 - s;
    if (f < f_prev) f = f_prev;
    if (f > 1.0) f = 1.0;
    t->from = n;
    t->tail = false;
    t->error = 0.0;
    if (!emit(n, s, f)) return ARL_ENGINE_OK;
    double top = 0.0;
    for (int64_t i = 0; i < m; ++i) {
      if (p[i] > top) top = p[i];
    }
    // A rule too coarse for the chart can give K a largest eigenvalue
    // beyond 1, which the factors that keep the row sums do not show: the
    // walk's growth does, long before a product could overflow (K's rows
    // sum to less than 2^30), and before a ratio to phi could (phi's
    // entries used are at least RATIO_FLOOR = 2^-500, so the ratios stay
    // below 2^1000).
    if (top > WALK_GROWTH) return ARL_ENGINE_UNUSABLE;
    double lo = std::numeric_limits<double>::infinity();
    double hi = 0.0;
    for (int64_t i = 0; i < m; ++i) {
      if (cw.phi[i] >= RATIO_FLOOR) {
        const double a = p[i] / cw.phi[i];
        if (a < lo) lo = a;
        if (a > hi) hi = a;
      }
    }
    t->tail = true;
    t->g = make_geometric(s, f, ch.d);
    if (s == 0.0 || top < TINY) {  // negligible from here on
      t->error = s;
      t->spread = s;
      return ARL_ENGINE_OK;
    }
    // A bracket wider than 2^900 is no bracket (and its quotient could
    // overflow).
    const double spread = lo > 0.0 && lo >= hi * 0x1p-900 ? (hi - lo) / lo : std::numeric_limits<double>::infinity();
    const double err = s * (spread + rounding_err);
    if (spread < 0.5 * best) {
      best = spread;
      stalled = 0;
    } else {
      ++stalled;
    }
    if (err <= 0.125 * eps || spread <= BRACKET_FLOOR || (spread <= STALL_WIDTH && stalled >= STALL_STEPS)) {
      t->error = err;
      t->spread = s * spread;
      return ARL_ENGINE_OK;
    }
    t->tail = false;
    if (track && f > F_TRACKED) track = false;
    const int32_t spent = spend(b, track ? 2 * m * m : m * m);
    if (spent != ARL_ENGINE_OK) return spent;
    if (track) {  // both products on one pass over each row
      for (int64_t i = 0; i < m; ++i) {
        const double* const row = w.kmat + i * m;
        double sum = 0.0;
        double signalled = cw.e[i];
        for (int64_t j = 0; j < m; ++j) {
          sum = sum + row[j] * p[j];
          signalled = signalled + row[j] * c[j];
        }
        q[i] = sum;
        c_next[i] = signalled;
      }
      double* const swap_c = c;
      c = c_next;
      c_next = swap_c;
    } else {
      for (int64_t i = 0; i < m; ++i) {
        const double* const row = w.kmat + i * m;
        double sum = 0.0;
        for (int64_t j = 0; j < m; ++j) sum = sum + row[j] * p[j];
        q[i] = sum;
      }
    }
    double* const swap = p;
    p = q;
    q = swap;
    s_prev = s;
    f_prev = f;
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
int32_t open_chart(const rl_kernel& f, const rl_accuracy& acc, Result* result, int32_t* most, int32_t* panels,
                   int32_t least_nodes = ACCURATE_ARL_ORDER + 1) {
  result->error = NAN_VALUE;
  result->nodes = 0;
  result->panels = 0;
  if (!f.valid) return ARL_ENGINE_BAD_ARGUMENT;
  const int32_t largest = check_accuracy(acc, f, least_nodes);
  if (largest < 0) return -largest;
  *most = largest;
  *panels = first_panels(f, acc, largest);
  return ARL_ENGINE_OK;
}

// One rule of the doubling at `panels`: its states, its work and the rule
// prepared on them.
struct rule_step {
  int32_t m;
  rule_work w;
  rule r;
};

int32_t prepare_step(const rl_kernel& f, int32_t panels, double* work, rule_step* step, bool kernel) {
  step->m = states_of(f.one_sided, panels, ACCURATE_ARL_ORDER);
  step->w = split(work, step->m);
  return prepare_rule(f, panels, ACCURATE_ARL_ORDER, step->w, &step->r, kernel);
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
int32_t double_rules(const rl_kernel& f, int32_t panels, int32_t most, double* work,
                     Result* result, Visit visit, bool kernel = true) {
  for (;;) {
    rule_step step{};  // a visit reads step.r only after a successful preparation
    const int32_t prepared = prepare_step(f, panels, work, &step, kernel);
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

int32_t chart_arl(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                  double* work, int64_t work_doubles, chart_arl_result* result) {
  rl_kernel f;
  ewma_rl_kernel(delta, lambda, k, chart, &f);
  return kernel_arl(f, acc, work, work_doubles, result);
}

int32_t kernel_arl(const rl_kernel& f, const rl_accuracy& acc, double* work, int64_t work_doubles,
                   chart_arl_result* result) {
  return kernel_arl_difference(f, acc, nullptr, work, work_doubles, result);
}

namespace {

// The ARL by the refined solve on the doubling of the rules: the one loop
// behind chart_arl, kernel_arl, kernel_arl_difference and accurate_arl.
// `compact` keeps the refined solve's arrays in 3 m^2 + 13 m doubles (no
// steady state); least_nodes is the smallest largest rule accepted.
int32_t arl_on_rules(const rl_kernel& f, const rl_accuracy& acc, rl_difference* difference, double* work,
                     int64_t work_doubles, bool compact, int32_t least_nodes, chart_arl_result* result) {
  result->arl = NAN_VALUE;
  if (difference != nullptr) {
    difference->value = NAN_VALUE;
    difference->error = NAN_VALUE;
    if (!finite(difference->second) || !(difference->second >= f.lo && difference->second <= f.hi) ||
        !(difference->tolerance > 0.0)) {
      result->error = NAN_VALUE;
      result->nodes = 0;
      result->panels = 0;
      return finish(result, ARL_ENGINE_BAD_ARGUMENT);
    }
  }
  second_start second;
  second.pair = difference != nullptr;
  second.at = difference != nullptr ? static_cast<long double>(difference->second) : 0.0L;
  double previous_difference = NAN_VALUE;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(f, acc, result, &most, &panels, least_nodes);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  if (acc.eps < ACCURATE_ARL_MIN_EPS) return finish(result, ARL_ENGINE_BELOW_FLOOR);
  const int32_t largest_rule = (most * ACCURATE_ARL_ORDER) + (f.one_sided ? 1 : 0);
  const int64_t need = compact ? compact_doubles(largest_rule) : chart_arl_work_doubles(acc.max_nodes);
  if (compact && f.steady) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  const x87_extended_scope extended;  // 64-bit precision for the refined solve, the caller's state after
  double previous = NAN_VALUE;
  bool have_previous = false;
  int32_t imprecise = 0;  // rules in a row whose rounding alone exceeds eps
  const auto visit = [&](const rule_step& step, int32_t status) {
    double arl = NAN_VALUE;
    double step_change = 0.0;
    if (status == ARL_ENGINE_OK)
      status = refined_arl_on_rule(f, result->panels, 0x1p-4 * acc.eps, step.r,
                                   compact ? compact_layout(work, step.m) : chart_layout(step.w, work, step.m), &arl,
                                   &step_change, &second);  // 0x1p-4 = 0.0625: a first step within eps/16 suffices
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
      // The drop's estimate: its change, and the rounding of its terms,
      // 2^-52 of their sizes (the solution's components are each rounded to
      // double; what the long double system's own error moves them by lies
      // along the dominant eigenvector, which the two start rows weigh
      // alike).
      const double d_error = second.pair ? std::fabs(second.drop - previous_difference) + 0x1p-52 * second.scale : 0.0;
      if (second.pair) difference->error = d_error;
      if (change + rounding <= acc.eps && (!second.pair || d_error <= difference->tolerance)) {
        result->arl = arl;
        if (second.pair) difference->value = second.drop;
        return ARL_ENGINE_OK;
      }
    } else {
      result->error = NAN_VALUE;
    }
    previous_difference = second.drop;
    imprecise = rounding > acc.eps ? imprecise + 1 : 0;
    if (imprecise >= 2) {
      result->error = rounding;
      return ARL_ENGINE_IMPRECISE;
    }
    previous = arl;
    have_previous = true;
    return NEXT_RULE;
  };
  return double_rules(f, panels, most, work, result, visit, false);
}

}  // namespace

int32_t kernel_arl_difference(const rl_kernel& f, const rl_accuracy& acc, rl_difference* difference, double* work,
                              int64_t work_doubles, chart_arl_result* result) {
  return arl_on_rules(f, acc, difference, work, work_doubles, false, ACCURATE_ARL_ORDER + 1, result);
}

int32_t ewma_accurate_two_sided(double delta, double lambda, double k, double z0, const rl_accuracy& acc,
                                double* work, int64_t work_doubles, chart_arl_result* result) {
  ewma_chart_options chart;
  chart.head_start = z0;
  rl_kernel f;
  ewma_rl_kernel(delta, lambda, k, chart, &f);
  return arl_on_rules(f, acc, nullptr, work, work_doubles, true, ACCURATE_ARL_ORDER, result);
}

int64_t rl_distribution_work_doubles(int32_t max_nodes, int64_t upto) {
  const int64_t base = chart_arl_work_doubles(max_nodes);
  if (base < 0 || upto < 1 || upto > (int64_t{1} << 40)) return -1;
  return base + CHAIN_VECTORS * resolved_max_nodes(max_nodes) + 2 * upto;
}

namespace {

// The statuses that end a call at once, whatever rule is next.
bool ends_call(int32_t status) { return status == RL_STOPPED || status == RL_WORK_LIMIT; }

// a = 0 (the EWMA chart's lambda = 1, the Shewhart chart): each step
// signals with probability p whatever came before (two-sided
// Phi(lo' - delta) + Phi(delta - hi'), upper Phi(delta - hi'), with
// hi' = (hi - c)/b and lo' = (lo - c)/b), so the run length is geometric
// from the start. The chance of no signal, 1 - p, is taken directly where
// p > 1/2. False where p is below the double range for the mean 1/p.
bool shewhart(const rl_kernel& f, geometric* g, double* p_out) {
  const double top = (f.hi - f.c) / f.b;
  const double bottom = (f.lo - f.c) / f.b;
  const double above = normal_cdf(f.delta - top);
  const double p = f.one_sided ? above : normal_cdf(bottom - f.delta) + above;
  if (!(p >= TINY)) return false;
  *g = make_geometric(1.0, 0.0, p < 1.0 ? p : 1.0);
  if (p > 0.5) {
    const double stay = normal_cdf(top - f.delta);
    g->keep = f.one_sided ? stay : stay - normal_cdf(bottom - f.delta);
  }
  *p_out = p;
  return true;
}

// The smallest j >= 1 at which the tail meets hit(S, F), by doubling and
// bisection (both are monotone in j); 0 beyond 2^52 steps.
template <typename Hit>
int64_t first_in_tail(const geometric& g, Hit hit) {
  const auto meets = [&](int64_t j) {
    double s = 0.0;
    double f = 0.0;
    geometric_at(g, j, &s, &f);
    return hit(s, f);
  };
  int64_t hi = 1;
  while (!meets(hi)) {
    if (hi >= (int64_t{1} << 52)) return 0;
    hi = 2 * hi;
  }
  int64_t lo = hi / 2;  // not met (0: the tail's start)
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (meets(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// Fills S and F from `from` + 1 to upto from the tail, each kept monotone
// against the value before it.
void fill_tail(const geometric& g, int64_t from, int64_t upto, double* survival, double* distribution) {
  double s_prev = from >= 1 ? survival[from - 1] : 1.0;
  double f_prev = distribution != nullptr && from >= 1 ? distribution[from - 1] : 0.0;
  for (int64_t n = from + 1; n <= upto; ++n) {
    double s = 0.0;
    double f = 0.0;
    geometric_at(g, n - from, &s, &f);
    if (s > s_prev) s = s_prev;
    if (f < f_prev) f = f_prev;
    survival[n - 1] = s;
    if (distribution != nullptr) distribution[n - 1] = f;
    s_prev = s;
    f_prev = f;
  }
}

// Counts the preparation of a rule (the kernel, and the stationary
// distribution's factors for the steady state) against the budget.
int32_t spend_on_rule(budget* b, const rl_kernel& f, int32_t m) {
  const int64_t mm = static_cast<int64_t>(m) * m;
  return spend(b, f.steady ? mm * (m / 3 + 2 + STATIONARY_STEPS) : mm);
}

}  // namespace

int32_t rl_distribution(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                        int64_t upto, double* survival, double* distribution, double* work, int64_t work_doubles,
                        rl_distribution_result* result) {
  rl_kernel f;
  ewma_rl_kernel(delta, lambda, k, chart, &f);
  return kernel_rl_distribution(f, acc, upto, survival, distribution, work, work_doubles, result);
}

int32_t kernel_rl_distribution(const rl_kernel& f, const rl_accuracy& acc, int64_t upto, double* survival,
                               double* distribution, double* work, int64_t work_doubles,
                               rl_distribution_result* result) {
  result->mean = NAN_VALUE;
  result->mean_error = NAN_VALUE;
  result->rho = result->rho_lo = result->rho_hi = NAN_VALUE;
  result->tail_from = 0;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(f, acc, result, &most, &panels);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  const int64_t need = rl_distribution_work_doubles(acc.max_nodes, upto);
  if (need < 0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  if (f.a == 0.0) {
    geometric g;
    double p = 0.0;
    if (!shewhart(f, &g, &p)) return finish(result, ARL_ENGINE_UNUSABLE);
    fill_tail(g, 0, upto, survival, distribution);
    result->error = 0.0;
    result->mean = 1.0 / p;
    result->mean_error = 0x1p-50;  // 8.9e-16: the rounding of p
    result->rho = result->rho_lo = result->rho_hi = g.keep;
    return finish(result, ARL_ENGINE_OK);
  }
  // The previous rule's survival function and distribution sit at the end
  // of the work area; the current ones are written into the caller's arrays.
  double* const previous = work + (need - 2 * upto);
  double* const previous_f = previous + upto;
  bool have_previous = false;
  double previous_mean = NAN_VALUE;
  budget b = make_budget(acc);
  return double_rules(f, panels, most, work, result, [&](const rule_step& step, int32_t status) {
    b.nodes = step.m;
    b.step = 0;
    if (status == ARL_ENGINE_OK) status = spend_on_rule(&b, f, step.m);
    const chain_work cw = split_chain(work, step.m);
    chain ch{};
    if (status == ARL_ENGINE_OK) status = chain_on_rule(f, step.r, step.w, cw, &b, &ch);
    walk_end t{};
    bool walk_failed = false;
    if (status == ARL_ENGINE_OK) {
      status = walk(step.r, step.w, cw, ch, acc.eps, &b, &t, [&](int64_t n, double s, double fn) {
        survival[n - 1] = s;
        if (distribution != nullptr) distribution[n - 1] = fn;
        return n < upto;
      });
      walk_failed = status == ARL_ENGINE_NOT_CONVERGED;
    }
    if (ends_call(status)) return status;
    if (status != ARL_ENGINE_OK) {
      have_previous = false;
      // The step limit: a finer rule would not settle the tail sooner. (A
      // rule too coarse for the chart gives no usable chain, UNUSABLE or
      // SINGULAR: the next rule is tried.)
      return walk_failed ? status : NEXT_RULE;
    }
    const bool tail_used = t.tail && t.from < upto;
    if (tail_used) fill_tail(t.g, t.from, upto, survival, distribution);
    double change = 0.0;
    if (have_previous) {
      for (int64_t n = 0; n < upto; ++n) {
        const double d = std::fabs(survival[n] - previous[n]);
        if (d > change) change = d;
        if (distribution != nullptr) {
          const double e = std::fabs(distribution[n] - previous_f[n]);
          if (e > change) change = e;
        }
      }
    }
    const double tail_error = tail_used ? t.error : 0.0;
    const double error = change > tail_error ? change : tail_error;
    const double mean_change = have_previous ? std::fabs(ch.mean - previous_mean) / ch.mean : NAN_VALUE;
    result->error = have_previous ? error : NAN_VALUE;
    // The mean is accepted at eps, or at the rounding of the solve where it
    // is larger.
    const double mean_floor = chain_rounding(step.m);
    const double mean_wanted = acc.eps > mean_floor ? acc.eps : mean_floor;
    const double wanted = tail_used ? at_rounding(acc.eps, step.m) : acc.eps;
    if (have_previous && error <= wanted && mean_change <= mean_wanted) {
      result->mean = ch.mean;
      result->mean_error = mean_change > mean_floor ? mean_change : mean_floor;  // never below the rounding
      result->rho = 1.0 - ch.d;
      result->rho_lo = 1.0 - ch.d_hi;
      result->rho_hi = 1.0 - ch.d_lo;
      result->tail_from = tail_used ? t.from : 0;
      return ARL_ENGINE_OK;
    }
    for (int64_t n = 0; n < upto; ++n) previous[n] = survival[n];
    if (distribution != nullptr) {
      for (int64_t n = 0; n < upto; ++n) previous_f[n] = distribution[n];
    }
    previous_mean = ch.mean;
    have_previous = true;
    return NEXT_RULE;
  });
}

int32_t rl_distribution(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                        int64_t upto, double* survival, double* work, int64_t work_doubles,
                        rl_distribution_result* result) {
  return rl_distribution(delta, lambda, k, chart, acc, upto, survival, nullptr, work, work_doubles, result);
}

int64_t rl_quantile_work_doubles(int32_t max_nodes, int32_t count) {
  const int64_t base = chart_arl_work_doubles(max_nodes);
  if (base < 0 || count < 1 || count > (1 << 20)) return -1;
  return base + CHAIN_VECTORS * resolved_max_nodes(max_nodes) + 7 * static_cast<int64_t>(count);
}

int32_t rl_quantiles(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                     const double* alpha, int32_t count, int64_t* quantile, double* margin, double* level_error,
                     double* work, int64_t work_doubles, rl_quantile_result* result) {
  rl_kernel f;
  ewma_rl_kernel(delta, lambda, k, chart, &f);
  return kernel_rl_quantiles(f, acc, alpha, count, quantile, margin, level_error, work, work_doubles, result);
}

int32_t kernel_rl_quantiles(const rl_kernel& f, const rl_accuracy& acc, const double* alpha, int32_t count,
                            int64_t* quantile, double* margin, double* level_error, double* work,
                            int64_t work_doubles, rl_quantile_result* result) {
  result->rho = NAN_VALUE;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(f, acc, result, &most, &panels);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  const int64_t need = rl_quantile_work_doubles(acc.max_nodes, count);
  if (need < 0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  for (int32_t i = 0; i < count; ++i) {
    if (!finite(alpha[i]) || alpha[i] <= 0.0 || alpha[i] >= 1.0) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  }
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  // Each level is judged where its probability is accurate: alpha < 1/2 by
  // F_n = P(RL <= n) >= alpha, the others by S_n = P(RL > n) <= 1 - alpha
  // (exact for alpha >= 1/2). The values compared are F or S accordingly;
  // at n = 0 they are exactly 0 and 1.
  const auto by_f = [&](int32_t i) { return alpha[i] < 0.5; };
  const auto target = [&](int32_t i) { return by_f(i) ? alpha[i] : 1.0 - alpha[i]; };
  const auto value = [&](int32_t i, double s, double fn) { return by_f(i) ? fn : s; };
  const auto hit = [&](int32_t i, double s, double fn) { return by_f(i) ? fn >= alpha[i] : s <= 1.0 - alpha[i]; };
  // Per alpha: the value at q and q - 1 on this rule and the previous one,
  // the previous rule's quantile, and the error of the tail there.
  double* const at_q = work + (need - 7 * static_cast<int64_t>(count));
  double* const at_q1 = at_q + count;
  double* const prev_q = at_q1 + count;
  double* const prev_q1 = prev_q + count;
  double* const prev_n = prev_q1 + count;  // quantiles as doubles (exact below 2^53)
  double* const found = prev_n + count;    // 1 once found on this rule
  double* const tail_err = found + count;  // the tail's error at q (0: found on the walk)
  // The margins: the distance of the target from the values at q and q - 1,
  // the nearer one; at q = 1 from the value at q alone, the value at 0
  // being exact.
  const auto margins = [&]() {
    for (int32_t i = 0; i < count; ++i) {
      const double a = std::fabs(at_q[i] - target(i));
      const double b = std::fabs(at_q1[i] - target(i));
      margin[i] = (quantile[i] == 1 || a < b) ? a : b;
    }
  };
  // The quantiles still open after `from`, from the geometric tail, with
  // its error there: the direction's part declines with the tail,
  // spread S_q/S_from, and the rounding of d (relative tau) gives
  // S_q j d tau.
  const auto from_tail = [&](const geometric& g, int64_t from, double spread, double tau) {
    for (int32_t i = 0; i < count; ++i) {
      if (found[i] != 0.0) continue;
      const int64_t j = first_in_tail(g, [&](double s, double fn) { return hit(i, s, fn); });
      if (j == 0) return ARL_ENGINE_UNUSABLE;  // beyond 2^52 steps
      double s = 0.0;
      double fn = 0.0;
      geometric_at(g, j, &s, &fn);
      at_q[i] = value(i, s, fn);
      const double declined = g.s > 0.0 ? spread * (s / g.s) : spread;
      tail_err[i] = declined + s * ((static_cast<double>(j) * g.d) * tau);
      geometric_at(g, j - 1, &s, &fn);
      at_q1[i] = value(i, s, fn);
      quantile[i] = from + j;
      found[i] = 1.0;
    }
    return ARL_ENGINE_OK;
  };
  for (int32_t i = 0; i < count; ++i) found[i] = 0.0;
  const auto report = [&](double error) {
    if (level_error == nullptr) return;
    for (int32_t i = 0; i < count; ++i) level_error[i] = error;
  };
  if (f.a == 0.0) {
    geometric g;
    double p = 0.0;
    if (!shewhart(f, &g, &p)) return finish(result, ARL_ENGINE_UNUSABLE);
    const int32_t status = from_tail(g, 0, 0.0, 0.0);
    if (status != ARL_ENGINE_OK) return finish(result, status);
    margins();
    report(0.0);
    result->error = 0.0;
    result->rho = g.keep;
    return finish(result, ARL_ENGINE_OK);
  }
  bool have_previous = false;
  budget b = make_budget(acc);
  return double_rules(f, panels, most, work, result, [&](const rule_step& step, int32_t status) {
    b.nodes = step.m;
    b.step = 0;
    for (int32_t i = 0; i < count; ++i) {
      found[i] = 0.0;
      tail_err[i] = 0.0;
    }
    if (status == ARL_ENGINE_OK) status = spend_on_rule(&b, f, step.m);
    const chain_work cw = split_chain(work, step.m);
    chain ch{};
    if (status == ARL_ENGINE_OK) status = chain_on_rule(f, step.r, step.w, cw, &b, &ch);
    walk_end t{};
    bool walk_failed = false;
    bool tail_used = false;
    if (status == ARL_ENGINE_OK) {
      double last_s = 1.0;
      double last_f = 0.0;
      int32_t open = count;
      // Walks until every quantile is found or the tail is geometric.
      status = walk(step.r, step.w, cw, ch, acc.eps, &b, &t, [&](int64_t n, double s, double fn) {
        for (int32_t i = 0; i < count; ++i) {
          if (found[i] == 0.0 && hit(i, s, fn)) {
            found[i] = 1.0;
            quantile[i] = n;
            at_q[i] = value(i, s, fn);
            at_q1[i] = value(i, last_s, last_f);
            --open;
          }
        }
        last_s = s;
        last_f = fn;
        return open > 0;
      });
      walk_failed = status == ARL_ENGINE_NOT_CONVERGED;
      if (status == ARL_ENGINE_OK && open > 0) {
        tail_used = true;
        status = from_tail(t.g, t.from, t.spread, ch.tau);
      }
    }
    if (ends_call(status)) return status;
    if (status != ARL_ENGINE_OK) {
      have_previous = false;
      // The step limit: a finer rule would not settle the tail sooner; a
      // rule too coarse for the chart gives no usable chain, and the next
      // rule is tried.
      return walk_failed ? status : NEXT_RULE;
    }
    const double wanted = tail_used ? at_rounding(acc.eps, step.m) : acc.eps;
    // Each level's error: the change of its probabilities at q and q - 1
    // from the previous rule, or the tail's error there where larger. A
    // quantile that moved between the rules is settled only when it is
    // uncertain on both, its probabilities within the accuracy of the level
    // (the distribution moves by less than that a step there); its error
    // then covers its margins, so it is not called certain.
    bool same = have_previous;
    double change = 0.0;
    for (int32_t i = 0; i < count; ++i) {
      double e = tail_err[i];
      if (have_previous) {
        const double d0 = std::fabs(at_q[i] - prev_q[i]);
        const double d1 = std::fabs(at_q1[i] - prev_q1[i]);
        if (d0 > e) e = d0;
        if (d1 > e) e = d1;
        if (static_cast<double>(quantile[i]) != prev_n[i]) {
          const double now = std::fabs(at_q[i] - target(i)) < std::fabs(at_q1[i] - target(i))
                                 ? std::fabs(at_q[i] - target(i))
                                 : std::fabs(at_q1[i] - target(i));
          const double before = std::fabs(prev_q[i] - target(i)) < std::fabs(prev_q1[i] - target(i))
                                    ? std::fabs(prev_q[i] - target(i))
                                    : std::fabs(prev_q1[i] - target(i));
          const double wider = now > before ? now : before;
          if (wider > wanted) same = false;
          if (wider > e) e = wider;
        }
      }
      if (level_error != nullptr) level_error[i] = e;
      if (e > change) change = e;
    }
    if (have_previous) result->error = change;
    if (same && change <= wanted) {
      margins();
      result->rho = 1.0 - ch.d;
      return ARL_ENGINE_OK;
    }
    for (int32_t i = 0; i < count; ++i) {
      prev_q[i] = at_q[i];
      prev_q1[i] = at_q1[i];
      prev_n[i] = static_cast<double>(quantile[i]);
    }
    have_previous = true;
    return NEXT_RULE;
  });
}

int32_t rl_quantiles(double delta, double lambda, double k, const ewma_chart_options& chart, const rl_accuracy& acc,
                     const double* alpha, int32_t count, int64_t* quantile, double* margin, double* work,
                     int64_t work_doubles, rl_quantile_result* result) {
  return rl_quantiles(delta, lambda, k, chart, acc, alpha, count, quantile, margin, nullptr, work, work_doubles,
                      result);
}

}  // namespace zbk
