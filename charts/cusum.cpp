// The CUSUM chart for a normal mean (charts/cusum.h) on the run-length
// engine: the upper chart is the engine's reflected autoregression with
// (a, b, c) = (1, 1, -k) on [0, h], its atom the state S = 0; the lower chart
// is the upper one at -delta; the two-sided ARL comes from the one-sided ones
// by the relations of the header.
#include "charts/cusum.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "charts/rl_internal.h"
#include "charts/rl_kernel.h"
#include "numeric/normal_cdf.h"

namespace zbk {

namespace {

using rl_internal::finite;
using rl_internal::NAN_VALUE;

// The chart's arguments within its domain (the sides aside).
bool in_domain(const cusum_chart& chart, double delta) {
  if (!finite(delta) || !finite(chart.k) || !finite(chart.h) || !finite(chart.head_start)) return false;
  if (delta < -ARL_ENGINE_MAX_SHIFT || delta > ARL_ENGINE_MAX_SHIFT) return false;
  if (chart.k < 0.0 || chart.k > CUSUM_MAX_K) return false;
  if (chart.h <= 0.0 || chart.h > CUSUM_MAX_H) return false;
  if (chart.head_start < 0.0 || chart.head_start >= chart.h) return false;
  if (chart.steady_state && chart.head_start != 0.0) return false;
  return true;
}

// The upper chart from the head start s at the shift delta (the lower chart
// passes -delta) as the engine's kernel: S' = max(0, S + x - k), a signal
// beyond h.
rl_kernel upper_kernel(const cusum_chart& chart, double delta, double s, bool steady) {
  rl_kernel f;
  f.valid = true;
  f.one_sided = true;
  f.steady = steady;
  f.delta = delta;
  f.a = 1.0;
  f.b = 1.0;
  f.c = -chart.k;
  f.lo = 0.0;
  f.hi = chart.h;
  f.start = s;
  f.unit = 1.0;
  return f;
}

// The one-sided kernel of the chart, or one that is not valid (two-sided,
// or an argument outside the domain): BAD_ARGUMENT from the engine.
rl_kernel one_sided_kernel(const cusum_chart& chart, double delta) {
  if (!in_domain(chart, delta)) return rl_kernel{};
  if (chart.sided == CHART_UPPER) return upper_kernel(chart, delta, chart.head_start, chart.steady_state);
  if (chart.sided == CHART_LOWER) return upper_kernel(chart, -delta, chart.head_start, chart.steady_state);
  return rl_kernel{};
}

// The two-sided relation L = (x q + y p - p q)/(p + q) of the upper and
// lower charts' ARLs from the head start (x, y) and from zero (p, q); for a
// zero start x = p, y = q and it is p q/(p + q), 1/L = 1/p + 1/q.
double relation(double x, double y, double p, double q) { return ((x * q + y * p) - p * q) / (p + q); }

// A lower bound of the far side's run length from zero at the near side's
// shift: no state signals more often than the limit itself, so with
// Phi(-near_shift - k) a step it is at least 1/Phi(-near_shift - k). Beyond
// |delta| + k of about 37.5 that tail falls below 2^-1020 (and underflows to
// 0 beyond 38.5), where 2^1020, still a lower bound and finite, is taken:
// p/(p + q) is then below any accuracy, as for any far side longer than a
// double holds.
double far_side_least(const cusum_chart& chart, double near_shift) {
  const double tail = normal_cdf(-near_shift - chart.k);
  return tail > 0x1p-1020 ? 1.0 / tail : 0x1p+1020;
}

// One side's ARL (the upper chart at delta, the lower at -delta) from s.
int32_t side_arl(const cusum_chart& chart, double delta, double s, const rl_accuracy& acc, double* work,
                 int64_t work_doubles, chart_arl_result* out) {
  return kernel_arl(upper_kernel(chart, delta, s, false), acc, work, work_doubles, out);
}

// The far side from its excursions, where its run length is beyond what its
// own solve can hold (a solve in double loses the run length once it nears
// 2^53): the far chart absorbed at 0 and beyond h leaves (0, h] after T(z)
// steps on average, above h with the probability P(z), so its run length is
// L(z) = T(z) + (1 - P(z)) L(0) and L(0) = T(0)/P(0); all four are well
// conditioned. The relation becomes
//   L = (x T0 - p Ps T0 + p Ts P0)/(T0 + p P0),
// linear in x, Ps and Ts and a ratio (alpha v + beta)/(v + gamma), monotone,
// in p, T0 and P0: the 64 corners of the box of the six errors bound the
// propagated error (the exits' errors absolute, the others relative). The
// exits are asked for to eps x/(4 p), their weight p/L with L about x.
int32_t far_side_by_exits(const cusum_chart& chart, double near_shift, const rl_accuracy& acc, double* work,
                          int64_t work_doubles, const chart_arl_result& up0, const chart_arl_result& ups,
                          chart_arl_result* result) {
  const double x = ups.arl;
  const double p = up0.arl;
  rl_kernel absorbed = upper_kernel(chart, -near_shift, 0.0, false);
  absorbed.one_sided = false;
  rl_exit e0{};
  rl_exit es{};
  e0.tolerance = 0.25 * acc.eps * (x / p);
  es.tolerance = e0.tolerance;
  chart_arl_result t0{};
  chart_arl_result ts{};
  const auto fail = [&](const chart_arl_result& r) {
    result->error = r.error;
    result->status = r.status;
    return r.status;
  };
  int32_t status = kernel_exit(absorbed, acc, &e0, work, work_doubles, &t0);
  if (status != ARL_ENGINE_OK) return fail(t0);
  absorbed.start = chart.head_start;
  status = kernel_exit(absorbed, acc, &es, work, work_doubles, &ts);
  if (status != ARL_ENGINE_OK) return fail(ts);
  for (const chart_arl_result* r : {&t0, &ts}) {
    if (r->nodes > result->nodes) {
      result->nodes = r->nodes;
      result->panels = r->panels;
    }
  }
  const auto relation_exits = [](double xv, double pv, double t0v, double p0v, double tsv, double psv) {
    return ((xv * t0v - pv * psv * t0v) + pv * tsv * p0v) / (t0v + pv * p0v);
  };
  const double value = relation_exits(x, p, t0.arl, e0.value, ts.arl, es.value);
  if (!finite(value) || !(value >= 1.0)) {
    result->error = NAN_VALUE;
    result->status = ARL_ENGINE_UNUSABLE;
    return ARL_ENGINE_UNUSABLE;
  }
  double spread = 0.0;
  for (int32_t c = 0; c < 64; ++c) {
    const auto rel = [&](double v, double e, int32_t bit) {
      return (c >> bit & 1) != 0 ? v * (1.0 + e) : v * (1.0 - e);
    };
    const auto abs_at = [&](double v, double e, int32_t bit) {
      const double w = (c >> bit & 1) != 0 ? v + e : v - e;
      return w > 0.0 ? w : 0.0;
    };
    const double dev = std::fabs(relation_exits(rel(x, ups.error, 0), rel(p, up0.error, 1), rel(t0.arl, t0.error, 2),
                                                abs_at(e0.value, e0.error, 3), rel(ts.arl, ts.error, 4),
                                                abs_at(es.value, es.error, 5)) -
                                 value) /
                       value;
    if (!(dev <= spread)) spread = dev;
  }
  const double terms = (x * t0.arl + p * es.value * t0.arl) + p * ts.arl * e0.value;
  const double rounding = 0x1p-50 * (terms / (value * (t0.arl + p * e0.value)));
  result->arl = value;
  result->error = spread + rounding;
  result->status = ARL_ENGINE_OK;
  return ARL_ENGINE_OK;
}

// The two-sided ARL from the head start s with a shift: the relation as
//   L = (x - p nu)/(1 + p/q),  nu = (q - y)/q = (L-_0 - L-_s)/L-_0,
// with the near side's x = L+_s and p = L+_0 to eps, and the far side's q
// and nu from one solve (kernel_arl_difference): where the far side's run
// length is long, q and y are each beyond the accuracy its solve can give,
// but their ratio is well determined, and q enters L only through p/q. The
// weights of their errors in L's are p/((1 + p/q) L) (nu, absolute) and
// (p/q)/(1 + p/q) (q, relative): a first solve to 2^-10 gives q, nu and L
// roughly, the second asks each for what keeps its share of L's error
// below eps/4. The estimate: L is linear in x and nu and a ratio
// (alpha v + beta)/(v + gamma), monotone, in p and in q, so the 16 corners
// of the box of the four errors bound the propagated error; plus the
// rounding of the relation (its terms over its numerator).
int32_t far_side_with_head_start(const cusum_chart& chart, double near_shift, const rl_accuracy& acc, double* work,
                                 int64_t work_doubles, const chart_arl_result& up0, const chart_arl_result& ups,
                                 chart_arl_result* result) {
  const double x = ups.arl;
  const double p = up0.arl;
  const rl_kernel far = upper_kernel(chart, -near_shift, 0.0, false);
  const auto relation_nu = [](double xv, double nv, double pv, double qv) { return (xv - pv * nv) / (1.0 + pv / qv); };
  rl_accuracy coarse = acc;
  coarse.eps = 0x1p-10;
  rl_difference d{};
  d.second = chart.head_start;
  d.tolerance = 0x1p-10;
  chart_arl_result q0{};
  int32_t status = kernel_arl_difference(far, coarse, &d, work, work_doubles, &q0);
  if (status != ARL_ENGINE_OK) return far_side_by_exits(chart, near_shift, acc, work, work_doubles, up0, ups, result);
  {
    const double q = q0.arl;
    const double l = std::fabs(relation_nu(x, d.value, p, q));
    const double weight_q = (p / q) / (1.0 + p / q);
    const double weight_nu = p / ((1.0 + p / q) * l);
    rl_accuracy fine = acc;
    const double eps_q = 0.25 * acc.eps / weight_q;
    fine.eps = eps_q < acc.eps ? acc.eps : (eps_q > 0x1p-10 ? 0x1p-10 : eps_q);
    d.tolerance = 0.25 * acc.eps / weight_nu;
    status = kernel_arl_difference(far, fine, &d, work, work_doubles, &q0);
    if (status != ARL_ENGINE_OK) return far_side_by_exits(chart, near_shift, acc, work, work_doubles, up0, ups, result);
  }
  if (q0.nodes > result->nodes) {
    result->nodes = q0.nodes;
    result->panels = q0.panels;
  }
  const double q = q0.arl;
  const double nu = d.value;
  const double value = relation_nu(x, nu, p, q);
  if (!finite(value) || !(value >= 1.0)) {
    result->error = NAN_VALUE;
    result->status = ARL_ENGINE_UNUSABLE;
    return ARL_ENGINE_UNUSABLE;
  }
  double spread = 0.0;
  for (int32_t c = 0; c < 16; ++c) {
    const auto at = [&](double v, double e, int32_t bit) {
      return (c >> bit & 1) != 0 ? v * (1.0 + e) : v * (1.0 - e);
    };
    const double nc = (c >> 3 & 1) != 0 ? nu + d.error : nu - d.error;
    const double dev =
        std::fabs(relation_nu(at(x, ups.error, 0), nc, at(p, up0.error, 1), at(q, q0.error, 2)) - value) / value;
    if (!(dev <= spread)) spread = dev;
  }
  const double terms = x + p * std::fabs(nu);
  const double rounding = 0x1p-50 * (terms / std::fabs(x - p * nu));
  result->arl = value;
  result->error = spread + rounding;
  result->status = ARL_ENGINE_OK;
  return ARL_ENGINE_OK;
}

// The two-sided ARL by the relations. Its error estimate bounds what the
// one-sided values' errors propagate to. With each one-sided value known to
// lie within its relative error e of the computed one, the true arguments lie
// in a box around (x, y, p, q). L is linear in x and in y, and in p (and in
// q) a ratio (alpha p + beta)/(p + gamma) with p + gamma > 0, monotone in it:
// L is monotone in each argument separately, so over the box it takes its
// extremes at the box's corners. The estimate is the largest relative
// distance of L at the 16 corners (4 for the zero start) from L itself, plus
// the rounding of the relation: a few units of 2^-53 of its terms
// x q + y p + p q over its numerator, which cancels where the head start
// shortens both sides' run lengths much. A relation value below 1 (the
// relation outside the designs it serves, a head start near h) is UNUSABLE.
int32_t two_sided_arl(const cusum_chart& chart, double delta, const rl_accuracy& acc, double* work,
                      int64_t work_doubles, chart_arl_result* result) {
  const bool head = chart.head_start != 0.0;
  chart_arl_result up0{};
  chart_arl_result lo0{};
  chart_arl_result ups{};
  chart_arl_result los{};
  const auto keep_largest = [&](const chart_arl_result& r) {
    if (r.nodes > result->nodes) {
      result->nodes = r.nodes;
      result->panels = r.panels;
    }
  };
  const auto fail = [&](const chart_arl_result& r) {
    result->error = r.error;
    keep_largest(r);
    result->status = r.status;
    return r.status;
  };
  // The near side (the one the shift shortens: upper for delta >= 0) first,
  // to the accuracy asked for. Without a head start the far side's run
  // length q enters L = p q/(p + q) with the weight p/(p + q): it is needed
  // to eps (p + q)/p only, and q is at least 1/Phi(delta_far - k) (no state
  // signals more often than the limit itself), so eps (p + Q)/p with that
  // bound Q suffices (at most 2^-10): a far side too long for eps itself,
  // the rounding of its solve growing with it, is still had. With a head
  // start the far side's two values enter with weights of order one and are
  // asked for to eps.
  const double near_shift = delta >= 0.0 ? delta : -delta;  // in the near side's own direction
  int32_t status = side_arl(chart, near_shift, 0.0, acc, work, work_doubles, &up0);
  if (status != ARL_ENGINE_OK) return fail(up0);
  keep_largest(up0);
  rl_accuracy far_acc = acc;
  if (!head && near_shift != 0.0) {
    // A lower bound of the far side's run length from zero: each excursion
    // from 0 is a random walk with the steps x - k ~ N(-(near_shift + k), 1)
    // until it falls to 0 or below, and by Lundberg's inequality it ever
    // exceeds h with a probability of at most exp(-theta h), theta =
    // 2 (near_shift + k) the adjustment coefficient of the normal step; the
    // excursions are at least a step each, so q >= exp(theta h). Where
    // p/(p + q) is below eps/4 on that bound the far side is not solved at
    // all: L lies between p q/(p + q) and p, and p is its value.
    // (No state signals more often than the limit itself: q is at least
    // far_side_least too.)
    const double exponent = 2.0 * (near_shift + chart.k) * chart.h;
    const double q_lundberg = exponent < 700.0 ? std::exp(exponent) : INFINITY;
    const double q_step = far_side_least(chart, near_shift);
    const double q_least = q_lundberg > q_step ? q_lundberg : q_step;
    const double share = up0.arl / (up0.arl + q_least);
    if (share <= 0.25 * acc.eps) {
      result->arl = up0.arl;
      result->error = up0.error + share;
      result->status = ARL_ENGINE_OK;
      return ARL_ENGINE_OK;
    }
  }
  if (!head) {
    const double q_bound = far_side_least(chart, near_shift);
    const double relaxed = acc.eps * ((up0.arl + q_bound) / up0.arl);
    far_acc.eps = relaxed < 0x1p-10 ? (relaxed > acc.eps ? relaxed : acc.eps) : 0x1p-10;
  }
  if (near_shift == 0.0) {
    lo0 = up0;  // the two sides are one chart in control
  } else if (head) {
    // the far side from zero and its difference from the head start below
  } else {
    status = side_arl(chart, -near_shift, 0.0, far_acc, work, work_doubles, &lo0);
    if (status == ARL_ENGINE_IMPRECISE) {
      // The bound was far below q: a coarse value of q (to 2^-10) gives a
      // better one, q (1 - its error), and the accuracy that follows.
      rl_accuracy coarse = acc;
      coarse.eps = 0x1p-10;
      chart_arl_result rough{};
      status = side_arl(chart, -near_shift, 0.0, coarse, work, work_doubles, &rough);
      if (status != ARL_ENGINE_OK) return fail(rough);
      const double q_rough = rough.arl * (1.0 - 2.0 * rough.error);
      const double relaxed = acc.eps * ((up0.arl + q_rough) / up0.arl);
      far_acc.eps = relaxed < 0x1p-10 ? (relaxed > far_acc.eps ? relaxed : far_acc.eps) : 0x1p-10;
      status = side_arl(chart, -near_shift, 0.0, far_acc, work, work_doubles, &lo0);
    }
    if (status != ARL_ENGINE_OK) return fail(lo0);
    keep_largest(lo0);
  }
  if (head) {
    status = side_arl(chart, near_shift, chart.head_start, acc, work, work_doubles, &ups);
    if (status != ARL_ENGINE_OK) return fail(ups);
    keep_largest(ups);
    if (near_shift == 0.0) {
      los = ups;
    } else {
      return far_side_with_head_start(chart, near_shift, acc, work, work_doubles, up0, ups, result);
    }
  } else {
    ups = up0;
    los = lo0;
  }
  const double x = ups.arl;
  const double y = los.arl;
  const double p = up0.arl;
  const double q = lo0.arl;
  const double value = relation(x, y, p, q);
  if (!finite(value) || !(value >= 1.0)) {
    result->error = NAN_VALUE;
    result->status = ARL_ENGINE_UNUSABLE;
    return ARL_ENGINE_UNUSABLE;
  }
  // The corners of the box: each argument at its value times 1 -+ e. For
  // the zero start x and p (y and q) are one value and move together.
  double spread = 0.0;
  const int32_t corners = head ? 16 : 4;
  for (int32_t c = 0; c < corners; ++c) {
    const auto at = [&](double v, double e, int32_t bit) {
      return (c >> bit & 1) != 0 ? v * (1.0 + e) : v * (1.0 - e);
    };
    const double pc = at(p, up0.error, 0);
    const double qc = at(q, lo0.error, 1);
    const double xc = head ? at(x, ups.error, 2) : pc;
    const double yc = head ? at(y, los.error, 3) : qc;
    const double d = std::fabs(relation(xc, yc, pc, qc) - value) / value;
    if (!(d <= spread)) spread = d;  // a NaN corner makes the estimate NaN
  }
  const double terms = (x * q + y * p) + p * q;
  const double numerator = (x * q + y * p) - p * q;
  const double rounding = 0x1p-50 * (terms / numerator);  // 8.9e-16 per unit of cancellation
  result->arl = value;
  result->error = spread + rounding;
  result->status = ARL_ENGINE_OK;
  return ARL_ENGINE_OK;
}

}  // namespace

int64_t arl_work_doubles(const cusum_chart&, const rl_accuracy& acc) { return chart_arl_work_doubles(acc.max_nodes); }

int32_t arl(const cusum_chart& chart, double delta, const rl_accuracy& acc, double* work, int64_t work_doubles,
            chart_arl_result* result) {
  if (chart.sided == CHART_TWO_SIDED && in_domain(chart, delta) && !chart.steady_state) {
    result->arl = NAN_VALUE;
    result->error = NAN_VALUE;
    result->nodes = 0;
    result->panels = 0;
    int32_t status = two_sided_arl(chart, delta, acc, work, work_doubles, result);
    // Where the relation amplifies the sides' errors (a head start cancels
    // much of it) its error can exceed eps: once more with the sides asked
    // for what brings it to eps/2, and a status if that cannot be had: no
    // value beside it, and with IMPRECISE the first pass's estimate, beyond
    // eps (a side that fails the finer pass reports its own error to the
    // finer eps, not the relation's).
    if (status == ARL_ENGINE_OK && result->error > acc.eps) {
      rl_accuracy finer = acc;
      const double wanted = 0.5 * acc.eps * (acc.eps / result->error);
      if (wanted < ACCURATE_ARL_MIN_EPS) {
        result->arl = NAN_VALUE;
        result->status = ARL_ENGINE_IMPRECISE;
        return ARL_ENGINE_IMPRECISE;
      }
      finer.eps = wanted;
      const double first_error = result->error;
      status = two_sided_arl(chart, delta, finer, work, work_doubles, result);
      if (status == ARL_ENGINE_OK && result->error > acc.eps) {
        result->status = ARL_ENGINE_IMPRECISE;
        status = ARL_ENGINE_IMPRECISE;
      } else if (status == ARL_ENGINE_IMPRECISE && !(result->error > acc.eps)) {
        result->error = first_error;
      }
    }
    if (status != ARL_ENGINE_OK) result->arl = NAN_VALUE;
    return status;
  }
  return kernel_arl(one_sided_kernel(chart, delta), acc, work, work_doubles, result);
}

int64_t rl_distribution_work_doubles(const cusum_chart&, const rl_accuracy& acc, int64_t upto) {
  return rl_distribution_work_doubles(acc.max_nodes, upto);
}

int32_t rl_distribution(const cusum_chart& chart, double delta, const rl_accuracy& acc, int64_t upto, double* survival,
                        double* distribution, double* work, int64_t work_doubles, rl_distribution_result* result) {
  return kernel_rl_distribution(one_sided_kernel(chart, delta), acc, upto, survival, distribution, work, work_doubles,
                                result);
}

int64_t rl_quantile_work_doubles(const cusum_chart&, const rl_accuracy& acc, int32_t count) {
  return rl_quantile_work_doubles(acc.max_nodes, count);
}

int32_t rl_quantiles(const cusum_chart& chart, double delta, const rl_accuracy& acc, const double* alpha, int32_t count,
                     int64_t* quantile, double* margin, double* level_error, double* work, int64_t work_doubles,
                     rl_quantile_result* result) {
  return kernel_rl_quantiles(one_sided_kernel(chart, delta), acc, alpha, count, quantile, margin, level_error, work,
                             work_doubles, result);
}

}  // namespace zbk
