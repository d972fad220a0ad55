// The run-length engine's internals shared by its files (charts/rl_*.cpp):
// the constants, the rule and its work, the chain of the distribution, the
// doubling of the rules and the walk. Not installed; see charts/run_length.h
// for what the engine does.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "charts/rl_kernel.h"
#include "charts/run_length.h"

namespace zbk::rl_internal {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double GROWTH_LIMIT = 0x1p+900;  // 8.45e270: no solution component goes beyond
constexpr double TINY = 0x1p-900;          // 1.18e-271: a survival vector below this is negligible
constexpr double RATIO_FLOOR = 0x1p-500;   // 3.05e-151: nodes whose survival is below this fraction of the largest
                                           // are left out of the ratio bracket
constexpr double WALK_GROWTH = 0x1p+500;   // 3.27e150: a survival vector beyond this shows a rule too coarse
constexpr double BRACKET_FLOOR = 0x1p-50;  // 8.9e-16: a ratio bracket this narrow is rounding alone
constexpr double STALL_WIDTH = 0x1p-40;    // 9.1e-13: a bracket that stops shrinking below this is at rounding
constexpr int32_t STALL_STEPS = 64;
constexpr double STATIONARY_TOL = 0x1p-36;  // 1.46e-11: relative bracket of 1/(1 - rho) that certifies the eigenvalue
constexpr double STATIONARY_FINE = 0x1p-50;  // 8.9e-16: the bracket the eigenvector is then iterated on towards
constexpr int32_t STATIONARY_STEPS = 200;
constexpr double F_TRACKED = 0x1p-4;  // 0.0625: P(RL <= n) is summed from the signal probabilities up to this,
                                      // 1 - P(RL > n) beyond (relative rounding 2^-49 at most)

// A refinement step within this fraction of eps needs no second one.
constexpr double REFINE_ENOUGH = 0x1p-4;  // 0.0625

// Finite test on the bit pattern (quiet: a NaN raises nothing).
inline bool finite(double x) { return std::isfinite(x); }

// The rule and K at the shift delta: K (m x m) in kmat, the start row at
// z0 s in start, positions in x (m; the barrier last), weights in v (n),
// base (2 order) for the Gauss-Legendre rule on [-1, 1].
struct rule {
  int32_t n;  // quadrature nodes
  int32_t m;  // states
  double lo;  // lower end of the interval
  double h;   // the limit
};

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

// Where a walk ended: at the caller's wish, or with a geometric tail.
struct walk_end {
  int64_t from;  // the last n walked
  bool tail;     // the tail from `from` on is geometric (false: the caller had all it needed)
  geometric g;
  double error;   // the absolute error estimate of the geometric tail
  double spread;  // its part from the walk's direction, S_from (a_hi - a_lo)/a_lo, which declines with the tail
};

// One rule of the doubling at `panels`: its states, its work and the rule
// prepared on them.
struct rule_step {
  int32_t m;
  rule_work w;
  rule r;
};

// What a rule's visit returns to go on to the next rule; any other value is
// the status that ends the call.
constexpr int32_t NEXT_RULE = -1;

// The routines shared by the engine's files, each described where it is
// defined (rl_rule.cpp, rl_steady.cpp, rl_chain.cpp).
int32_t states_of(bool one_sided, int32_t panels, int32_t order);
double centre_of(const rl_kernel& f, double y);
void kernel_row(double y, double delta, const rl_kernel& f, int32_t n, const double* x, const double* v, double* row);
rule place_rule(const rl_kernel& f, int32_t panels, int32_t order, double* x, double* v, double* base);
void fill_kernel(const rl_kernel& f, double delta, const rule& r, const double* x, const double* v, double* kmat);
void one_minus(double* a, int32_t m);
int32_t stationary(double* a, int32_t m, double* perm, double* u, double* t1, double* t2);
int64_t rule_work_doubles(int32_t m, int32_t order);
rule_work split(double* work, int32_t m);
int32_t prepare_rule(const rl_kernel& f, int32_t panels, int32_t order, const rule_work& w, rule* out, bool kernel);
int64_t refined_extra_doubles(int32_t m);
refined_extra split_extra(double* work, int32_t m);
int32_t first_panels(const rl_kernel& f, const rl_accuracy& acc, int32_t most);
int32_t next_panels(int32_t panels, int32_t most);
// The ARL's rules (arl_on_rules): the first rule's panels about
// arl_first_width(eps) kernel widths wide (or acc.start_panels), then a
// third more panels (at least one), doubled while they are wider than
// ACCURATE_ARL_DOUBLING_WIDTH, up to `most`.
double arl_first_width(double eps);
int32_t arl_first_panels(const rl_kernel& f, const rl_accuracy& acc, int32_t most);
int32_t arl_next_panels(const rl_kernel& f, int32_t panels, int32_t most);
int32_t check_accuracy(const rl_accuracy& acc, const rl_kernel& f, int32_t least_nodes);
int32_t resolved_max_nodes(int32_t max_nodes);
double power_int(double x, int64_t j);
double log_one_minus_small(double d);
double one_minus_exp(double x);
geometric make_geometric(double s, double f, double d);
void geometric_at(const geometric& g, int64_t j, double* s, double* f);
budget make_budget(const rl_accuracy& acc);
int32_t spend(budget* b, int64_t ops);
chain_work split_chain(double* work, int32_t m);
double signal_from(double y, const rl_kernel& f, const rule& r);
int32_t factor_conserving(const double* kmat, const double* e, int32_t m, double* a, double* leak, double* last,
                          double* limit);
int32_t solve_conserving(const double* a, int32_t m, const double* last, double limit, const double* b, double* y);
int32_t solve_chain(const rule& r, const rule_work& w, const chain_work& cw, double limit, const double* b, double* y);
int32_t chain_on_rule(const rl_kernel& f, const rule& r, const rule_work& w, const chain_work& cw, budget* b,
                      chain* ch);
double chain_rounding(int32_t m);
double at_rounding(double eps, int32_t m);
int32_t prepare_step(const rl_kernel& f, int32_t panels, double* work, rule_step* step, bool kernel);
bool ends_call(int32_t status);
bool shewhart(const rl_kernel& f, geometric* g, double* p_out);
void fill_tail(const geometric& g, int64_t from, int64_t upto, double* survival, double* distribution);
int32_t spend_on_rule(budget* b, const rl_kernel& f, int32_t m);

// The steady state's stationary distribution u of K0 (in control) on a
// rule of m states, into w.u: row(y_index, out) writes the full row of K0
// for state i. The two-sided chart in control (`symmetric`) is symmetric
// under y -> -y, and so is u: u^T K0 = rho u^T folds to the upper half,
// u'^T K0' = rho u'^T with K0'[i][j] = K0[i][j] + K0[i][m-1-j] (i, j < m/2;
// the rule's halves mirror images), at stride m/2 in kzero, each full row
// formed in kmat first (free until K at the shift is formed).
template <typename Row>
int32_t stationary_on_rule(bool symmetric, int64_t m, const rule_work& w, const Row& row) {
  if (symmetric) {
    const int64_t h = m / 2;
    for (int64_t i = 0; i < h; ++i) {
      row(i, w.kmat);
      double* const folded = w.kzero + i * h;
      for (int64_t j = 0; j < h; ++j) folded[j] = w.kmat[j] + w.kmat[m - 1 - j];
    }
    const int32_t st = stationary(w.kzero, static_cast<int32_t>(h), w.perm, w.u, w.t1, w.t2);
    if (st != ARL_ENGINE_OK) return st;
    for (int64_t i = h - 1; i >= 0; --i) {  // the halves, each of sum 1/2
      const double half_u = 0.5 * w.u[i];
      w.u[i] = half_u;
      w.u[m - 1 - i] = half_u;
    }
    return ARL_ENGINE_OK;
  }
  for (int64_t i = 0; i < m; ++i) row(i, w.kzero + i * m);
  return stationary(w.kzero, static_cast<int32_t>(m), w.perm, w.u, w.t1, w.t2);
}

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

// The doubling of the rules from `panels` up to `most`: each rule is
// prepared, its states and panels recorded in the result, and
// visit(step, status) (status: the preparation's) returns NEXT_RULE or the
// final status. kernel = false leaves K and the start row to the visit;
// gentle = true grows the rules as the ARL's do (arl_next_panels) rather
// than doubling them. Past the largest rule the call has not converged.
template <typename Result, typename Visit>
int32_t double_rules(const rl_kernel& f, int32_t panels, int32_t most, double* work, Result* result, Visit visit,
                     bool kernel = true, bool gentle = false) {
  for (;;) {
    rule_step step{};  // a visit reads step.r only after a successful preparation
    const int32_t prepared = prepare_step(f, panels, work, &step, kernel);
    result->nodes = step.m;
    result->panels = panels;
    const int32_t outcome = visit(step, prepared);
    if (outcome != NEXT_RULE) return finish(result, outcome);
    if (panels >= most) break;
    panels = gentle ? arl_next_panels(f, panels, most) : next_panels(panels, most);
  }
  return finish(result, ARL_ENGINE_NOT_CONVERGED);
}

}  // namespace zbk::rl_internal
