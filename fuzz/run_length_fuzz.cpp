// The run-length library: chart_arl, rl_distribution and rl_quantiles on the
// two-sided and the one-sided charts, with head starts, barriers and the
// conditional steady state, each with its work area, outputs and result
// record between guard zones.
//
// Input: a selector byte (which entry), the chart (side, option bits), the
// design (delta, lambda, k, barrier, head start as design values), the
// accuracy (eps, start panels, largest rule), a byte choosing a short work
// area, then the count of survival values or the probabilities of the
// quantiles, then a byte of limits (the work limit, a monitor, and whether
// the distribution or the levels' errors are asked for too).
//
// Checks: no floating-point fault at all; statuses from the documented set,
// stored in the record as returned, and exactly the refusal the arguments
// call for (BAD_ARGUMENT outside the domains, then BAD_NODES, then the counts,
// then BELOW_FLOOR for chart_arl, then SMALL_WORK; never a refusal of
// arguments inside them). chart_arl: on OK an ARL finite and at least 1 and
// an error estimate in [rounding, eps]; IMPRECISE with the rounding beyond
// eps. The distribution: P(RL > n) and P(RL <= n) in [0, 1] exactly,
// monotone in n; a mean at least 1, error estimates, rho and its bracket in
// their ranges. The quantiles: at least 1, non-decreasing in alpha, margins
// in [0, 1], the result's error the largest level's. RL_WORK_LIMIT where the
// rules' work is limited, RL_STOPPED exactly where the monitor asked for it.
// Otherwise the values are NaNs.
//
// Bounded work: rules of up to 193 states, and the distribution and the
// quantiles with a work limit of at most 2^26 multiply-adds (the limit
// counts the walk's steps and the rules' preparation). The default largest
// rule (max_nodes 0) is only passed with a short work area.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/run_length.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int32_t SMALL_RULE = 13;  // one panel, and the barrier
constexpr int32_t LARGEST_RULE = 193;
constexpr int64_t MOST_UPTO = 600;
constexpr int32_t MOST_ALPHAS = 4;
// The largest work limit passed (2^26 = 6.7e7 multiply-adds, a few tenths
// of a second here).
constexpr int64_t MOST_WORK = int64_t{1} << 26;

struct chart_input {
  double delta, lambda, k;
  ewma_chart_options chart;
  rl_accuracy acc;
};

// The domains of charts/run_length.h, tested here on their own.
bool in_domain(const chart_input& c) {
  const ewma_chart_options& o = c.chart;
  if (!is_finite(c.delta) || !is_finite(c.lambda) || !is_finite(c.k) || !is_finite(o.barrier) ||
      !is_finite(o.head_start))
    return false;
  if (std::fabs(c.delta) > ARL_ENGINE_MAX_SHIFT || c.lambda < ARL_ENGINE_MIN_LAMBDA || c.lambda > 1.0) return false;
  if (!(c.k > 0.0) || c.k > ARL_ENGINE_MAX_K) return false;
  if (o.steady_state && o.head_start != 0.0) return false;
  const double zr = o.barrier;
  const double z0 = o.head_start;
  switch (o.sided) {
    case EWMA_TWO_SIDED: return zr == 0.0 && std::fabs(z0) <= c.k;
    case EWMA_UPPER: return zr <= 0.0 && zr >= -ARL_ENGINE_MAX_K && z0 >= zr && z0 <= c.k;
    case EWMA_LOWER: return zr >= 0.0 && zr <= ARL_ENGINE_MAX_K && z0 <= zr && z0 >= -c.k;
    default: return false;
  }
}

bool eps_ok(double eps) { return is_finite(eps) && eps >= 1e-15 && eps < 1.0; }

bool nodes_ok(const rl_accuracy& acc) {
  const int32_t n = acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes;
  return n >= ACCURATE_ARL_ORDER + 1 && n <= ARL_ENGINE_MAX_NODES && acc.start_panels >= 0;
}

