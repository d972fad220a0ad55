// The chart families beside EWMA: arl, rl_distribution and rl_quantiles of
// the CUSUM chart (upper, lower, two-sided; head starts, the conditional
// steady state) and of the Shewhart chart with runs rules (any set of the
// four rules; zero state or steady state), each with its work area, outputs
// and result record between guard zones.
//
// Input: a selector byte (family and entry), the chart (CUSUM: side, option
// bits, delta, k, h, head start; Shewhart: the rule set, option bits, delta,
// the limit c), the accuracy (eps, start panels, largest rule), a byte
// choosing a short work area, a byte naming a second chart to compare with,
// then the count of survival values or the probabilities of the quantiles
// and a byte of limits (the work limit, a monitor, and whether the
// distribution or the levels' errors are asked for too), as fuzz_run_length.
//
// Checks: no floating-point fault at all; statuses from the documented set,
// stored in the record as returned, and exactly the refusal the arguments
// call for (never one of arguments inside the domains; the Shewhart chart
// never refuses a rule size, which plays no part for it). arl: on OK an ARL
// finite and at least 1 and an error estimate in [0, eps] (for the one-sided
// CUSUM at least the solve's rounding); otherwise a NaN ARL, IMPRECISE with
// its estimate beyond eps. The distribution: P(RL > n) and P(RL <= n) in
// [0, 1] exactly, monotone in n, and adding up to 1 within twice the error;
// a mean at least 1 and at least 1 + the sum of the survival values asked
// for (E RL = sum over n >= 0 of P(RL > n)); error estimates, rho and its
// bracket in their ranges. The quantiles: at least 1, non-decreasing in
// alpha, margins in [0, 1], the result's error the largest level's.
// RL_WORK_LIMIT only where work is limited, RL_STOPPED exactly where the
// monitor asked for it. Outside the domains: BAD_ARGUMENT and NaNs.
//
// And, by the charts' definitions, between two charts:
//   CUSUM  the two-sided chart signals when either one-sided chart does, so
//          its ARL is at most the smaller one-sided ARL (same k, h, head
//          start, delta); the upper chart's statistic grows with every
//          observation, so its ARL does not grow with delta (the lower
//          chart's does not fall), from any start and from the steady state
//          (whose start is the in-control chain's, the same for both shifts);
//   Shewhart  a chart with more rules signals no later than one with a
//          subset of them on every path, so its zero-state ARL is at most
//          the subset's at the same c and delta.
// Each within the two values' error estimates.
//
// Bounded work: CUSUM rules of up to 193 states (the default largest rule
// only with a short work area), the Shewhart chain of at most 215 states,
// and the distribution and the quantiles with a work limit of at most 2^26
// multiply-adds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/cusum.h"
#include "charts/shewhart.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int32_t SMALL_RULE = 13;  // one panel, and the atom
constexpr int32_t LARGEST_RULE = 193;
constexpr int32_t SHEWHART_STATES = 215;
constexpr int64_t MOST_UPTO = 600;
constexpr int32_t MOST_ALPHAS = 4;
constexpr int64_t MOST_WORK = int64_t{1} << 26;

bool printing() { return std::getenv("ZBK_FUZZ_PRINT") != nullptr; }

// One chart of either family, with delta and the accuracy.
struct chart_input {
  bool cusum;
  cusum_chart cu;
  shewhart_chart sh;
  double delta;
  rl_accuracy acc;
};

bool cusum_in_domain(const cusum_chart& c, double delta) {
  if (!is_finite(delta) || !is_finite(c.k) || !is_finite(c.h) || !is_finite(c.head_start)) return false;
  if (std::fabs(delta) > ARL_ENGINE_MAX_SHIFT) return false;
  if (!(c.k >= 0.0) || c.k > CUSUM_MAX_K || !(c.h > 0.0) || c.h > CUSUM_MAX_H) return false;
  if (!(c.head_start >= 0.0) || !(c.head_start < c.h)) return false;
  if (c.steady_state && (c.head_start != 0.0 || c.sided == CHART_TWO_SIDED)) return false;  // no two-sided steady state
  return c.sided == CHART_TWO_SIDED || c.sided == CHART_UPPER || c.sided == CHART_LOWER;
}

