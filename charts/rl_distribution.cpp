// The run-length distribution P(RL > n), P(RL <= n) on the doubling of the
// rules (see charts/run_length.h).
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

using namespace rl_internal;

// Fills P(RL > n) and, if asked, P(RL <= n) for n = 1 to upto by walking the chart's chain on ever
// finer quadrature rules until two successive usable rules agree. The chart's parameters become a
// kernel, the kernel entry checks the arguments and the work area, and double_rules then calls a
// visit per rule that factors the chain, walks it, completes the geometric tail and compares. The
// visits share the previous rule's arrays and mean and one budget. Each rule overwrites the
// caller's arrays, so their contents are an accepted answer only when the status is OK.
int64_t rl_distribution_work_doubles(int32_t max_nodes, int64_t upto) {
  const int64_t base = chart_arl_work_doubles(max_nodes);
  // The cap of 2^40 keeps 2 * upto at 2^41 or less, far inside int64_t; -1 stands for any bad
  // size.
  if (base < 0 || upto < 1 || upto > (int64_t{1} << 40)) return -1;
  return base + CHAIN_VECTORS * resolved_max_nodes(max_nodes) + 2 * upto;
}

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
  // Set before the first return, so a call that fails later leaves NaN here rather than stale
  // numbers.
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
  // With a = 0 the next value does not depend on the state, so the run length is exactly geometric
  // and needs no rule: a signal probability p = 0.01 gives a mean of 100.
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
  // Made once outside the visit, so the work of all rules counts against one limit.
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
      // S_n goes to index n - 1. Returning false at n = upto stops the walk before it could write
      // past the arrays.
      status = walk(step.r, step.w, cw, ch, acc.eps, &b, &t, [&](int64_t n, double s, double fn) {
        survival[n - 1] = s;
        if (distribution != nullptr) distribution[n - 1] = fn;
        return n < upto;
      });
      // Recorded here because only the walk's own NOT_CONVERGED ends the doubling below.
      walk_failed = status == ARL_ENGINE_NOT_CONVERGED;
    }
    if (ends_call(status)) return status;
    if (status != ARL_ENGINE_OK) {
      // Agreement must be between neighbouring rules, so a failed rule discards the older values.
      have_previous = false;
      // The step limit: a finer rule would not settle the tail sooner. (A
      // rule too coarse for the chart gives no usable chain, UNUSABLE or
      // SINGULAR: the next rule is tried.)
      return walk_failed ? status : NEXT_RULE;
    }
    // If the walk turns geometric at n = 40 with upto = 1000, entries 1 to 40 are walked and 41 to
    // 1000 come from the tail.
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
    // The larger of the two, not their sum; the first usable rule has nothing to compare with and
    // reports NaN.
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
      // The bounds swap because rho = 1 - d: d in [0.01, 0.02] gives rho in [0.98, 0.99].
      result->rho_lo = 1.0 - ch.d_hi;
      result->rho_hi = 1.0 - ch.d_lo;
      // 0 tells the caller that every entry was walked.
      result->tail_from = tail_used ? t.from : 0;
      return ARL_ENGINE_OK;
    }
    // Copied with the tail included, before the next rule overwrites the caller's arrays.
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
  // The null distribution skips storing and comparing F_n; the work area required stays the same.
  return rl_distribution(delta, lambda, k, chart, acc, upto, survival, nullptr, work, work_doubles, result);
}

}  // namespace zbk