chart_input read_chart(reader& in) {
  chart_input c;
  const uint8_t side = in.byte();
  const uint8_t bits = in.byte();
  switch (side % 8) {
    case 0:
    case 1: c.chart.sided = EWMA_TWO_SIDED; break;
    case 2:
    case 3: c.chart.sided = EWMA_UPPER; break;
    case 4:
    case 5: c.chart.sided = EWMA_LOWER; break;
    case 6: c.chart.sided = 3; break;
    default: c.chart.sided = -1;
  }
  c.chart.steady_state = (bits & 1) != 0;
  c.delta = design_double(in, -4.0, 4.0);
  c.lambda = design_weight(in);
  c.k = design_double(in, 0.0, 6.0);
  const double zr = design_double(in, -4.0, 0.0);
  const double z0 = design_double(in, -1.0, 1.0);
  const double scale = is_finite(c.k) && std::fabs(c.k) <= 1e300 ? c.k : 1.0;
  // The barrier on the chart's side unless bit 2 asks otherwise, and a
  // head start between the barrier (or -k) and k unless bit 3 does.
  if (c.chart.sided != EWMA_TWO_SIDED && (bits & 2) != 0) {
    c.chart.barrier = (c.chart.sided == EWMA_LOWER && (bits & 4) == 0) ? -zr : zr;
  }
  if ((bits & 16) != 0) {
    const double lo = c.chart.sided == EWMA_TWO_SIDED ? -scale : c.chart.barrier;
    double h = (bits & 8) != 0 ? z0 : lo + (scale - lo) * (0.5 + 0.5 * z0);
    if (c.chart.sided == EWMA_LOWER && (bits & 8) == 0) h = -h;
    c.chart.head_start = h;
  }
  c.acc.eps = design_eps(in);
  const uint8_t sp = in.byte();
  c.acc.start_panels = (sp % 8 == 0) ? -static_cast<int32_t>(sp >> 3) : (sp % 8 <= 4 ? 0 : sp >> 5);
  const uint8_t nb = in.byte();
  switch (nb % 8) {
    case 0: c.acc.max_nodes = 0; break;
    case 1: c.acc.max_nodes = (nb & 8) ? ACCURATE_ARL_ORDER : ARL_ENGINE_MAX_NODES + 1; break;
    case 2: c.acc.max_nodes = -static_cast<int32_t>(in.byte()); break;
    default: c.acc.max_nodes = SMALL_RULE + static_cast<int32_t>(in.u16() % (LARGEST_RULE - SMALL_RULE + 1));
  }
  return c;
}

void check_call(const outcome& out, int32_t st, uint32_t allowed, int32_t recorded, int32_t expected,
                const char* which) {
  if (std::getenv("ZBK_FUZZ_PRINT") != nullptr) std::fprintf(stderr, "%s: status %d\n", which, st);
  check_engine_call(out, st, allowed, expected, which);
  if (recorded != st) fail("%s: record status %d, returned %d", which, recorded, st);
}

// The largest rule in states, as the accuracy record resolves it.
int32_t resolved_rule(const rl_accuracy& acc) { return acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes; }

// The states of a composite rule of `panels` panels on the chart.
int32_t states_of(const chart_input& c, int32_t panels) {
  return panels * ACCURATE_ARL_ORDER + (c.chart.sided == EWMA_TWO_SIDED ? 0 : 1);
}

// The rule a distribution or quantile result names: none for the closed form
// (lambda = 1), otherwise whole panels within the largest rule.
void check_rule(const chart_input& c, int32_t nodes, int32_t panels, const char* which) {
  const bool rule_ok = c.lambda == 1.0 ? nodes == 0 && panels == 0
                                       : panels >= 1 && nodes == states_of(c, panels) && nodes <= resolved_rule(c.acc);
  if (!rule_ok) fail("%s: rule %d/%d", which, nodes, panels);
}

// The accuracy a probability is held to: eps, or the rounding of a
// geometric tail's 1 - rho on a rule of `nodes` states where that is larger
// (3/8 of nodes units of 2^-52).
double probability_bound(double eps, int32_t nodes) {
  const double floor = 0.375 * (static_cast<double>(nodes) * 0x1p-52);
  return eps > floor ? eps : floor;
}

// The byte of limits after each distribution or quantile input: the work
// limit (bits 0-2: 0 for MOST_WORK, else 2^(10 + 2 b), 2^12 .. 2^24), a
// monitor (bits 3-5: 0 none, 1 one that always proceeds, else one that asks
// to stop at its (b - 1)th call), and bit 6 for the distribution or the
// levels' errors as well.
struct limits {
  int64_t max_work;
  int32_t stop_at;  // -1: no monitor; 0: never stops
  bool more;
};