bool shewhart_in_domain(const shewhart_chart& c, double delta) {
  if (c.rules == 0 || (c.rules & ~SHEWHART_ALL_RULES) != 0) return false;
  if (!is_finite(c.limit) || !(c.limit > 0.0) || c.limit > SHEWHART_MAX_LIMIT) return false;
  return is_finite(delta) && std::fabs(delta) <= ARL_ENGINE_MAX_SHIFT;
}

bool eps_ok(double eps) { return is_finite(eps) && eps >= 1e-15 && eps < 1.0; }

bool nodes_ok(const rl_accuracy& acc) {
  const int32_t n = acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes;
  return n >= ACCURATE_ARL_ORDER + 1 && n <= ARL_ENGINE_MAX_NODES && acc.start_panels >= 0;
}

int32_t resolved_rule(const rl_accuracy& acc) { return acc.max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : acc.max_nodes; }

void read_accuracy(reader& in, rl_accuracy* acc) {
  acc->eps = design_eps(in);
  const uint8_t sp = in.byte();
  acc->start_panels = (sp % 8 == 0) ? -static_cast<int32_t>(sp >> 3) : (sp % 8 <= 4 ? 0 : sp >> 5);
  const uint8_t nb = in.byte();
  switch (nb % 8) {
    case 0: acc->max_nodes = 0; break;
    case 1: acc->max_nodes = (nb & 8) ? ACCURATE_ARL_ORDER : ARL_ENGINE_MAX_NODES + 1; break;
    case 2: acc->max_nodes = -static_cast<int32_t>(in.byte()); break;
    default: acc->max_nodes = SMALL_RULE + static_cast<int32_t>(in.u16() % (LARGEST_RULE - SMALL_RULE + 1));
  }
}

// CUSUM: the side (mostly one of the three), bit 0 the steady state, bit 1 a
// head start (bit 2: as given rather than a fraction of h), then delta, k, h
// and the head start as design values.
void read_cusum(reader& in, chart_input* c) {
  const uint8_t side = in.byte();
  const uint8_t bits = in.byte();
  switch (side % 8) {
    case 0:
    case 1: c->cu.sided = CHART_TWO_SIDED; break;
    case 2:
    case 3: c->cu.sided = CHART_UPPER; break;
    case 4:
    case 5: c->cu.sided = CHART_LOWER; break;
    case 6: c->cu.sided = 3; break;
    default: c->cu.sided = -1;
  }
  c->cu.steady_state = (bits & 1) != 0;
  c->delta = design_double(in, -3.0, 3.0);
  c->cu.k = design_double(in, 0.0, 1.5);
  c->cu.h = design_double(in, 0.0, 8.0);
  const double s = design_double(in, 0.0, 1.0);
  c->cu.head_start = 0.0;
  if ((bits & 2) != 0) c->cu.head_start = (bits & 4) != 0 ? s : s * c->cu.h;
}

// Shewhart: the rule set (the four rules' bits, or with bits beyond them
// when the high nibble is all ones), bit 0 the steady state, bits 1-2 the
// limit's range (mostly [0, 6]; [0, 37.5], ending at the widest limit; or
// just beyond it), then delta and the limit as design values.
void read_shewhart(reader& in, chart_input* c) {
  const uint8_t rb = in.byte();
  const uint8_t bits = in.byte();
  c->sh.rules = (rb >> 4) == 15 ? rb : rb & SHEWHART_ALL_RULES;
  c->sh.steady_state = (bits & 1) != 0;
  c->delta = design_double(in, -3.0, 3.0);
  const int32_t range = (bits >> 1) & 3;
  const double v = design_double(in, 0.0, range == 2 ? SHEWHART_MAX_LIMIT : 6.0);
  c->sh.limit = range == 3 ? std::nextafter(SHEWHART_MAX_LIMIT, 1e300) : v;
}

void describe(const char* entry, const chart_input& c) {
  if (!printing()) return;
  if (c.cusum) {
    std::fprintf(stderr, "cusum %s: delta %a k %a h %a sided %d head start %a steady %d", entry, c.delta, c.cu.k,
                 c.cu.h, c.cu.sided, c.cu.head_start, c.cu.steady_state ? 1 : 0);
  } else {
    std::fprintf(stderr, "shewhart %s: delta %a rules %u limit %a (bits %016llx) steady %d", entry, c.delta, c.sh.rules,
                 c.sh.limit, static_cast<unsigned long long>(bits_of(c.sh.limit)),
                 c.sh.steady_state ? 1 : 0);
  }
  std::fprintf(stderr, " eps %a start %d max %d max work %lld\n", c.acc.eps, c.acc.start_panels, c.acc.max_nodes,
               static_cast<long long>(c.acc.max_work));
}

