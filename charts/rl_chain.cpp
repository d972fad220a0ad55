// The chain of one rule for the distribution: signal probabilities, the
// factors of I - K that keep its row sums, 1 - rho by inverse iteration, the
// geometric tail and the call's work budget (see charts/run_length.h).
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
int32_t chain_on_rule(const rl_kernel& f, const rule& r, const rule_work& w, const chain_work& cw, budget* b,
                      chain* ch) {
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

}  // namespace rl_internal

using namespace rl_internal;

}  // namespace zbk