limits read_limits(reader& in) {
  const uint8_t b = in.byte();
  limits l;
  l.max_work = (b & 7) == 0 ? MOST_WORK : int64_t{1} << (10 + 2 * (b & 7));
  const int32_t m = (b >> 3) & 7;
  l.stop_at = m == 0 ? -1 : m - 1;
  l.more = (b & 64) != 0;
  if (std::getenv("ZBK_FUZZ_PRINT") != nullptr)
    std::fprintf(stderr, "limits: max work %lld monitor %d more %d\n", static_cast<long long>(l.max_work), l.stop_at,
                 l.more ? 1 : 0);
  return l;
}

// What the monitor saw: its calls, whether it asked to stop, and the first
// call whose arguments were out of range.
struct watch {
  int32_t stop_at;
  int32_t largest;  // the largest rule's states
  int32_t calls = 0;
  bool stopped = false;
  int32_t bad_nodes = 0;
  int64_t bad_step = 0;
  bool bad = false;
};

bool proceed(void* context, int32_t nodes, int64_t step) {
  watch* const w = static_cast<watch*>(context);
  if (w->stopped) w->bad = true;  // called again after a stop
  if (nodes < SMALL_RULE - 1 || nodes > w->largest || step < 0 || step > RL_MAX_STEPS) {
    if (!w->bad) {
      w->bad_nodes = nodes;
      w->bad_step = step;
    }
    w->bad = true;
  }
  ++w->calls;
  if (w->stop_at > 0 && w->calls >= w->stop_at) w->stopped = true;
  return !w->stopped;
}

// The statuses a distribution or quantile call may end with: the engine's
// up to NOT_CONVERGED, the work limit for the rules (the closed form does
// next to no work), RL_STOPPED only where the monitor asked for it.
uint32_t walk_statuses(const chart_input& c, const watch& w) {
  uint32_t allowed = statuses_to(ARL_ENGINE_NOT_CONVERGED);
  if (c.lambda != 1.0) allowed |= status_bit(RL_WORK_LIMIT);
  if (w.stopped) allowed |= status_bit(RL_STOPPED);
  return allowed;
}

void check_watch(const watch& w, int32_t st, const char* which) {
  if (w.bad) fail("%s: monitor called with %d states at step %lld", which, w.bad_nodes, (long long)w.bad_step);
  if (w.stopped != (st == RL_STOPPED)) fail("%s: status %d, the monitor %s", which, st, w.stopped ? "stopped" : "not");
}

// The refusal due before the entry's own counts, or OK.
int32_t refusal(const chart_input& c) {
  if (!in_domain(c) || !eps_ok(c.acc.eps)) return ARL_ENGINE_BAD_ARGUMENT;
  if (!nodes_ok(c.acc)) return ARL_ENGINE_BAD_NODES;
  return ARL_ENGINE_OK;
}

// The work area: the size the query asks for, or less when `shape` says so
// (and always for the default largest rule).
int64_t work_given(int64_t need, uint8_t shape, const rl_accuracy& acc) {
  if (need < 0) return 64;
  if ((shape & 7) == 0 || acc.max_nodes == 0) return short_area(need, shape);
  return need;
}

