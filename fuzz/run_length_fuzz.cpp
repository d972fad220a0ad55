// The run-length library: chart_arl, rl_distribution and rl_quantiles on the
// two-sided and the one-sided charts, with head starts, barriers and the
// conditional steady state, each with its work area, outputs and result
// record between guard zones.
//
// Input: a selector byte (which entry), the chart (side, option bits), the
// design (delta, lambda, k, barrier, head start as design values), the
// accuracy (eps, start panels, largest rule), a byte choosing a short work
// area, then the count of survival values or the probabilities of the
// quantiles.
//
// Checks: no floating-point fault at all; statuses from the documented set,
// stored in the record as returned, and exactly the refusal the arguments
// call for (BAD_ARGUMENT outside the domains, then BAD_NODES, then the counts,
// then SMALL_WORK; never a refusal of arguments inside them). On OK: an ARL
// finite and at least 1 and an error estimate in [0, eps]; survival values
// in [0, 1] and non-increasing in n, a mean at least 1, error estimates and
// rho in their ranges; quantiles at least 1, non-decreasing in alpha, with
// margins >= 0. Otherwise the values are NaNs.
//
// Bounded work. The distribution's iteration may run RL_MAX_STEPS
// matrix-vector products on each rule before it gives up, so its cost is
// bounded only by the size of the rules: the rules go up to 13 states
// (one panel) for any chart, and up to 49 states only for charts whose
// longest run length, from the state that survives longest, is at most
// LONGEST_RUN (found first by chart_arl on the same rules; from then on the
// survival falls below 2^-900 within about 1800 LONGEST_RUN steps, where the
// iteration stops). chart_arl's rules go up to 193 states. The default
// largest rule (max_nodes 0) is only passed with a short work area.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ewma/run_length.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int32_t SMALL_RULE = 13;    // one panel, and the barrier
constexpr int32_t BOUNDED_RULE = 49;  // four panels, and the barrier
constexpr int32_t ARL_RULE = 193;
constexpr double LONGEST_RUN = 64.0;
constexpr int64_t MOST_UPTO = 600;
constexpr int32_t MOST_ALPHAS = 4;
// Survival values may pass 1 by rounding and by the rule's own error (the
// start row's quadrature of the density plus the barrier's atom); until
// they are clamped to [0, 1], they may lie beyond it, and rise from one n to
// the next, by their accuracy eps plus 2^-40.
constexpr double PROBABILITY_SLACK = 0x1p-40;

struct chart_input {
  double delta, lambda, k;
  ewma_chart_options chart;
  rl_accuracy acc;
};

// The domains of ewma/run_length.h, tested here on their own.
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
    default: c.acc.max_nodes = SMALL_RULE + static_cast<int32_t>(in.u16() % (ARL_RULE - SMALL_RULE + 1));
  }
  return c;
}

void check_call(const outcome& out, int32_t st, int32_t recorded, int32_t expected, const char* which) {
  check_engine_call(out, st, ARL_ENGINE_NOT_CONVERGED, expected, which);
  if (recorded != st) fail("%s: record status %d, returned %d", which, recorded, st);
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
  check_call(out, st, r->status, expected, "chart_arl");
  if (!work.intact() || !record.intact()) fail("chart_arl: a guard zone changed");
  if (st == ARL_ENGINE_OK) {
    if (!is_finite(r->arl) || !(r->arl >= 1.0)) fail("chart_arl: ARL %a with status OK", r->arl);
    if (!(r->error >= 0.0 && r->error <= c.acc.eps)) fail("chart_arl: error %a beyond eps %a", r->error, c.acc.eps);
    if (r->panels < 1 || r->nodes < ACCURATE_ARL_ORDER) fail("chart_arl: rule %d/%d", r->nodes, r->panels);
  } else if (!is_nan(r->arl)) {
    fail("chart_arl: ARL %a with status %d", r->arl, st);
  }
  return st;
}

