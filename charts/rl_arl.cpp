// The ARL by the refined solve on the doubling of the rules: the one loop
// behind chart_arl, kernel_arl, kernel_arl_difference and accurate_arl (see
// charts/run_length.h).
#include "charts/run_length.h"

#include <cmath>
#include <limits>

#include "charts/arl_engine_solvers.h"
#include "charts/extended.h"
#include "charts/double_kernel.h"
#include "charts/kernel_exp.h"
#include "charts/rl_internal.h"
#include "charts/rl_kernel.h"
#include "ewma/ewma_arl.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/normal_cdf.h"
#include "platform/x87.h"

namespace zbk {

namespace rl_internal {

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
  double* spare;  // m doubles the solve leaves alone (the chart layout's start row), or nullptr
};

// In a rule's work (the steady state's u and the kernel's high halves in
// the space the stationary solve used) and the extra beyond it.
refined_layout chart_layout(const rule_work& w, double* work, int32_t m) {
  const refined_extra e = split_extra(work, m);
  return {w.kmat, w.kzero, e.klo, w.t1, w.t2, w.perm, e.r, e.yhi, e.ylo, e.vhi, e.vlo, e.shi, e.slo, w.u, w.start};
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
  l.spare = nullptr;
  return l;
}

// Phi(u) in long double for any u: the lower tail directly, the upper one
// as 1 - Phi(-u) (at least 1/2, so no cancellation to speak of).
long double ext_normal_cdf(long double u) {
  return u <= 0.0L ? ext_normal_cdf_negative(u) : 1.0L - ext_normal_cdf_negative(-u);
}

// The ARL on one rule by the refined solve (charts/extended.h): the states and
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
  // The exit above hi: with `exit` (a kernel absorbed at both ends) the
  // probability that the chain started at the kernel's start leaves above
  // hi rather than below lo, P = e(start) + r_start . p with (I - K) p = e, e
  // the probabilities of leaving above from each state, by a second refined
  // solve on the same factors.
  bool exit = false;
  double exit_up = 0.0;
  double exit_step = 0.0;
};