// The entries over either family.
int64_t arl_work(const chart_input& c) {
  return c.cusum ? arl_work_doubles(c.cu, c.acc) : arl_work_doubles(c.sh, c.acc);
}
int32_t call_arl(const chart_input& c, double* work, int64_t n, chart_arl_result* r) {
  return c.cusum ? arl(c.cu, c.delta, c.acc, work, n, r) : arl(c.sh, c.delta, c.acc, work, n, r);
}

void check_call(const outcome& out, int32_t st, uint32_t allowed, int32_t recorded, uint32_t refusals,
                const char* which) {
  if (printing()) std::fprintf(stderr, "%s: status %d\n", which, st);
  if (out.faulted) fail("%s: fault 0x%08X (%s)", which, out.code, out.trap ? "trap" : "raised");
  if (st < 0 || st > 31 || ((allowed | refusals) & status_bit(st)) == 0) fail("%s: status %d", which, st);
  const uint32_t refusal_set = status_bit(ARL_ENGINE_BAD_ARGUMENT) | status_bit(ARL_ENGINE_BAD_NODES) |
                               status_bit(ARL_ENGINE_SMALL_WORK) | status_bit(ARL_ENGINE_BELOW_FLOOR);
  if (refusals != 0 && (refusals & status_bit(st)) == 0)
    fail("%s: status %d where one of 0x%x is due", which, st, refusals);
  if (refusals == 0 && (refusal_set & status_bit(st)) != 0)
    fail("%s: refused (%d) arguments inside the domains", which, st);
  if (recorded != st) fail("%s: record status %d, returned %d", which, recorded, st);
}

// The refusal of the chart and the accuracy alone, before the entry's
// counts: BAD_ARGUMENT, then (CUSUM) BAD_NODES. The Shewhart chart refuses
// an eps below the floor in every entry, at once after the arguments.
int32_t chart_refusal(const chart_input& c) {
  if (c.cusum) {
    if (!cusum_in_domain(c.cu, c.delta) || !eps_ok(c.acc.eps)) return ARL_ENGINE_BAD_ARGUMENT;
    if (!nodes_ok(c.acc)) return ARL_ENGINE_BAD_NODES;
    return ARL_ENGINE_OK;
  }
  if (!shewhart_in_domain(c.sh, c.delta) || !eps_ok(c.acc.eps)) return ARL_ENGINE_BAD_ARGUMENT;
  if (c.acc.eps < ACCURATE_ARL_MIN_EPS) return ARL_ENGINE_BELOW_FLOOR;
  return ARL_ENGINE_OK;
}

// The work area: the size the query asks for, or less when `shape` says so
// (and always for the CUSUM chart's default largest rule).
int64_t work_given(const chart_input& c, int64_t need, uint8_t shape) {
  if (need < 0) return 64;
  if ((shape & 7) == 0 || (c.cusum && c.acc.max_nodes == 0)) return short_area(need, shape);
  return need;
}

// The rule a result names: the Shewhart chain's states (panels 0), or whole
// CUSUM panels within the largest rule, with the atom (one-sided) or
// without (the two-sided chart's far side by its exits), or one rule over
// the whole interval.
bool rule_ok(const chart_input& c, int32_t nodes, int32_t panels) {
  if (!c.cusum) return panels == 0 && nodes >= 1 && nodes <= SHEWHART_STATES;
  const bool shape_ok = nodes == panels * ACCURATE_ARL_ORDER + 1 ||
                        (c.cu.sided == CHART_TWO_SIDED && nodes == panels * ACCURATE_ARL_ORDER);
  const int32_t largest = resolved_rule(c.acc);
  return (panels >= 1 && shape_ok && nodes <= largest) || whole_rule(nodes, panels, 1, largest) ||
         (c.cu.sided == CHART_TWO_SIDED && whole_rule(nodes, panels, 0, largest));
}