// chart_arl from the state that survives longest, on the same rules: the
// in-control zero-state chart for the two-sided chart (no shift and no
// start survives longer in a symmetric interval), the chart started on its
// barrier at the same shift for a one-sided one. NaN without a value.
double longest_run(const chart_input& c) {
  chart_input w = c;
  w.chart.steady_state = false;
  if (c.chart.sided == EWMA_TWO_SIDED) {
    w.delta = 0.0;
    w.chart.head_start = 0.0;
  } else {
    w.chart.head_start = c.chart.barrier;
  }
  w.acc.eps = 1e-3;
  w.acc.start_panels = 0;
  const int64_t need = chart_arl_work_doubles(w.acc.max_nodes);
  std::vector<double> work(static_cast<size_t>(need));
  chart_arl_result r;
  int32_t st = -1;
  const outcome out = guarded([&] { st = chart_arl(w.delta, w.lambda, w.k, w.chart, w.acc, work.data(), need, &r); });
  check_call(out, st, r.status, ARL_ENGINE_OK, "chart_arl (longest run)");
  return r.status == ARL_ENGINE_OK ? r.arl : std::nan("");
}

// The largest rule for the distribution's iteration (see the opening
// comment); with ZBK_FUZZ_UNBOUNDED set, the input's own (up to 193 states,
// for hunting slow inputs).
int32_t bounded_rule(const chart_input& c) {
  static const bool unbounded = std::getenv("ZBK_FUZZ_UNBOUNDED") != nullptr;
  if (unbounded || c.acc.max_nodes <= SMALL_RULE) return c.acc.max_nodes;
  const int32_t most = c.acc.max_nodes < BOUNDED_RULE ? c.acc.max_nodes : BOUNDED_RULE;
  chart_input b = c;
  b.acc.max_nodes = most;
  const double longest = longest_run(b);
  if (!(longest <= LONGEST_RUN)) return SMALL_RULE;
  return most;
}

