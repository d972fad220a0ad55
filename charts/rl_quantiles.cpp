// Quantiles of the run length on the doubling of the rules (see
// charts/run_length.h).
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

}  // namespace rl_internal

using namespace rl_internal;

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
                            int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                            rl_quantile_result* result) {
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