// The bound of a probability's error: eps, or for the CUSUM chart's
// geometric tail the rounding of its 1 - rho on a rule of `nodes` states
// where that is larger (as fuzz_run_length).
double probability_bound(const chart_input& c, int32_t nodes, bool tail) {
  if (!c.cusum || !tail) return c.acc.eps;
  const double floor = 0.375 * (static_cast<double>(nodes) * 0x1p-52);
  return c.acc.eps > floor ? c.acc.eps : floor;
}

// What the rounding of n steps of the walk on `nodes` states may leave in
// S + F beside the estimate, which is a change between rules and so blind to
// what both rules round alike: a unit of 2^-52 a step and a state.
double walk_rounding(int64_t n, int32_t nodes) {
  return static_cast<double>(n + (nodes > 0 ? nodes : 1)) * 0x1p-52;
}

// One ARL call with its checks; the result in *r.
int32_t run_arl(const chart_input& c, uint8_t shape, chart_arl_result* out, const char* which) {
  const int64_t need = arl_work(c);
  const int64_t given = work_given(c, need, shape);
  int32_t expected = chart_refusal(c);
  if (expected == ARL_ENGINE_OK && c.acc.eps < ACCURATE_ARL_MIN_EPS) expected = ARL_ENGINE_BELOW_FLOOR;
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block record(sizeof(chart_arl_result), static_cast<uint8_t>(shape + 1));
  chart_arl_result* const r = record.as<chart_arl_result>();
  int32_t st = -1;
  outcome o;
  {
    armed zones(work, record);
    o = guarded([&] { st = call_arl(c, work.as<double>(), given, r); });
  }
  // The one-sided CUSUM chart is the engine's: a rule that the solve refuses
  // or that gives no usable run length counts as not agreeing. The two-sided
  // one may find its relation unusable; the Shewhart chain has one solve.
  uint32_t allowed = statuses_to(ARL_ENGINE_IMPRECISE) & ~status_bit(ARL_ENGINE_SINGULAR);
  if (c.cusum && c.cu.sided != CHART_TWO_SIDED) allowed &= ~status_bit(ARL_ENGINE_UNUSABLE);
  check_call(o, st, allowed, r->status, expected == ARL_ENGINE_OK ? 0 : status_bit(expected), which);
  if (!work.intact() || !record.intact()) fail("%s: a guard zone changed", which);
  if (st == ARL_ENGINE_OK) {
    if (!is_finite(r->arl) || !(r->arl >= 1.0)) fail("%s: ARL %a with status OK", which, r->arl);
    if (!(r->error >= 0.0 && r->error <= c.acc.eps)) fail("%s: error %a beyond eps %a", which, r->error, c.acc.eps);
    if (c.cusum && c.cu.sided != CHART_TWO_SIDED && !(r->error >= accurate_arl_rounding(r->arl, 0.0)))
      fail("%s: error %a below the rounding of an ARL %a", which, r->error, r->arl);
    if (!rule_ok(c, r->nodes, r->panels)) fail("%s: rule %d/%d", which, r->nodes, r->panels);
  } else if (!is_nan(r->arl)) {
    fail("%s: ARL %a with status %d", which, r->arl, st);
  } else if (st == ARL_ENGINE_IMPRECISE) {
    if (!is_finite(r->error) || !(r->error > c.acc.eps)) fail("%s: error %a within eps imprecise", which, r->error);
  }
  if (printing()) std::fprintf(stderr, "%s: ARL %a error %a rule %d/%d\n", which, r->arl, r->error, r->nodes, r->panels);
  *out = *r;
  return st;
}

// a's ARL at most b's, within their estimates (and a little rounding).
void check_not_above(const chart_arl_result& a, const chart_arl_result& b, const char* what) {
  const double slack = 4.0 * (a.error + b.error) + 0x1p-40;
  if (!(a.arl <= b.arl * (1.0 + slack)))
    fail("%s: ARL %a (error %a) above %a (error %a)", what, a.arl, a.error, b.arl, b.error);
}