int32_t run_chart_arl(const chart_input& c, uint8_t shape) {
  const int64_t need = chart_arl_work_doubles(c.acc.max_nodes);
  const int64_t given = work_given(need, shape, c.acc);
  int32_t expected = refusal(c);
  if (expected == ARL_ENGINE_OK && c.acc.eps < ACCURATE_ARL_MIN_EPS) expected = ARL_ENGINE_BELOW_FLOOR;
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block record(sizeof(chart_arl_result), static_cast<uint8_t>(shape + 1));
  chart_arl_result* const r = record.as<chart_arl_result>();
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, record);
    out = guarded([&] { st = chart_arl(c.delta, c.lambda, c.k, c.chart, c.acc, work.as<double>(), given, r); });
  }
  // A rule that the solve refuses or that gives no usable run length counts
  // as not agreeing: SINGULAR and UNUSABLE never end the call.
  const uint32_t allowed =
      statuses_to(ARL_ENGINE_IMPRECISE) & ~status_bit(ARL_ENGINE_SINGULAR) & ~status_bit(ARL_ENGINE_UNUSABLE);
  check_call(out, st, allowed, r->status, expected, "chart_arl");
  if (!work.intact() || !record.intact()) fail("chart_arl: a guard zone changed");
  const bool panels_ok = r->panels >= 1 && r->nodes == states_of(c, r->panels) && r->nodes <= resolved_rule(c.acc);
  // A value may come from one rule over the whole interval too.
  const bool rule_ok =
      panels_ok || (st == ARL_ENGINE_OK && whole_rule(r->nodes, r->panels, states_of(c, 0), resolved_rule(c.acc)));
  if (st == ARL_ENGINE_OK) {
    if (!is_finite(r->arl) || !(r->arl >= 1.0)) fail("chart_arl: ARL %a with status OK", r->arl);
    if (!(r->error >= 0.0 && r->error <= c.acc.eps)) fail("chart_arl: error %a beyond eps %a", r->error, c.acc.eps);
    if (!(r->error >= accurate_arl_rounding(r->arl, 0.0)))
      fail("chart_arl: error %a below the rounding of an ARL %a", r->error, r->arl);
    if (!rule_ok) fail("chart_arl: rule %d/%d", r->nodes, r->panels);
  } else if (!is_nan(r->arl)) {
    fail("chart_arl: ARL %a with status %d", r->arl, st);
  } else if (st == ARL_ENGINE_IMPRECISE) {
    if (!is_finite(r->error) || !(r->error > c.acc.eps)) fail("chart_arl: error %a within eps imprecise", r->error);
    if (!rule_ok) fail("chart_arl: rule %d/%d imprecise", r->nodes, r->panels);
  }
  return st;
}

int32_t run_distribution(chart_input c, reader& in, uint8_t shape) {
  const uint8_t u = in.byte();
  int64_t upto = 1 + static_cast<int64_t>(in.u16() % MOST_UPTO);
  if (u % 16 == 0) upto = -static_cast<int64_t>(u >> 4);
  if (u % 16 == 1) upto = (int64_t{1} << 40) + 1;
  const limits l = read_limits(in);
  if (std::getenv("ZBK_FUZZ_PRINT") != nullptr) std::fprintf(stderr, "upto %lld\n", static_cast<long long>(upto));
  watch w{l.stop_at, resolved_rule(c.acc)};
  const rl_monitor monitor{proceed, &w};
  c.acc.max_work = l.max_work;
  c.acc.monitor = l.stop_at >= 0 ? &monitor : nullptr;
  int32_t expected = refusal(c);
  const int64_t need = rl_distribution_work_doubles(c.acc.max_nodes, upto);
  if (expected == ARL_ENGINE_OK && need < 0) expected = ARL_ENGINE_BAD_ARGUMENT;
  const int64_t given = work_given(need, shape, c.acc);
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  const size_t stored = upto >= 1 && upto <= MOST_UPTO ? static_cast<size_t>(upto) : 1;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block survival(8 * stored, static_cast<uint8_t>(shape + 1));
  guarded_block distribution(8 * stored, static_cast<uint8_t>(shape + 2));
  guarded_block record(sizeof(rl_distribution_result), static_cast<uint8_t>(shape + 3));
  rl_distribution_result* const r = record.as<rl_distribution_result>();
  double* const s = survival.as<double>();
  double* const f = l.more ? distribution.as<double>() : nullptr;
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, survival, distribution, record);
    out = guarded([&] {
      st = f != nullptr
               ? rl_distribution(c.delta, c.lambda, c.k, c.chart, c.acc, upto, s, f, work.as<double>(), given, r)
               : rl_distribution(c.delta, c.lambda, c.k, c.chart, c.acc, upto, s, work.as<double>(), given, r);
    });
  }
  check_call(out, st, walk_statuses(c, w), r->status, expected, "rl_distribution");
  check_watch(w, st, "rl_distribution");
  if (!work.intact() || !survival.intact() || !distribution.intact() || !record.intact())
    fail("rl_distribution: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    if (!is_nan(r->mean) || !is_nan(r->mean_error) || !is_nan(r->rho) || !is_nan(r->rho_lo) || !is_nan(r->rho_hi))
      fail("rl_distribution: values with status %d", st);
    return st;
  }
  // The probabilities: in [0, 1] exactly, the survival non-increasing and
  // the distribution non-decreasing in n.
  for (int64_t n = 0; n < upto; ++n) {
    const double p = s[n];
    if (!(p >= 0.0 && p <= 1.0)) fail("rl_distribution: P(RL > %lld) = %a", static_cast<long long>(n + 1), p);
    if (n > 0 && !(p <= s[n - 1]))
      fail("rl_distribution: P(RL > %lld) = %a above P(RL > %lld) = %a", static_cast<long long>(n + 1), p,
           static_cast<long long>(n), s[n - 1]);
    if (f == nullptr) continue;
    const double q = f[n];
    if (!(q >= 0.0 && q <= 1.0)) fail("rl_distribution: P(RL <= %lld) = %a", static_cast<long long>(n + 1), q);
    if (n > 0 && !(q >= f[n - 1]))
      fail("rl_distribution: P(RL <= %lld) = %a below P(RL <= %lld) = %a", static_cast<long long>(n + 1), q,
           static_cast<long long>(n), f[n - 1]);
  }
  check_rule(c, r->nodes, r->panels, "rl_distribution");
  if (!is_finite(r->mean) || !(r->mean >= 1.0)) fail("rl_distribution: mean %a", r->mean);
  const double bound = r->tail_from > 0 ? probability_bound(c.acc.eps, r->nodes) : c.acc.eps;
  if (!(r->error >= 0.0 && r->error <= bound)) fail("rl_distribution: error %a beyond %a", r->error, bound);
  if (!(r->mean_error >= 0.0) || !is_finite(r->mean_error)) fail("rl_distribution: mean error %a", r->mean_error);
  // rho is 1 - d rounded, which a long run length may put at 1.
  if (!(r->rho_lo >= 0.0 && r->rho_lo <= r->rho && r->rho <= r->rho_hi && r->rho_hi <= 1.0))
    fail("rl_distribution: rho %a in [%a, %a]", r->rho, r->rho_lo, r->rho_hi);
  if (r->tail_from < 0 || r->tail_from >= upto) fail("rl_distribution: tail from %lld", (long long)r->tail_from);
  return st;
}