// The ARL of a two-sided chart in control on its mirrored states, folded:
// with K[m-1-i][m-1-j] = K[i][j] the solution has x[m-1-i] = x[i], so the
// upper half solves (I - K') x = 1 with K'[i][j] = K[i][j] + K[i][m-1-j]
// (i, j < m/2, each sum rounded once in long double), and the run length is
// 1 + s' . x with s'[j] = s[j] + s[m-1-j] for any start row s (the steady
// state's u^T K is (u'^T K') with u'[i] = u[i] + u[m-1-i]). The arrays of
// the layout hold the half system at its own stride m/2; the full rows are
// formed in e.t, e.r (free until the solve).
template <typename Row>
int32_t folded_arl_on_rule(const rl_kernel& f, const rule& r, const ext_form& x, double enough,
                           const refined_layout& e, const Row& kernel_row_ext, double* arl, double* step_change) {
  const int64_t m = r.m;
  const int64_t h = m / 2;
  const auto fold_row = [&](double* hi, double* lo) {
    for (int64_t j = 0; j < h; ++j) {
      ext_store(ext_load(e.t[j], e.r[j]) + ext_load(e.t[m - 1 - j], e.r[m - 1 - j]), hi + j, lo + j);
    }
  };
  for (int64_t i = 0; i < h; ++i) {
    kernel_row_ext(ext_load(e.yhi[i], e.ylo[i]), e.t, e.r);
    double* const hi = e.khi + i * h;
    fold_row(hi, e.klo + i * h);
    double* const row = e.factors + i * h;
    for (int64_t j = 0; j < h; ++j) row[j] = -hi[j];
    row[i] = row[i] + 1.0;
  }
  if (f.steady) {
    for (int64_t j = 0; j < h; ++j) {
      long double sum = 0.0L;
      for (int64_t i = 0; i < h; ++i) {
        const long double weight = static_cast<long double>(e.u[i]) + static_cast<long double>(e.u[m - 1 - i]);
        sum = sum + weight * ext_load(e.khi[i * h + j], e.klo[i * h + j]);
      }
      ext_store(sum, e.shi + j, e.slo + j);
    }
  } else {
    kernel_row_ext(x.start, e.t, e.r);
    fold_row(e.shi, e.slo);
  }
  for (int64_t i = 0; i < h; ++i) e.perm[i] = static_cast<double>(i);
  double* const scratch = e.x3 + h;  // last columns, then row bounds
  double big = 0.0;
  const auto n = static_cast<int32_t>(h);
  const int32_t factored = arl_engine_factor(e.factors, n, e.perm, scratch, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  long double value = 0.0L;
  const int32_t solved = ext_refined_arl(e.factors, n, e.perm, scratch, big, e.khi, e.klo, e.shi, e.slo, enough, e.x3,
                                         e.t, e.r, &value, step_change);
  if (solved != ARL_ENGINE_OK) return solved;
  const auto rounded = static_cast<double>(value);
  if (rounded < 1.0) return ARL_ENGINE_UNUSABLE;
  *arl = rounded;
  return ARL_ENGINE_OK;
}

// The ARL on one rule with the kernel in double: where the entries' own
// rounding moves the run length by far less than the accuracy asked, the
// long double kernel (some ten times the cost of an entry) is not needed.
// The rule's states and weights, K at the shift and the start row are formed
// in double, I - K factored in double and the solution refined with residuals
// in long double (ext_refined_double), so the solve's own rounding is taken
// out and what remains is the entries'.
//
// That remainder is bounded from the solution: with |dK| <= e |K| entrywise
// (K >= 0) the solution moves by at most (I - K)^-1 |dK| x <= e x_max x, since
// K x <= x; so the run length moves by at most e x_max relative, and
// *entry_rounding receives C 2^-53 (x_max + 1). An entry's relative error
// from the roundings of z = (y_j - (a y + c))/b - delta (each of the nodes,
// the centre, the difference and the scaling: |dz| <= 2^-53 (G + 3 |z|), G =
// ((|a| + 3) H + |c|)/b with H the larger end in magnitude), of -z^2/2, of
// the exponential (kernel_exp, 4.5 units) and of the weight is at most 2^-53
// (G |z| + 4 z^2 + 12.5); weighed by the row's masses (sum K |z| <= 0.8, sum
// K z^2 <= 1 for the normal density) at most 2^-53 (0.8 G + 16.5) <=
// 2^-53 (G + 20), the one-sided chart's atom (the
// normal tail) adding 8, the fold's sums 1, and the entries left out beyond
// |z| = 10 (each below phi(10) = 7.7e-23 of its weight) a normal mass far
// below 2^-53. The steady state's start row u^T K adds m 2^-53 (not
// multiplied by x_max).

// Where the double form is tried first: the accuracy at least this (below
// it the bound on its entries' rounding rarely meets eps for a run length
// of any length).
constexpr double DOUBLE_FORM_EPS = 0x1p-40;  // 9.1e-13

// The share of eps the double entries' rounding may take.
constexpr double DOUBLE_SHARE = 0.25;

// The whole-interval rules: one Gauss-Legendre rule of some order over the
// chart's interval, where the kernel in double is taken (no second start or
// exit) and the interval is at most WHOLE_MAX_WIDTHS
// kernel widths b. The kernel is an entire function of the states and the
// run length smooth on the interval, so one rule of order n converges
// faster in n than panels of 12 whose nodes crowd at every panel's ends: at
// 1e-9 about 1.7 nodes a kernel width against 2.6 to 3.5 (measured over the
// committed reference designs). The orders are the even ones of
// GL_TABULATED from WHOLE_MIN_ORDER on (even, so that the in-control
// two-sided chart folds).
constexpr double WHOLE_MAX_WIDTHS = 60.0;
constexpr int32_t WHOLE_MAX_ORDER = 160;  // the largest tabulated order
// The smallest order taken: below, two rules of neighbouring orders were
// seen to agree far closer than either is to the run length (8 and 12
// nodes: 2e-10 apart, both 4e-9 off, for lambda 0.75, k 3, delta 2).
constexpr int32_t WHOLE_MIN_ORDER = 10;
static_assert(WHOLE_MAX_ORDER >= ACCURATE_ARL_ORDER);

// The first order: a W + c for an interval W kernel widths wide, with (a, c)
// by the accuracy (read by comparisons, as the panels' widths are), a and c
// smaller by 0.1 and 1 for a shifted chart below 1e-7: nine in ten of the
// reference designs meet eps at that order.
constexpr double WHOLE_EPS[] = {1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12};
constexpr double WHOLE_PER_WIDTH[] = {1.2, 1.5, 1.55, 1.62, 1.7, 1.8, 1.9, 2.0, 2.1};
constexpr double WHOLE_EXTRA[] = {2.0, 3.0, 4.0, 4.0, 5.0, 5.0, 6.0, 7.0, 8.0};

// The next order: the smallest tabulated one at least 1.2 times n and n + 4;
// 0 past the largest. Over that step the error shrinks by a factor of a
// thousand or more (about tenfold for every 5 % more nodes at these
// orders), so the change between the two rules measures the coarser rule's
// error, which bounds the finer's.
int32_t whole_order_at_least(double nodes) {
  for (const int32_t order : GL_TABULATED) {
    if (order >= WHOLE_MIN_ORDER && order % 2 == 0 && static_cast<double>(order) >= nodes) return order;
  }
  return 0;
}

int32_t whole_first_order(const rl_kernel& f, double eps) {
  const double widths = (f.hi - f.lo) / f.b;
  if (!(widths <= WHOLE_MAX_WIDTHS)) return 0;
  int32_t i = 0;
  while (i < static_cast<int32_t>(sizeof WHOLE_EPS / sizeof WHOLE_EPS[0]) && eps < WHOLE_EPS[i]) ++i;
  // A shifted chart's run length needs fewer nodes than the in-control one
  // (measured: at 1e-9 about 1.6 W + 4 against 1.7 W + 5). Not for coarse
  // accuracies: rules of 8 to 12 nodes are not yet regular in their order
  // (two can agree far closer than either is to the run length).
  const double fewer = f.delta != 0.0 && eps < 1e-7 ? 1.0 : 0.0;
  return whole_order_at_least((WHOLE_PER_WIDTH[i] - 0.1 * fewer) * widths + (WHOLE_EXTRA[i] - fewer));
}

int32_t whole_next_order(int32_t n) {
  const double by_ratio = 1.2 * static_cast<double>(n);
  const double by_step = static_cast<double>(n) + 4.0;
  return whole_order_at_least(by_ratio > by_step ? by_ratio : by_step);
}

// The double kernel's rule: `panels` equal panels of the `order`-point
// Gauss-Legendre rule over the chart's interval, states from the top down
// into y and weights over b sqrt(2 pi) into w; the two-sided chart's lower
// half the exact mirror image of its upper half, the one-sided chart's
// barrier last.
void place_double_rule(const rl_kernel& f, int32_t panels, int32_t order, double* y, double* w) {
  const int64_t n = static_cast<int64_t>(panels) * order;
  double base[2 * WHOLE_MAX_ORDER];
  num_gauss_legendre(order, base, base + order);
  const double scale = 1.0 / (f.b * NORMAL_SQRT_2PI);
  const double half = (f.hi - f.lo) / (2.0 * static_cast<double>(panels));
  const bool mirrored = !f.one_sided && f.lo == -f.hi && f.c == 0.0;
  for (int32_t p = 0; p < panels; ++p) {
    const double centre = f.hi - (2.0 * static_cast<double>(p) + 1.0) * half;
    for (int32_t q = 0; q < order; ++q) {
      const int64_t j = static_cast<int64_t>(p) * order + q;
      if (mirrored && j >= n / 2) break;
      y[j] = centre + half * base[q];
      w[j] = (half * base[order + q]) * scale;
    }
  }
  if (mirrored) {
    for (int64_t j = n / 2; j < n; ++j) {
      y[j] = -y[n - 1 - j];
      w[j] = w[n - 1 - j];
    }
  }
  if (f.one_sided) y[n] = f.lo;
}

// The steady state's stationary distribution u on a whole-interval rule
// (into w.u; the kernel in control in double, folded to its upper half where
// the chart is symmetric, as prepare_rule does on the panels' rules).
int32_t whole_stationary(const rl_kernel& f, int32_t order, const rule& r, const rule_work& w,
                         const refined_layout& e) {
  const int64_t n = r.n;
  const int64_t m = r.m;
  double* const y = e.yhi;
  double* const v = e.vhi;
  place_double_rule(f, 1, order, y, v);
  const double inv_b = 1.0 / f.b;
  const bool symmetric = !f.one_sided && f.lo == -f.hi && f.c == 0.0;
  return stationary_on_rule(symmetric, m, w, [&](int64_t i, double* row) {
    const double c = centre_of(f, y[i]);
    double_kernel_row(c, inv_b, 0.0, n, y, v, row);
    if (f.one_sided) row[n] = normal_cdf((f.lo - c) * inv_b);
  });
}

int32_t double_arl_on_rule(const rl_kernel& f, int32_t panels, int32_t order, double enough, const rule& r,
                           const refined_layout& e, bool fold, double* arl, double* step_change,
                           double* entry_rounding) {
  if (f.steady && e.u == nullptr) return ARL_ENGINE_BAD_ARGUMENT;  // the compact layout has no steady state
  const int64_t n = r.n;
  const int64_t m = r.m;
  double* const y = e.yhi;
  double* const w = e.vhi;
  place_double_rule(f, panels, order, y, w);
  const double inv_b = 1.0 / f.b;
  const double delta = f.delta;
  // One row of K for the state `at`; entries beyond |z| = 10 are 0.
  const auto row_of = [&](double at, double* row) {
    const double c = centre_of(f, at);
    double_kernel_row(c, inv_b, delta, n, y, w, row);
    if (f.one_sided) row[n] = normal_cdf((f.lo - c) * inv_b - delta);
  };
  const int64_t s = fold ? m / 2 : m;  // the system's size and stride
  double* const kd = e.khi;
  double* const start = e.shi;
  if (fold) {
    for (int64_t i = 0; i < s; ++i) {
      row_of(y[i], e.t);  // e.t and e.r: m doubles each, free until the solve
      double* const folded = kd + i * s;
      for (int64_t j = 0; j < s; ++j) folded[j] = e.t[j] + e.t[m - 1 - j];
    }
  } else {
    for (int64_t i = 0; i < m; ++i) row_of(y[i], kd + i * m);
  }
  if (const double* const u = f.steady ? e.u : nullptr; u != nullptr) {
    // u^T K, with u (sum 1) from the in-control rule; folded, u'[i] = u[i] +
    // u[m - 1 - i].
    for (int64_t j = 0; j < s; ++j) start[j] = 0.0;
    for (int64_t i = 0; i < s; ++i) {
      const double ui = fold ? u[i] + u[m - 1 - i] : u[i];
      const double* const row = kd + i * s;
      for (int64_t j = 0; j < s; ++j) start[j] = start[j] + ui * row[j];
    }
  } else if (fold) {
    row_of(f.start, e.t);
    for (int64_t j = 0; j < s; ++j) start[j] = e.t[j] + e.t[m - 1 - j];
  } else {
    row_of(f.start, start);
  }
  for (int64_t i = 0; i < s; ++i) {
    const double* const k_row = kd + i * s;
    double* const row = e.factors + i * s;
    for (int64_t j = 0; j < s; ++j) row[j] = -k_row[j];
    row[i] = row[i] + 1.0;
  }
  for (int64_t i = 0; i < s; ++i) e.perm[i] = static_cast<double>(i);
  double* const scratch = e.x3 + s;  // last columns, then row bounds
  double big = 0.0;
  const auto size = static_cast<int32_t>(s);
  const int32_t factored = arl_engine_factor(e.factors, size, e.perm, scratch, &big);
  if (factored != ARL_ENGINE_OK) return factored;
  long double value = 0.0L;
  const int32_t solved =
      ext_refined_double(e.factors, size, e.perm, scratch, big, kd, start, enough, e.x3, e.t, e.r, &value, step_change);
  if (solved != ARL_ENGINE_OK) return solved;
  const auto rounded = static_cast<double>(value);
  if (rounded < 1.0) return ARL_ENGINE_UNUSABLE;
  double x_max = 0.0;
  for (int64_t i = 0; i < s; ++i) x_max = e.x3[i] > x_max ? e.x3[i] : x_max;
  const double ends = std::fabs(f.hi) > std::fabs(f.lo) ? std::fabs(f.hi) : std::fabs(f.lo);
  const double g = ((std::fabs(f.a) + 3.0) * ends + std::fabs(f.c)) * inv_b;
  const double c_bound = g + 20.0 + (f.one_sided ? 8.0 : 0.0) + (fold ? 1.0 : 0.0);
  *entry_rounding = c_bound * 0x1p-53 * (x_max + 1.0) + (f.steady ? static_cast<double>(m) * 0x1p-53 : 0.0);
  *arl = rounded;
  return ARL_ENGINE_OK;
}

// The ARL on one rule: in double first where *in_double (and the bound on
// the double entries' rounding at most `double_limit`, else *in_double is
// cleared for the rules after), otherwise by the long double kernel.
// *entry_rounding receives the double form's bound, 0 for the long double's.
int32_t refined_arl_on_rule(const rl_kernel& f, int32_t panels, double enough, const rule& r, const refined_layout& e,
                            double* arl, double* step_change, second_start* second, bool* in_double,
                            double double_limit, double* entry_rounding) {
  *entry_rounding = 0.0;
  if (f.steady && e.u == nullptr) return ARL_ENGINE_BAD_ARGUMENT;  // the compact layout has no steady state
  const bool plain = second == nullptr || (!second->pair && !second->exit);
  if (*in_double && plain) {
    const bool fold = !f.one_sided && f.lo == -f.hi && f.c == 0.0 && f.delta == 0.0;
    double bound = 0.0;
    const int32_t status = double_arl_on_rule(f, panels, ACCURATE_ARL_ORDER, enough, r, e, fold, arl, step_change, &bound);
    if (status == ARL_ENGINE_OK && bound <= double_limit) {
      *entry_rounding = bound;
      return ARL_ENGINE_OK;
    }
    *in_double = false;  // the finer rules' run lengths are no shorter: the long double form from here
  }
  const int64_t n = r.n;
  const int64_t m = r.m;
  const ext_form x = ext_form_of(f);
  const long double inv_lam = x.inv_b;
  const long double h = x.hi;
  const long double lo = x.lo;
  // The states (the two-sided chart's lower half the exact mirror image of
  // its upper half) and the weights over b sqrt(2 pi).
  // (the mirror image only where the kernel is symmetric: lo = -hi, c = 0)
  const bool mirrored = !f.one_sided && x.lo == -x.hi && x.c == 0.0L;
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
  // mirrored states: the lower half of the rows is the upper half reversed,
  // and so is the solution of (I - K) x = 1. Without a second start or an
  // exit to solve for, the system is folded to its upper half (a quarter of
  // the kernel, an eighth of the factorisation).
  if (mirrored && f.delta == 0.0 && (second == nullptr || (!second->pair && !second->exit))) {
    return folded_arl_on_rule(f, r, x, enough, e, kernel_row_ext, arl, step_change);
  }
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
  if (const double* const u = f.steady ? e.u : nullptr; u != nullptr) {
    // u^T K, with u (sum 1) from the in-control rule.
    for (int64_t j = 0; j < m; ++j) {
      long double sum = 0.0L;
      for (int64_t i = 0; i < m; ++i) {
        sum = sum + static_cast<long double>(u[i]) * ext_load(e.khi[i * m + j], e.klo[i * m + j]);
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
  if (second != nullptr && second->exit) {
    // e in the spare vector, each upper tail in long double, and e(start).
    const auto above = [&](long double y) {
      const long double centre = x.a * y + x.c;
      return ext_normal_cdf(shift - (h - centre) * inv_lam);
    };
    for (int64_t i = 0; i < m; ++i) e.spare[i] = static_cast<double>(above(ext_load(e.yhi[i], e.ylo[i])));
    long double up = 0.0L;
    const int32_t exited = ext_refined_solve(e.factors, r.m, e.perm, scratch, big, e.khi, e.klo, e.shi, e.slo, e.spare,
                                             above(x.start), enough, e.x3, e.t, e.r, &up, &second->exit_step);
    if (exited != ARL_ENGINE_OK) return exited;
    if (!(up >= 0.0L && up <= 1.0L)) return ARL_ENGINE_UNUSABLE;
    second->exit_up = static_cast<double>(up);
  }
  return ARL_ENGINE_OK;
}

// The ARL on the whole-interval rules (the kernel in double): orders from
// whole_first_order until the change between two plus the rounding bounds
// is at most eps. ARL_ENGINE_OK with the value in *result (panels 1, nodes
// the rule's states), or NEXT_RULE where the panels' rules must take over
// (*rounding_failed set where the double kernel's rounding bound was what
// failed, so that the long double kernel is taken at once).
int32_t whole_rules(const rl_kernel& f, const rl_accuracy& acc, double* work, bool compact, int32_t largest_rule,
                    chart_arl_result* result, bool* rounding_failed) {
  *rounding_failed = false;
  const bool fold = !f.one_sided && f.lo == -f.hi && f.c == 0.0 && f.delta == 0.0;
  double previous = NAN_VALUE;
  for (int32_t order = whole_first_order(f, acc.eps); order != 0; order = whole_next_order(order)) {
    rule r;
    r.n = order;
    r.m = states_of(f.one_sided, 1, order);
    r.lo = f.lo;
    r.h = f.hi;
    if (r.m > largest_rule) break;
    const rule_work w = split(work, r.m);
    const refined_layout e = compact ? compact_layout(work, r.m) : chart_layout(w, work, r.m);
    if (f.steady && whole_stationary(f, order, r, w, e) != ARL_ENGINE_OK) break;
    double arl = NAN_VALUE;
    double step_change = 0.0;
    double bound = 0.0;
    const int32_t status =
        double_arl_on_rule(f, 1, order, REFINE_ENOUGH * acc.eps, r, e, fold, &arl, &step_change, &bound);
    if (status != ARL_ENGINE_OK) break;
    if (bound > DOUBLE_SHARE * acc.eps) {
      *rounding_failed = true;
      return NEXT_RULE;
    }
    if (finite(previous)) {
      const double estimate = std::fabs(arl - previous) / arl + accurate_arl_rounding(arl, step_change) + bound;
      if (estimate <= acc.eps) {
        result->arl = arl;
        result->error = estimate;
        result->nodes = r.m;
        result->panels = 1;
        return ARL_ENGINE_OK;
      }
    }
    previous = arl;
  }
  return NEXT_RULE;
}

// The ARL by the refined solve on the doubling of the rules: the one loop
// behind chart_arl, kernel_arl, kernel_arl_difference and accurate_arl.
// `compact` keeps the refined solve's arrays in 3 m^2 + 13 m doubles (no
// steady state); least_nodes is the smallest largest rule accepted.
int32_t arl_on_rules(const rl_kernel& f, const rl_accuracy& acc, rl_difference* difference, rl_exit* exit, double* work,
                     int64_t work_doubles, bool compact, int32_t least_nodes, chart_arl_result* result) {
  result->arl = NAN_VALUE;
  if (exit != nullptr) {
    exit->value = NAN_VALUE;
    exit->error = NAN_VALUE;
    if (f.one_sided || f.steady || compact || difference != nullptr || !(exit->tolerance > 0.0)) {
      result->error = NAN_VALUE;
      result->nodes = 0;
      result->panels = 0;
      return finish(result, ARL_ENGINE_BAD_ARGUMENT);
    }
  }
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
  second.exit = exit != nullptr;
  double previous_exit = NAN_VALUE;
  int32_t most = 0;
  int32_t panels = 0;
  const int32_t opened = open_chart(f, acc, result, &most, &panels, least_nodes);
  if (opened != ARL_ENGINE_OK) return finish(result, opened);
  panels = arl_first_panels(f, acc, most);
  if (acc.eps < ACCURATE_ARL_MIN_EPS) return finish(result, ARL_ENGINE_BELOW_FLOOR);
  const int32_t largest_rule = (most * ACCURATE_ARL_ORDER) + (f.one_sided ? 1 : 0);
  const int64_t need = compact ? compact_doubles(largest_rule) : chart_arl_work_doubles(acc.max_nodes);
  if (compact && f.steady) return finish(result, ARL_ENGINE_BAD_ARGUMENT);
  if (work_doubles < need) return finish(result, ARL_ENGINE_SMALL_WORK);
  const x87_extended_scope extended;  // 64-bit precision for the refined solve, the caller's state after
  bool in_double = acc.eps >= DOUBLE_FORM_EPS;
  double previous = NAN_VALUE;
  bool have_previous = false;
  int32_t imprecise = 0;  // rules in a row whose rounding alone exceeds eps
  bool previous_fine = false;  // the previous rule's panels at most ACCURATE_ARL_FINE_WIDTH kernel widths wide
  int32_t fine_misses = 0;     // comparisons of two such rules in a row whose estimate exceeds eps
  const auto visit = [&](const rule_step& step, int32_t status) {
    const bool fine = (f.hi - f.lo) <= ACCURATE_ARL_FINE_WIDTH * f.b * static_cast<double>(result->panels);
    double arl = NAN_VALUE;
    double step_change = 0.0;
    double entry_rounding = 0.0;
    if (status == ARL_ENGINE_OK)
      status = refined_arl_on_rule(f, result->panels, REFINE_ENOUGH * acc.eps, step.r,
                                   compact ? compact_layout(work, step.m) : chart_layout(step.w, work, step.m), &arl,
                                   &step_change, &second, &in_double, DOUBLE_SHARE * acc.eps,
                                   &entry_rounding);  // 0x1p-4 = 0.0625: a first step within eps/16 suffices
    if (status != ARL_ENGINE_OK) {
      have_previous = false;
      previous_fine = false;
      fine_misses = 0;
      imprecise = 0;
      return NEXT_RULE;
    }
    // The estimate: the change from the previous rule plus the rounding the
    // refined solve leaves (as accurate_arl's).
    const double rounding = accurate_arl_rounding(arl, step_change) + entry_rounding;
    if (have_previous) {
      const double change = std::fabs(arl - previous) / arl;
      result->error = change + rounding;
      // The drop's estimate: its change, and the rounding of its terms,
      // 2^-52 of their sizes (the solution's components are each rounded to
      // double; what the long double system's own error moves them by lies
      // along the dominant eigenvector, which the two start rows weigh
      // alike).
      const double d_error = second.pair ? std::fabs(second.drop - previous_difference) + 0x1p-52 * second.scale : 0.0;
      if (difference != nullptr) difference->error = d_error;
      // The exit's: its change, and its solve's last step and rounding.
      const double x_error =
          second.exit ? std::fabs(second.exit_up - previous_exit) + second.exit_up * (second.exit_step + 0x1p-50) : 0.0;
      if (exit != nullptr) exit->error = x_error;
      if (change + rounding <= acc.eps && (difference == nullptr || d_error <= difference->tolerance) &&
          (exit == nullptr || x_error <= exit->tolerance)) {
        result->arl = arl;
        if (difference != nullptr) difference->value = second.drop;
        if (exit != nullptr) exit->value = second.exit_up;
        return ARL_ENGINE_OK;
      }
      // Two rules this fine differ by their rounding alone, which a finer
      // rule does not shrink: after ACCURATE_ARL_FINE_TRIES such misses of
      // the ARL's own estimate the call ends.
      fine_misses = fine && previous_fine && change + rounding > acc.eps ? fine_misses + 1 : 0;
      if (fine_misses >= ACCURATE_ARL_FINE_TRIES) return ARL_ENGINE_IMPRECISE;
    } else {
      result->error = NAN_VALUE;
    }
    previous_difference = second.drop;
    previous_exit = second.exit_up;
    imprecise = rounding > acc.eps ? imprecise + 1 : 0;
    if (imprecise >= 2) {
      result->error = rounding;
      return ARL_ENGINE_IMPRECISE;
    }
    previous = arl;
    have_previous = true;
    previous_fine = fine;
    return NEXT_RULE;
  };
  // The whole-interval rules first where they apply; the panels' rules from
  // the start where they give no value (an order past the largest, a
  // rounding bound beyond eps's share, a solve that fails).
  if (in_double && difference == nullptr && exit == nullptr && acc.start_panels == 0) {
    bool rounding_failed = false;
    const int32_t whole = whole_rules(f, acc, work, compact, largest_rule, result, &rounding_failed);
    if (whole != NEXT_RULE) return finish(result, whole);
    in_double = !rounding_failed;
    result->error = NAN_VALUE;
    result->nodes = 0;
    result->panels = 0;
  }
  return double_rules(f, panels, most, work, result, visit, false, true);
}

}  // namespace rl_internal

using namespace rl_internal;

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

int32_t kernel_arl_difference(const rl_kernel& f, const rl_accuracy& acc, rl_difference* difference, double* work,
                              int64_t work_doubles, chart_arl_result* result) {
  return arl_on_rules(f, acc, difference, nullptr, work, work_doubles, false, ACCURATE_ARL_ORDER + 1, result);
}

int32_t kernel_exit(const rl_kernel& f, const rl_accuracy& acc, rl_exit* exit, double* work, int64_t work_doubles,
                    chart_arl_result* result) {
  return arl_on_rules(f, acc, nullptr, exit, work, work_doubles, false, ACCURATE_ARL_ORDER + 1, result);
}

int32_t ewma_accurate_two_sided(double delta, double lambda, double k, double z0, const rl_accuracy& acc, double* work,
                                int64_t work_doubles, chart_arl_result* result) {
  ewma_chart_options chart;
  chart.head_start = z0;
  rl_kernel f;
  ewma_rl_kernel(delta, lambda, k, chart, &f);
  return arl_on_rules(f, acc, nullptr, nullptr, work, work_doubles, true, ACCURATE_ARL_ORDER, result);
}

}  // namespace zbk