// The comparison byte: bit 0 asks for it; the rest chooses the Shewhart
// subset, or for a one-sided CUSUM chart the larger shift (delta + step in
// the chart's direction, step = (b >> 1) / 16).
void compare_cusum(const chart_input& c, const chart_arl_result& first, uint8_t cmp, uint8_t shape) {
  if (c.cu.sided == CHART_TWO_SIDED) {
    chart_input side = c;
    chart_arl_result up{};
    chart_arl_result lo{};
    side.cu.sided = CHART_UPPER;
    const int32_t su = run_arl(side, shape, &up, "arl (upper beside two-sided)");
    side.cu.sided = CHART_LOWER;
    const int32_t sl = run_arl(side, shape, &lo, "arl (lower beside two-sided)");
    if (su == ARL_ENGINE_OK) check_not_above(first, up, "two-sided CUSUM against the upper chart");
    if (sl == ARL_ENGINE_OK) check_not_above(first, lo, "two-sided CUSUM against the lower chart");
    return;
  }
  const double step = static_cast<double>(cmp >> 1) / 16.0;
  chart_input shifted = c;
  shifted.delta = c.cu.sided == CHART_UPPER ? c.delta + step : c.delta - step;
  if (!(std::fabs(shifted.delta) <= ARL_ENGINE_MAX_SHIFT)) return;
  chart_arl_result r{};
  if (run_arl(shifted, shape, &r, "arl (a larger shift)") == ARL_ENGINE_OK)
    check_not_above(r, first, "one-sided CUSUM at a larger shift");
}

void compare_shewhart(const chart_input& c, const chart_arl_result& first, uint8_t cmp, uint8_t shape) {
  if (c.sh.steady_state) return;  // each rule set starts from its own stationary distribution
  const uint32_t subset = c.sh.rules & (static_cast<uint32_t>(cmp >> 1) & SHEWHART_ALL_RULES);
  if (subset == 0 || subset == c.sh.rules) return;
  chart_input fewer = c;
  fewer.sh.rules = subset;
  chart_arl_result r{};
  if (run_arl(fewer, shape, &r, "arl (a subset of the rules)") == ARL_ENGINE_OK)
    check_not_above(first, r, "Shewhart rules against a subset");
}

void run_arl_entry(const chart_input& c, reader& in, uint8_t shape) {
  const uint8_t cmp = in.byte();
  chart_arl_result first{};
  if (run_arl(c, shape, &first, "arl") != ARL_ENGINE_OK || (cmp & 1) == 0) return;
  // The second chart's work area in full, so that a refusal of it is no
  // reason to skip the comparison.
  const uint8_t full = static_cast<uint8_t>(shape | 1);
  if (c.cusum) {
    compare_cusum(c, first, cmp, full);
  } else {
    compare_shewhart(c, first, cmp, full);
  }
}

// The byte of limits (as fuzz_run_length): the work limit (bits 0-2: 0 for
// MOST_WORK, else 2^(10 + 2 b)), a monitor (bits 3-5: 0 none, 1 one that
// always proceeds, else one that asks to stop at its (b - 1)th call), and
// bit 6 for the distribution or the levels' errors as well.
struct limits {
  int64_t max_work;
  int32_t stop_at;
  bool more;
};

limits read_limits(reader& in) {
  const uint8_t b = in.byte();
  limits l;
  l.max_work = (b & 7) == 0 ? MOST_WORK : int64_t{1} << (10 + 2 * (b & 7));
  const int32_t m = (b >> 3) & 7;
  l.stop_at = m == 0 ? -1 : m - 1;
  l.more = (b & 64) != 0;
  return l;
}

struct watch {
  int32_t stop_at;
  int32_t least;    // the smallest states a call may name
  int32_t largest;  // the largest
  int32_t calls = 0;
  bool stopped = false;
  int32_t bad_nodes = 0;
  int64_t bad_step = 0;
  bool bad = false;
};