int32_t run_quantiles(chart_input c, reader& in, uint8_t shape) {
  const uint8_t cb = in.byte();
  int32_t count = 1 + cb % MOST_ALPHAS;
  if (cb % 32 == 31) count = -static_cast<int32_t>(cb >> 5);  // 0 and below
  double alpha[MOST_ALPHAS] = {0.5, 0.5, 0.5, 0.5};
  bool alpha_ok = true;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t kind = in.byte();
    const double t = (static_cast<double>(in.u32()) + 0.5) * 0x1p-32;  // in (0, 1)
    switch (kind % 8) {
      case 0: alpha[i] = in.bits_double(); break;
      case 1: alpha[i] = (kind & 8) ? 0.0 : 1.0; break;
      case 2: alpha[i] = 1.0 - t * 0x1p-30; break;
      case 3: alpha[i] = t * 0x1p-30; break;
      default: alpha[i] = t;
    }
    alpha_ok = alpha_ok && is_finite(alpha[i]) && alpha[i] > 0.0 && alpha[i] < 1.0;
  }
  const limits l = read_limits(in);
  watch w{l.stop_at, resolved_rule(c.acc)};
  const rl_monitor monitor{proceed, &w};
  c.acc.max_work = l.max_work;
  c.acc.monitor = l.stop_at >= 0 ? &monitor : nullptr;
  int32_t expected = refusal(c);
  const int64_t need = rl_quantile_work_doubles(c.acc.max_nodes, count);
  if (expected == ARL_ENGINE_OK && (need < 0 || !alpha_ok)) expected = ARL_ENGINE_BAD_ARGUMENT;
  const int64_t given = work_given(need, shape, c.acc);
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  const size_t stored = count >= 1 ? static_cast<size_t>(count) : 1;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block quantiles(8 * stored, static_cast<uint8_t>(shape + 1));
  guarded_block margins(8 * stored, static_cast<uint8_t>(shape + 2));
  guarded_block errors(8 * stored, static_cast<uint8_t>(shape + 3));
  guarded_block record(sizeof(rl_quantile_result), static_cast<uint8_t>(shape + 4));
  rl_quantile_result* const r = record.as<rl_quantile_result>();
  int64_t* const q = quantiles.as<int64_t>();
  double* const margin = margins.as<double>();
  double* const level_error = l.more ? errors.as<double>() : nullptr;
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, quantiles, margins, errors, record);
    out = guarded([&] {
      st = level_error != nullptr ? rl_quantiles(c.delta, c.lambda, c.k, c.chart, c.acc, alpha, count, q, margin,
                                                 level_error, work.as<double>(), given, r)
                                  : rl_quantiles(c.delta, c.lambda, c.k, c.chart, c.acc, alpha, count, q, margin,
                                                 work.as<double>(), given, r);
    });
  }
  check_call(out, st, walk_statuses(c, w), r->status, expected, "rl_quantiles");
  check_watch(w, st, "rl_quantiles");
  if (!work.intact() || !quantiles.intact() || !margins.intact() || !errors.intact() || !record.intact())
    fail("rl_quantiles: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    if (!is_nan(r->rho)) fail("rl_quantiles: rho %a with status %d", r->rho, st);
    return st;
  }
  check_rule(c, r->nodes, r->panels, "rl_quantiles");
  const double bound = probability_bound(c.acc.eps, r->nodes);
  if (!(r->error >= 0.0 && r->error <= bound)) fail("rl_quantiles: error %a beyond %a", r->error, bound);
  // rho is 1 - d rounded, which a long run length may put at 1.
  if (!(r->rho >= 0.0 && r->rho <= 1.0)) fail("rl_quantiles: rho %a", r->rho);
  // A quantile is certain where its margin exceeds its error (the level's,
  // or the result's without them).
  const auto certain = [&](int32_t i) { return margin[i] > (level_error != nullptr ? level_error[i] : r->error); };
  double largest = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    if (q[i] < 1) fail("rl_quantiles: quantile %lld for alpha %a", static_cast<long long>(q[i]), alpha[i]);
    if (!(margin[i] >= 0.0 && margin[i] <= 1.0)) fail("rl_quantiles: margin %a", margin[i]);
    if (level_error != nullptr) {
      if (!(level_error[i] >= 0.0 && level_error[i] <= r->error))
        fail("rl_quantiles: level error %a beyond the error %a", level_error[i], r->error);
      if (level_error[i] > largest) largest = level_error[i];
    }
    if (std::getenv("ZBK_FUZZ_PRINT") != nullptr)
      std::fprintf(stderr, "alpha %a: quantile %lld margin %a error %a\n", alpha[i], static_cast<long long>(q[i]),
                   margin[i], level_error != nullptr ? level_error[i] : r->error);
    // Levels below 1/2 are held against P(RL <= n), the others against
    // P(RL > n), each monotone in n: within a group the quantiles are
    // monotone in alpha on any rule. Across the groups the rule's two
    // probabilities need not add up to 1 beyond its accuracy; there the
    // certain quantiles, true ones, are monotone.
    for (int32_t j = 0; j < count; ++j) {
      const bool same_group = (alpha[i] < 0.5) == (alpha[j] < 0.5);
      if (alpha[i] < alpha[j] && q[i] > q[j] && (same_group || (certain(i) && certain(j))))
        fail("rl_quantiles: quantile %lld of %a above %lld of %a", static_cast<long long>(q[i]), alpha[i],
             static_cast<long long>(q[j]), alpha[j]);
    }
  }
  if (level_error != nullptr && largest != r->error)
    fail("rl_quantiles: error %a, the largest level's %a", r->error, largest);
  return st;
}

// With ZBK_FUZZ_PRINT set, each input's chart and accuracy on standard
// error (to turn a saved input into a call).
void describe(const char* entry, const chart_input& c) {
  if (std::getenv("ZBK_FUZZ_PRINT") == nullptr) return;
  std::fprintf(stderr,
               "%s: delta %a lambda %a k %a sided %d barrier %a head start %a steady %d eps %a start %d max %d\n",
               entry, c.delta, c.lambda, c.k, c.chart.sided, c.chart.barrier, c.chart.head_start,
               c.chart.steady_state ? 1 : 0, c.acc.eps, c.acc.start_panels, c.acc.max_nodes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint8_t which = in.byte();
  chart_input c = read_chart(in);
  const uint8_t shape = in.byte();
  describe(which % 3 == 0 ? "chart_arl" : which % 3 == 1 ? "rl_distribution" : "rl_quantiles", c);
  switch (which % 3) {
    case 0: run_chart_arl(c, shape); break;
    case 1: run_distribution(c, in, shape); break;
    default: run_quantiles(c, in, shape); break;
  }
  return 0;
}