int32_t run_distribution(chart_input c, reader& in, uint8_t shape) {
  const uint8_t u = in.byte();
  int64_t upto = 1 + static_cast<int64_t>(in.u16() % MOST_UPTO);
  if (u % 16 == 0) upto = -static_cast<int64_t>(u >> 4);
  if (u % 16 == 1) upto = (int64_t{1} << 40) + 1;
  int32_t expected = refusal(c);
  if (expected == ARL_ENGINE_OK) c.acc.max_nodes = bounded_rule(c);
  const int64_t need = rl_distribution_work_doubles(c.acc.max_nodes, upto);
  if (expected == ARL_ENGINE_OK && need < 0) expected = ARL_ENGINE_BAD_ARGUMENT;
  const int64_t given = work_given(need, shape, c.acc);
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  const size_t stored = upto >= 1 && upto <= MOST_UPTO ? static_cast<size_t>(upto) : 1;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block survival(8 * stored, static_cast<uint8_t>(shape + 1));
  guarded_block record(sizeof(rl_distribution_result), static_cast<uint8_t>(shape + 2));
  rl_distribution_result* const r = record.as<rl_distribution_result>();
  double* const s = survival.as<double>();
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, survival, record);
    out = guarded(
        [&] { st = rl_distribution(c.delta, c.lambda, c.k, c.chart, c.acc, upto, s, work.as<double>(), given, r); });
  }
  check_call(out, st, r->status, expected, "rl_distribution");
  if (!work.intact() || !survival.intact() || !record.intact()) fail("rl_distribution: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    if (!is_nan(r->mean) || !is_nan(r->mean_error) || !is_nan(r->rho))
      fail("rl_distribution: values with status %d", st);
    return st;
  }
  const double slack = PROBABILITY_SLACK + c.acc.eps;
  for (int64_t n = 0; n < upto; ++n) {
    const double p = s[n];
    if (!(p >= -slack && p <= 1.0 + slack))
      fail("rl_distribution: P(RL > %lld) = %a", static_cast<long long>(n + 1), p);
    if (n > 0 && !(p <= s[n - 1] + slack))
      fail("rl_distribution: P(RL > %lld) = %a above P(RL > %lld) = %a", static_cast<long long>(n + 1), p,
           static_cast<long long>(n), s[n - 1]);
  }
  if (!is_finite(r->mean) || !(r->mean >= 1.0)) fail("rl_distribution: mean %a", r->mean);
  if (!(r->error >= 0.0 && r->error <= c.acc.eps)) fail("rl_distribution: error %a beyond eps", r->error);
  if (!(r->mean_error >= 0.0) || !is_finite(r->mean_error)) fail("rl_distribution: mean error %a", r->mean_error);
  if (!(r->rho >= 0.0 && r->rho < 1.0)) fail("rl_distribution: rho %a", r->rho);
  if (r->tail_from < 0 || r->tail_from > RL_MAX_STEPS) fail("rl_distribution: tail from %lld", (long long)r->tail_from);
  if (r->nodes < ACCURATE_ARL_ORDER || r->panels < 1) fail("rl_distribution: rule %d/%d", r->nodes, r->panels);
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
  int32_t expected = refusal(c);
  if (expected == ARL_ENGINE_OK) c.acc.max_nodes = bounded_rule(c);
  const int64_t need = rl_quantile_work_doubles(c.acc.max_nodes, count);
  if (expected == ARL_ENGINE_OK && (need < 0 || !alpha_ok)) expected = ARL_ENGINE_BAD_ARGUMENT;
  const int64_t given = work_given(need, shape, c.acc);
  if (expected == ARL_ENGINE_OK && given < need) expected = ARL_ENGINE_SMALL_WORK;
  const size_t stored = count >= 1 ? static_cast<size_t>(count) : 1;
  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block quantiles(8 * stored, static_cast<uint8_t>(shape + 1));
  guarded_block margins(8 * stored, static_cast<uint8_t>(shape + 2));
  guarded_block record(sizeof(rl_quantile_result), static_cast<uint8_t>(shape + 3));
  rl_quantile_result* const r = record.as<rl_quantile_result>();
  int64_t* const q = quantiles.as<int64_t>();
  double* const margin = margins.as<double>();
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, quantiles, margins, record);
    out = guarded([&] {
      st = rl_quantiles(c.delta, c.lambda, c.k, c.chart, c.acc, alpha, count, q, margin, work.as<double>(), given, r);
    });
  }
  check_call(out, st, r->status, expected, "rl_quantiles");
  if (!work.intact() || !quantiles.intact() || !margins.intact() || !record.intact())
    fail("rl_quantiles: a guard zone changed");
  if (st != ARL_ENGINE_OK) {
    if (!is_nan(r->rho)) fail("rl_quantiles: rho %a with status %d", r->rho, st);
    return st;
  }
  if (!(r->error >= 0.0 && r->error <= c.acc.eps)) fail("rl_quantiles: error %a beyond eps", r->error);
  // Quantiles all found before the tail leave the last ratio of the start's
  // survival, which rounding may put at 1.
  if (!(r->rho >= 0.0 && r->rho <= 1.0 + PROBABILITY_SLACK)) fail("rl_quantiles: rho %a", r->rho);
  for (int32_t i = 0; i < count; ++i) {
    if (q[i] < 1) fail("rl_quantiles: quantile %lld for alpha %a", static_cast<long long>(q[i]), alpha[i]);
    if (!(margin[i] >= 0.0 && margin[i] <= 1.0)) fail("rl_quantiles: margin %a", margin[i]);
    for (int32_t j = 0; j < count; ++j) {
      if (alpha[i] < alpha[j] && q[i] > q[j])
        fail("rl_quantiles: quantile %lld of %a above %lld of %a", static_cast<long long>(q[i]), alpha[i],
             static_cast<long long>(q[j]), alpha[j]);
    }
  }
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