bool proceed(void* context, int32_t nodes, int64_t step) {
  watch* const w = static_cast<watch*>(context);
  if (w->stopped) w->bad = true;  // called again after a stop
  if (nodes < w->least || nodes > w->largest || step < 0 || step > RL_MAX_STEPS) {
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

watch make_watch(const chart_input& c, const limits& l) {
  watch w{l.stop_at, c.cusum ? SMALL_RULE - 1 : 1, c.cusum ? resolved_rule(c.acc) : SHEWHART_STATES};
  return w;
}

// The statuses a distribution or quantile call may end with: the engine's up
// to NOT_CONVERGED (the CUSUM rules; the Shewhart chain's one solve, which
// also reports IMPRECISE for an error bound beyond eps), the work limit,
// RL_STOPPED only where the monitor asked for it.
uint32_t walk_statuses(const chart_input& c, const watch& w) {
  uint32_t allowed = statuses_to(ARL_ENGINE_NOT_CONVERGED) | status_bit(RL_WORK_LIMIT);
  if (!c.cusum) allowed |= status_bit(ARL_ENGINE_IMPRECISE);
  if (w.stopped) allowed |= status_bit(RL_STOPPED);
  return allowed;
}

void check_watch(const watch& w, int32_t st, const char* which) {
  if (w.bad) fail("%s: monitor called with %d states at step %lld", which, w.bad_nodes, (long long)w.bad_step);
  if (w.stopped != (st == RL_STOPPED)) fail("%s: status %d, the monitor %s", which, st, w.stopped ? "stopped" : "not");
}

// The refusals due for an entry with counts that are (`counts_ok`) or are
// not valid: the chart's own, then the counts' BAD_ARGUMENT, then
// SMALL_WORK. The CUSUM chart's distribution and quantiles are one-sided
// only. The Shewhart chart checks its eps floor before the counts, so
// both may be due there.
uint32_t walk_refusals(const chart_input& c, bool counts_ok, int64_t need, int64_t given) {
  // The two-sided CUSUM chart is outside these entries' domain: BAD_ARGUMENT
  // before the rule sizes.
  int32_t first = chart_refusal(c);
  if (first == ARL_ENGINE_BAD_NODES && c.cu.sided == CHART_TWO_SIDED) first = ARL_ENGINE_BAD_ARGUMENT;
  if (first == ARL_ENGINE_OK && c.cusum && c.cu.sided == CHART_TWO_SIDED) first = ARL_ENGINE_BAD_ARGUMENT;
  if (first == ARL_ENGINE_BELOW_FLOOR && !counts_ok)
    return status_bit(ARL_ENGINE_BELOW_FLOOR) | status_bit(ARL_ENGINE_BAD_ARGUMENT);
  if (first != ARL_ENGINE_OK) return status_bit(first);
  if (!counts_ok || need < 0) return status_bit(ARL_ENGINE_BAD_ARGUMENT);
  if (given < need) return status_bit(ARL_ENGINE_SMALL_WORK);
  return 0;
}

void run_distribution(chart_input c, reader& in, uint8_t shape) {
  const uint8_t u = in.byte();
  int64_t upto = 1 + static_cast<int64_t>(in.u16() % MOST_UPTO);
  if (u % 16 == 0) upto = -static_cast<int64_t>(u >> 4);
  if (u % 16 == 1) upto = (int64_t{1} << 40) + 1;
  const limits l = read_limits(in);
  watch w = make_watch(c, l);
  const rl_monitor monitor{proceed, &w};
  c.acc.max_work = l.max_work;
  c.acc.monitor = l.stop_at >= 0 ? &monitor : nullptr;
  describe("rl_distribution", c);
  if (printing()) std::fprintf(stderr, "upto %lld monitor %d more %d\n", (long long)upto, l.stop_at, l.more ? 1 : 0);
  const int64_t need = c.cusum ? rl_distribution_work_doubles(c.cu, c.acc, upto)
                               : rl_distribution_work_doubles(c.sh, c.acc, upto);
  const int64_t given = work_given(c, need, shape);
  const uint32_t refusals = walk_refusals(c, upto >= 1 && upto <= (int64_t{1} << 40), need, given);
  const size_t stored = upto >= 1 && upto <= MOST_UPTO ? static_cast<size_t>(upto) : 1;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block survival(8 * stored, static_cast<uint8_t>(shape + 1));
  guarded_block distribution(8 * stored, static_cast<uint8_t>(shape + 2));
  guarded_block record(sizeof(rl_distribution_result), static_cast<uint8_t>(shape + 3));
  rl_distribution_result* const r = record.as<rl_distribution_result>();
  double* const s = survival.as<double>();
  double* const f = l.more ? distribution.as<double>() : nullptr;
  int32_t st = -1;
  outcome o;
  {
    armed zones(work, survival, distribution, record);
    o = guarded([&] {
      st = c.cusum ? rl_distribution(c.cu, c.delta, c.acc, upto, s, f, work.as<double>(), given, r)
                   : rl_distribution(c.sh, c.delta, c.acc, upto, s, f, work.as<double>(), given, r);
    });
  }
  check_call(o, st, walk_statuses(c, w), r->status, refusals, "rl_distribution");
  check_watch(w, st, "rl_distribution");
  if (!work.intact() || !survival.intact() || !distribution.intact() || !record.intact())
    fail("rl_distribution: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    // Every failure leaves NaNs; the Shewhart chart's IMPRECISE gives its
    // error bound, beyond eps, beside them.
    if (!c.cusum && st == ARL_ENGINE_IMPRECISE && !(r->error > c.acc.eps))
      fail("rl_distribution: error %a within eps imprecise", r->error);
    if (!is_nan(r->mean) || !is_nan(r->mean_error) || !is_nan(r->rho) || !is_nan(r->rho_lo) || !is_nan(r->rho_hi))
      fail("rl_distribution: values with status %d", st);
    return;
  }
  if (printing())
    std::fprintf(stderr, "mean %a (%a) error %a rho %a [%a, %a] tail from %lld rule %d/%d\n", r->mean, r->mean_error,
                 r->error, r->rho, r->rho_lo, r->rho_hi, (long long)r->tail_from, r->nodes, r->panels);
  if (!rule_ok(c, r->nodes, r->panels)) fail("rl_distribution: rule %d/%d", r->nodes, r->panels);
  if (!is_finite(r->mean) || !(r->mean >= 1.0)) fail("rl_distribution: mean %a", r->mean);
  if (!(r->mean_error >= 0.0) || !is_finite(r->mean_error)) fail("rl_distribution: mean error %a", r->mean_error);
  const double bound = probability_bound(c, r->nodes, r->tail_from > 0);
  if (!(r->error >= 0.0 && r->error <= bound)) fail("rl_distribution: error %a beyond %a", r->error, bound);
  if (!(r->rho_lo >= 0.0 && r->rho_lo <= r->rho && r->rho <= r->rho_hi && r->rho_hi <= 1.0))
    fail("rl_distribution: rho %a in [%a, %a]", r->rho, r->rho_lo, r->rho_hi);
  if (r->tail_from < 0 || r->tail_from >= upto) fail("rl_distribution: tail from %lld", (long long)r->tail_from);
  // The probabilities: in [0, 1] exactly, monotone, S + F = 1 within the
  // two values' errors; E RL = 1 + sum over n >= 1 of P(RL > n), so the
  // partial sum is at most the mean. S and F are computed apart (F from the
// signal probabilities), so S + F = 1 holds to their errors and the walk's
// rounding.
  double sum = 1.0;
  for (int64_t n = 0; n < upto; ++n) {
    const double p = s[n];
    if (!(p >= 0.0 && p <= 1.0)) fail("rl_distribution: P(RL > %lld) = %a", (long long)(n + 1), p);
    if (n > 0 && !(p <= s[n - 1]))
      fail("rl_distribution: P(RL > %lld) = %a above P(RL > %lld) = %a", (long long)(n + 1), p, (long long)n,
           s[n - 1]);
    sum += p;
    if (f == nullptr) continue;
    const double q = f[n];
    if (!(q >= 0.0 && q <= 1.0)) fail("rl_distribution: P(RL <= %lld) = %a", (long long)(n + 1), q);
    if (n > 0 && !(q >= f[n - 1]))
      fail("rl_distribution: P(RL <= %lld) = %a below P(RL <= %lld) = %a", (long long)(n + 1), q, (long long)n,
           f[n - 1]);
    if (!(std::fabs((p + q) - 1.0) <= 2.0 * r->error + walk_rounding(n + 1, r->nodes)))
      fail("rl_distribution: P(RL > %lld) + P(RL <= %lld) = 1 %+a (error %a)", (long long)(n + 1),
           (long long)(n + 1), (p + q) - 1.0, r->error);
  }
  const double slack = r->mean * (2.0 * r->mean_error + 0x1p-40) + static_cast<double>(upto) * r->error;
  if (!(sum <= r->mean + slack))
    fail("rl_distribution: 1 + the survival's sum %a above the mean %a (error %a)", sum, r->mean, r->mean_error);
}

void run_quantiles(chart_input c, reader& in, uint8_t shape) {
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
  watch w = make_watch(c, l);
  const rl_monitor monitor{proceed, &w};
  c.acc.max_work = l.max_work;
  c.acc.monitor = l.stop_at >= 0 ? &monitor : nullptr;
  describe("rl_quantiles", c);
  const int64_t need =
      c.cusum ? rl_quantile_work_doubles(c.cu, c.acc, count) : rl_quantile_work_doubles(c.sh, c.acc, count);
  const int64_t given = work_given(c, need, shape);
  const uint32_t refusals = walk_refusals(c, count >= 1 && alpha_ok, need, given);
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
  outcome o;
  {
    armed zones(work, quantiles, margins, errors, record);
    o = guarded([&] {
      st = c.cusum ? rl_quantiles(c.cu, c.delta, c.acc, alpha, count, q, margin, level_error, work.as<double>(),
                                  given, r)
                   : rl_quantiles(c.sh, c.delta, c.acc, alpha, count, q, margin, level_error, work.as<double>(),
                                  given, r);
    });
  }
  check_call(o, st, walk_statuses(c, w), r->status, refusals, "rl_quantiles");
  check_watch(w, st, "rl_quantiles");
  if (!work.intact() || !quantiles.intact() || !margins.intact() || !errors.intact() || !record.intact())
    fail("rl_quantiles: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    if (!c.cusum && st == ARL_ENGINE_IMPRECISE && !(r->error > c.acc.eps))
      fail("rl_quantiles: error %a within eps imprecise", r->error);
    if (!is_nan(r->rho)) fail("rl_quantiles: rho %a with status %d", r->rho, st);
    return;
  }
  if (!rule_ok(c, r->nodes, r->panels)) fail("rl_quantiles: rule %d/%d", r->nodes, r->panels);
  const double bound = probability_bound(c, r->nodes, true);
  if (!(r->error >= 0.0 && r->error <= bound)) fail("rl_quantiles: error %a beyond %a", r->error, bound);
  if (!(r->rho >= 0.0 && r->rho <= 1.0)) fail("rl_quantiles: rho %a", r->rho);
  const auto certain = [&](int32_t i) { return margin[i] > (level_error != nullptr ? level_error[i] : r->error); };
  double largest = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    if (printing())
      std::fprintf(stderr, "alpha %a: quantile %lld margin %a error %a\n", alpha[i], static_cast<long long>(q[i]),
                   margin[i], level_error != nullptr ? level_error[i] : r->error);
    if (q[i] < 1) fail("rl_quantiles: quantile %lld for alpha %a", static_cast<long long>(q[i]), alpha[i]);
    if (!(margin[i] >= 0.0 && margin[i] <= 1.0)) fail("rl_quantiles: margin %a", margin[i]);
    if (level_error != nullptr) {
      if (!(level_error[i] >= 0.0 && level_error[i] <= r->error))
        fail("rl_quantiles: level error %a beyond the error %a", level_error[i], r->error);
      if (level_error[i] > largest) largest = level_error[i];
    }
    // Levels below 1/2 are held against P(RL <= n), the others against
    // P(RL > n): monotone within a group on any rule, across the groups
    // where both quantiles are certain.
    for (int32_t j = 0; j < count; ++j) {
      const bool same_group = (alpha[i] < 0.5) == (alpha[j] < 0.5);
      if (alpha[i] < alpha[j] && q[i] > q[j] && (same_group || (certain(i) && certain(j))))
        fail("rl_quantiles: quantile %lld of %a above %lld of %a", static_cast<long long>(q[i]), alpha[i],
             static_cast<long long>(q[j]), alpha[j]);
    }
  }
  if (level_error != nullptr && largest != r->error)
    fail("rl_quantiles: error %a, the largest level's %a", r->error, largest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  const uint8_t which = in.byte();
  chart_input c{};
  c.cusum = (which & 4) == 0;
  if (c.cusum) {
    read_cusum(in, &c);
  } else {
    read_shewhart(in, &c);
  }
  read_accuracy(in, &c.acc);
  const uint8_t shape = in.byte();
  switch (which % 4) {
    case 0:
    case 3:
      describe("arl", c);
      run_arl_entry(c, in, shape);
      break;
    case 1: run_distribution(c, in, shape); break;
    default: run_quantiles(c, in, shape); break;
  }
  return 0;
}
