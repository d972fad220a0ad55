#include "host/cli/design_search.h"

#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "ewma/ewma_arl.h"
#include "host/cli/design_start.h"
#include "host/cli/number_text.h"
#include "host/fault_guard.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal_cdf.h"

namespace zbk::cli {

namespace {

// The parameter's domain and start are its family's (chart_parameter).
constexpr double K_STEP = 1.25;
constexpr std::uintmax_t MAX_ROOT_ITERATIONS = 200;

// A failed step of the bracket is bisected against the last point with a
// value down to this width relative to x (2^-20 = 9.5e-07), and stepping goes
// on for this many failed steps beyond it.
constexpr double FRONTIER_WIDTH = 0x1p-20;
constexpr int MAX_FAILED_STEPS = 2;

// A step to the predicted root goes this factor past it (1 + 2^-7).
constexpr double PAST_PREDICTED = 1.0078125;

// The points without a value one design looks past: each costs the engine's
// whole doubling up to its largest rule, a solve of its linear system on each
// rule for the ARL (about a second at the largest), an iteration of the
// distribution for the quantile (a quarter of that).
constexpr int MAX_FAILED_ARL_POINTS = 4;
constexpr int MAX_FAILED_QUANTILE_POINTS = 16;

// Points tried in place of a failed one before the search starts: the start
// times K_STEP^j for j = 1, -1, 2, -2, ... up to this j.
constexpr int START_TRIES = 4;

// Where inside the bracket [lo, hi] a bisection step looks, as fractions of
// its width: the midpoint, then others when the engine has no value there.
constexpr double BISECTION_POINTS[] = {0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875};

// The secant steps of the quick search before it gives way to the bracket
// and TOMS 748; the 24-node root's own iterations, and where they stop
// (a step below this relative to k).
constexpr int MAX_SECANT_STEPS = 12;
constexpr int MAX_START_ITERATIONS = 40;
constexpr double START_RESOLUTION = 0x1p-45;  // 2.8e-14

// The closing step of the quick search goes this fraction of SOLVE_TOLERANCE
// past the point nearest the root, so that the two ends of the final bracket
// are SOLVE_TOLERANCE apart at most.
constexpr double CLOSING_STEP = 0.9375;

// A secant slope is taken where the two gaps differ by SECANT_RESOLUTION
// times the sum of their error estimates at least, and only within
// SLOPE_FACTOR of the one before (the engine's rule may change between two
// points, and its value with it, by up to its accuracy: across such a step
// the slope of two close points says nothing); the first, against a start's
// model slope, within FIRST_SLOPE_FACTOR.
constexpr double SECANT_RESOLUTION = 64.0;
constexpr double SLOPE_FACTOR = 2.0;
constexpr double FIRST_SLOPE_FACTOR = 16.0;

// A stall of the quick search: a step from a gap above STALL_GAP that does
// not halve it; MAX_STALLS in a row end the quick search.
constexpr double STALL_GAP = 1e-6;
constexpr int MAX_STALLS = 2;

// A neighbour's design (find_optimal) corrects the next one's start by its
// own start's error where the optimised parameter moved by at most this
// fraction of itself.
constexpr double NEIGHBOUR_REACH = 0.125;
// Within this fraction the corrected start is near (its first point at the
// accuracy asked).
constexpr double NEIGHBOUR_NEAR = 0x1p-10;

// Where the quick search starts: the solved parameter x, and the slope of
// log ARL against u = x^growth there (growth: chart_parameter), which the
// first step takes before two points of the engine give a secant.
struct start_estimate {
  double x = 0.0;
  double slope = 0.0;
  bool near = false;  // within about 1e-5 of the root in log ARL: the first point at the accuracy asked
};

// The quick search's early points, where the last gap is above COARSE_GAP
// (or the start is not near), are the engine's at COARSE_EPS where the
// accuracy asked is finer: they steer the secant but never bound the
// bracket. At lambda 0.01 such a point costs half of one at 1e-10; from
// lambda 0.1 on the engine's cost hardly depends on the accuracy
// (bench/design_search_bench.cpp).
constexpr double COARSE_EPS = 1e-6;
constexpr double COARSE_GAP = 1e-3;

// Below this weight the 24-node rule's root is off by more than about 1e-5
// in log ARL (at 0.01 by 0.14) and its slope by up to a factor 2.
constexpr double RULE_24_NEAR_LAMBDA = 0.05;

double growth_u(double x, double growth) { return growth == 1.0 ? x : x * x; }
double growth_x(double u, double growth) { return growth == 1.0 ? u : std::sqrt(u); }

// The root of log EWMAARL(0, lambda, k) - log A in k by the secant in k^2,
// from `from`, through the library's 24-node rule (microseconds a value):
// for lambda >= 0.1 within about 1e-11 of the accurate engine's root at
// ARL(0) 370, at 0.05 within 1e-6, at 0.01 within 0.08. False where the rule
// gives no value on the way.
bool rule_24_root(double lambda, double arl0, double from, start_estimate* e) {
  const double log_target = std::log(arl0);
  double x = from;
  double u = x * x;
  double slope = 0.5;  // log ARL ~ k^2 / 2 in the normal tail
  double last_u = 0.0;
  double last_gap = 0.0;
  bool has_last = false;
  for (int i = 0; i < MAX_START_ITERATIONS; ++i) {
    double value = 0.0;
    if (ewma_arl_value(0.0, lambda, x, &value) != EWMA_ARL_OK || !(value > 1.0)) {
      // Wide limits with a small weight leave the 24-node rule without a
      // value (below 1): back towards the last point that had one.
      x = has_last ? 0.5 * (x + std::sqrt(last_u)) : x / K_STEP;
      u = x * x;
      continue;
    }
    const double gap = std::log(value) - log_target;
    if (has_last && u != last_u) {
      const double s = (gap - last_gap) / (u - last_u);
      if (s > 0.0 && std::isfinite(s)) slope = s;
    }
    has_last = true;
    last_u = u;
    last_gap = gap;
    double next_u = u - gap / slope;
    // At most a factor of 1.25 in k a step, within the domain.
    next_u = std::fmin(std::fmax(next_u, u / (K_STEP * K_STEP)), u * (K_STEP * K_STEP));
    const double next = std::sqrt(next_u);
    if (!(next > 0.0) || next > 1024.0) return false;
    const bool done = std::fabs(next - x) <= START_RESOLUTION * x;
    x = next;
    u = next_u;
    if (done) {
      e->x = x;
      e->slope = slope;
      return true;
    }
  }
  return false;
}

// The start of the quick search for ARL(0) = arl0: for the module's chart
// below lambda 0.05 the table's (design_start.h), from 0.05 on the 24-node
// root (near from there); for the Shewhart chart the limit of rule 1 alone,
// ARL(0) = 1 / (2 Phi(-c)), exact for rule 1 (near) and below the root with
// more rules; for CUSUM Siegmund's approximation (search_start), its slope
// in h d log ARL / db = 2 k (e^(2kb) - 1) / (e^(2kb) - 2kb - 1) (2 k once
// 2kb is large, 2 / b at k = 0); else the family's start with the normal
// tail's slope 1/2.
start_estimate estimate_start(const any_chart& c, double arl0) {
  const chart_parameter p = solved_parameter(c.family);
  start_estimate e{search_start(c, arl0), 0.5};
  if (c.family == chart_family::CUSUM) {
    const double k = c.cusum.k;
    const double b = e.x + 1.166;
    const double t = 2.0 * k * b;
    if (k > 0.0) {
      e.slope = t < 700.0 ? 2.0 * k * std::expm1(t) / (std::expm1(t) - t) : 2.0 * k;
    } else {
      e.slope = 2.0 / b;
    }
    return e;
  }
  if (c.family == chart_family::SHEWHART) {
    const double limit = -normal_quantile(0.5 / arl0);
    if (limit > p.lo && limit < p.hi) {
      e.x = limit;
      e.near = c.shewhart.rules == SHEWHART_RULE_1;
      const double tail = normal_cdf(-limit);
      // d log ARL / dc = phi(c) / Phi(-c); per unit of c^2, over 2c.
      if (tail > 0.0) e.slope = normal_density(limit) / (tail * 2.0 * limit);
    }
    return e;
  }
  if (is_module_chart(c) && c.ewma.lambda < RULE_24_NEAR_LAMBDA) {
    start_estimate tabled = e;
    if (tabled_ewma_start(c.ewma.lambda, arl0, &tabled.x, &tabled.slope) && tabled.x > p.lo && tabled.x < p.hi)
      return tabled;
  }
  if (is_module_chart(c)) {
    start_estimate root = e;
    bool found = false;
    const host::guarded_outcome g =
        host::run_guarded_fn([&] { found = rule_24_root(c.ewma.lambda, arl0, e.x, &root); });
    root.near = c.ewma.lambda >= RULE_24_NEAR_LAMBDA;
    if (!g.faulted && found && root.x > p.lo && root.x < p.hi) return root;
  }
  return e;
}

// Ends the search from inside: no answer is to be had (why), or the stop flag
// was set.
struct search_end {
  std::string why;
  bool stopped = false;
  bool too_long = false;  // even the smallest value of the parameter has a longer run length
};

// A point without a value, thrown out of the root finder's function.
struct no_value {};

std::string ten_digits(double x) { return significant_text(x, 10); }

// One point of the search: whether the engine gave a value there, and the
// sign of the gap (below: the root lies at larger x), with the value of the
// gap where it is a continuous one.
struct probe {
  double x = 0.0;
  bool ok = false;
  double gap = 0.0;
  arl_cell cell;
  int64_t quantile = 0;  // the quantile search: the alpha-quantile at x
  double margin = 0.0;
  bool below() const { return gap <= 0.0; }
};

// The search for the solved parameter x of one design (chart_parameter:
// EWMA k, CUSUM h, Shewhart c): ARL(0; x) = A (log ARL - log A,
// continuous), or with quantile_n > 0 the alpha-quantile of the in-control run
// length at n (the sign of q(x) - n, made -margin or +margin). Each
// evaluation starts from the engine's own first rule, which it fits to the
// accuracy asked and to the chart at that x. A start carried from the last
// evaluation (its panels halved) solves a coarse rule more and more often
// ends on a finer rule than needed: at ARL(0) 370 it made a design 15 to 30 %
// slower at lambda 0.01 and 0.05, the same from 0.3 on, and faster only at
// lambda 0.1 with eps 1e-9 (bench/design_search_times.py).
class root_search {
 public:
  root_search(arl_evaluator& eval, const any_chart& chart, const search_limits& limits)
      : eval_(eval),
        chart_(chart),
        param_(solved_parameter(chart.family)),
        limits_(limits),
        before_(eval.evaluations()) {}

  // `start` (x > 0) replaces the quick search's own start.
  void for_arl(double arl0, const start_estimate& start = {}) {
    first_ = search_start(chart_, arl0);
    start_ = start.x > 0.0 ? start : estimate_start(chart_, arl0);
    log_target_ = std::log(arl0);
    target_ = "an in-control run length of " + ten_digits(arl0);
  }
  void for_quantile(double alpha, int64_t n) {
    first_ = search_start(chart_, static_cast<double>(n));
    alpha_ = alpha;
    quantile_n_ = n;
    char words[128];
    std::snprintf(words, sizeof words, "P(RL <= %lld) = %.10g in control", static_cast<long long>(n), alpha);
    target_ = words;
  }
  bool continuous() const { return quantile_n_ == 0; }

  parameter_design solve();

 private:
  std::string at_words(double x) const { return std::string(param_.name) + " = " + ten_digits(x); }
  probe at(double x, bool coarse = false);
  arl_cell evaluate(double x, int64_t* quantile, double* margin, bool coarse);
  std::string value_words(const probe& p) const;
  void check_limits();
  bool start(probe& low, probe& high);
  bool quick(probe& low, probe& high);
  bool bracket(probe& low, probe& high);
  bool frontier(probe& good, probe& failed, probe& other);
  bool far_beyond(const probe& a, const probe& b, double x) const;
  double predicted_root(const probe& a, const probe& b) const;
  void refine(probe& low, probe& high);
  void bisect(probe& low, probe& high);
  void finish(const probe& low, const probe& high, parameter_design& d);

  arl_evaluator& eval_;
  any_chart chart_;  // the chart, its solved parameter set at each point
  chart_parameter param_;
  double first_ = 0.0;    // where the bracket's search starts
  start_estimate start_;  // where the quick search starts
  double slope_ = 0.0;    // the quick search's last secant slope (0: none)
  const search_limits& limits_;
  long long before_;
  double log_target_ = 0.0;
  double alpha_ = 0.0;
  int64_t quantile_n_ = 0;
  std::string target_;
  probe last_failure_;
  int failures_ = 0;
  bool may_fail() const { return failures_ < (continuous() ? MAX_FAILED_ARL_POINTS : MAX_FAILED_QUANTILE_POINTS); }
};

void root_search::check_limits() {
  if (limits_.stop != nullptr && *limits_.stop != 0) throw search_end{"stopped by an interrupt", true};
  const long long used = eval_.evaluations() - before_;
  if (used >= MAX_DESIGN_EVALUATIONS)
    throw search_end{"no " + std::string(param_.name) + " found for " + target_ + " within " +
                     std::to_string(MAX_DESIGN_EVALUATIONS) + " evaluations"};
  if (std::chrono::steady_clock::now() >= limits_.deadline)
    throw search_end{"the time limit of " + ten_digits(limits_.seconds) + " s ran out before a " + param_.name +
                     " for " + target_ + " was found"};
}

arl_cell root_search::evaluate(double x, int64_t* quantile, double* margin, bool coarse) {
  check_limits();
  set_solved(chart_, x);
  arl_cell c = coarse         ? eval_.accurate_to(chart_, 0.0, COARSE_EPS, 0)
               : continuous() ? eval_.evaluate(chart_, 0.0, false, 0)
                              : eval_.in_control_quantile(chart_, alpha_, quantile, margin, 0);
  if (limits_.progress != nullptr) limits_.progress(limits_.progress_context, eval_.evaluations());
  return c;
}

probe root_search::at(double x, bool coarse) {
  probe p;
  p.x = x;
  p.cell = evaluate(x, &p.quantile, &p.margin, coarse);
  if (!p.cell.ok) {
    last_failure_ = p;
    ++failures_;
    return p;
  }
  if (continuous()) {
    if (!(p.cell.arl > 0.0)) {  // no logarithm to take
      p.cell.ok = false;
      p.cell.why = "a run length of " + ten_digits(p.cell.arl);
      last_failure_ = p;
      return p;
    }
    p.gap = std::log(p.cell.arl) - log_target_;
  } else {
    // Never 0: the quantile says on which side x is, however close.
    const double distance = p.margin > 0.0 ? p.margin : 0x1p-1074;  // 4.9406564584124654e-324
    p.gap = p.quantile <= quantile_n_ ? -distance : distance;
  }
  p.ok = true;
  return p;
}

// What the search has at a point, in the target's own terms.
std::string root_search::value_words(const probe& p) const {
  if (continuous()) return "the run length is " + ten_digits(p.cell.arl);
  return "the " + ten_digits(alpha_) + "-quantile of the run length is " + std::to_string(p.quantile);
}

// A first point with a value: the parameter's start, or the nearest of the points beside
// it. Fills `low` (gap <= 0) or `high`, and returns which.
bool root_search::start(probe& low, probe& high) {
  const double first = first_;
  probe p = at(first);
  for (int j = 1; !p.ok && may_fail() && j <= START_TRIES; ++j) {
    p = at(first * std::pow(K_STEP, j));
    if (!p.ok) p = at(first / std::pow(K_STEP, j));
  }
  if (!p.ok)
    throw search_end{last_failure_.cell.why + " at " + at_words(first) + " and at every " + param_.name +
                     " tried beside it (" + ten_digits(first / std::pow(K_STEP, START_TRIES)) + " to " +
                     ten_digits(first * std::pow(K_STEP, START_TRIES)) + ")"};
  (p.below() ? low : high) = p;
  return p.below();
}

// Whether the root lies beyond K_STEP x by the growth of the run length seen
// at a and b (a.x < b.x, both below the root): log ARL grows about as x^growth
// once the limits are wide (the normal tail), so the line through the two
// points in (x^growth, log ARL) says where log A is reached. The quantile search
// has no such model and always looks.
double root_search::predicted_root(const probe& a, const probe& b) const {
  if (!continuous() || !a.ok || !(b.gap > a.gap) || !(b.x > a.x) || !(b.gap < 0.0)) return 0.0;
  if (param_.growth == 1.0) return b.x - b.gap * ((b.x - a.x) / (b.gap - a.gap));
  const double a2 = a.x * a.x;
  const double b2 = b.x * b.x;
  return std::sqrt(b2 - b.gap * ((b2 - a2) / (b.gap - a.gap)));
}

bool root_search::far_beyond(const probe& a, const probe& b, double x) const {
  return predicted_root(a, b) > K_STEP * x;
}

// Looks between `good` (with a value) and `failed` (without) for a point on
// the other side of the root from `good`: the BISECTION_POINTS of the
// interval, and again from any point on good's side, which becomes `good`.
// Found, it is `other` and true. Otherwise no point of the interval tried
// had a value; `failed` is then the one nearest `good`.
bool root_search::frontier(probe& good, probe& failed, probe& other) {
  bool moved = true;
  while (moved && may_fail() && std::fabs(failed.x - good.x) > FRONTIER_WIDTH * good.x) {
    moved = false;
    const double from = good.x;
    const double width = failed.x - good.x;
    probe nearest = failed;
    for (double f : BISECTION_POINTS) {
      if (!may_fail()) break;
      const probe m = at(from + f * width);
      if (!m.ok) {
        if (std::fabs(m.x - from) < std::fabs(nearest.x - from)) nearest = m;
        continue;
      }
      if (m.below() != good.below() || m.gap == 0.0) {
        other = m;
        return true;
      }
      good = m;
      moved = true;
      break;
    }
    if (!moved) failed = nearest;
  }
  return false;
}

// The quick search for the continuous gap: secant steps in u = x^growth
// (where log ARL is nearly linear) from the start estimate. While the start
// is not near the root, or the last gap is above COARSE_GAP, a point is the
// engine's at COARSE_EPS (where the accuracy asked is finer): it steers the
// secant but never bounds the bracket. A point at the accuracy asked
// narrows the bracket of the points had so far, and the next step is kept
// inside that bracket (within a factor K_STEP of the last point while one
// side is missing). A secant through two points is taken where their gaps
// differ by SECANT_RESOLUTION times their error estimates at least and its
// slope is within SLOPE_FACTOR of the one before; otherwise the slope
// before is kept. Where a step's prediction is nearer the last point than
// SOLVE_TOLERANCE / 2 the next point is the closing one, CLOSING_STEP
// SOLVE_TOLERANCE beyond it towards the root: mostly across it, and then
// the bracket is closed. True with the bracket [low, high] closed (or
// low.x == high.x at an exact root); false when the quick search gives
// way: a point without a value, a step out of the domain or the bracket, a
// slope that is not positive, or MAX_SECANT_STEPS points. low and high then
// hold the bracket had where both sides were seen (ok), for TOMS 748.
bool root_search::quick(probe& low, probe& high) {
  const double growth = param_.growth;
  double slope = start_.slope;
  bool model_slope = true;  // the start's slope, not yet a secant's
  double x = start_.x;
  const bool may_coarsen = eval_.rule() == arl_rule::ACCURATE && eval_.eps() < COARSE_EPS;
  bool coarse = may_coarsen && !start_.near;
  const auto error_of = [](const probe& p) { return std::isnan(p.cell.rel_err) ? 0.0 : p.cell.rel_err; };
  probe last;
  int stalls = 0;
  for (int step = 0; step < MAX_SECANT_STEPS; ++step) {
    const probe p = at(x, coarse);
    if (!p.ok) return false;
    // Far from the root a step that does not halve the gap is a stall: the
    // run length barely moves with x (a CUSUM reference value so large that
    // no interval reaches A, say), or the root is far (an A beyond what the
    // engine resolves). Twice in a row, the bracket takes over, from the
    // family's start as ever, so that what it says where no design exists
    // stays the same.
    stalls =
        last.ok && std::fabs(last.gap) > STALL_GAP && std::fabs(p.gap) > 0.5 * std::fabs(last.gap) ? stalls + 1 : 0;
    if (stalls >= MAX_STALLS) return false;
    if (!coarse) {
      if (p.gap == 0.0) {
        low = high = p;
        return true;
      }
      if (p.below()) {
        if (!low.ok || p.x > low.x) low = p;
      } else if (!high.ok || p.x < high.x) {
        high = p;
      }
      if (low.ok && high.ok && high.x - low.x <= SOLVE_TOLERANCE) return true;
    }
    if (last.ok && p.x != last.x && std::fabs(p.gap - last.gap) > SECANT_RESOLUTION * (error_of(p) + error_of(last))) {
      const double s = (p.gap - last.gap) / (growth_u(p.x, growth) - growth_u(last.x, growth));
      const double factor = model_slope ? FIRST_SLOPE_FACTOR : SLOPE_FACTOR;
      if (s > slope / factor && s < slope * factor) {
        slope = s;
        model_slope = false;
        slope_ = s;
      }
    }
    last = p;
    const double u = growth_u(p.x, growth) - p.gap / slope;
    double next = u > 0.0 ? growth_x(u, growth) : 0.0;
    if (!coarse && !(std::fabs(next - p.x) >= 0.5 * SOLVE_TOLERANCE)) {
      next = p.below() ? p.x + CLOSING_STEP * SOLVE_TOLERANCE : p.x - CLOSING_STEP * SOLVE_TOLERANCE;
    }
    if (low.ok && high.ok) {
      if (!(next > low.x && next < high.x)) return false;
    } else {
      next = std::fmin(std::fmax(next, p.x / K_STEP), p.x * K_STEP);
    }
    if (!(next >= param_.lo && next <= param_.hi)) return false;
    coarse = coarse && std::fabs(p.gap) > COARSE_GAP;
    x = next;
  }
  return false;
}

// The bracket [low, high] of the root (low below it, high above), stepped
// from the start by factors of K_STEP; false with low.x == high.x when the
// start is the root.
bool root_search::bracket(probe& low, probe& high) {
  const bool up = start(low, high);
  probe& good = up ? low : high;   // the last point with a value, on the start's side
  probe& other = up ? high : low;  // the point found across the root
  if (good.gap == 0.0) {
    other = good;
    return false;
  }
  double from = good.x;
  int failed_steps = 0;
  probe failed;
  probe previous;  // the good point before `good`
  for (;;) {
    double x = up ? from * K_STEP : from / K_STEP;
    // Going up, a step just past the predicted root where it is nearer: the
    // bracket closes before the engine's values may end.
    const double predicted = up && failed_steps == 0 ? predicted_root(previous, good) : 0.0;
    if (predicted > good.x && predicted * PAST_PREDICTED < x) x = predicted * PAST_PREDICTED;
    if (up ? x > param_.hi : x < param_.lo) {
      if (up)
        throw search_end{"no " + std::string(param_.name) + " up to " + ten_digits(param_.hi) + " reaches " + target_ +
                         " (at " + at_words(good.x) + " " + value_words(good) + ")"};
      throw search_end{"no " + std::string(param_.name) + " in the domain is narrow enough for " + target_ + " (at " +
                           at_words(good.x) + " " + value_words(good) + ")",
                       false, true};
    }
    from = x;
    probe p = at(x);
    if (p.ok) {
      if (p.below() != up || p.gap == 0.0) {
        other = p;
        return true;
      }
      previous = good;
      good = p;
      failed_steps = 0;
      continue;
    }
    // The first failure beyond `good`: the root may lie before it, unless
    // the run length's growth says it lies far beyond, at run lengths larger
    // still than the one that failed: then the search ends here.
    const bool beyond = failed_steps == 0 && up && far_beyond(previous, good, p.x);
    if (failed_steps == 0 && !beyond && frontier(good, p, other)) return true;
    if (failed_steps == 0) failed = p;
    if (++failed_steps > MAX_FAILED_STEPS || beyond || !may_fail()) {
      const char* direction = up ? "largest" : "smallest";
      throw search_end{"no " + std::string(param_.name) + " reaches " + target_ + ": the " + direction + " " +
                       param_.name + " computed is " + at_words(good.x) + ", where " + value_words(good) +
                       "; beyond it " + failed.cell.why + " at " + at_words(failed.x)};
    }
  }
}

// Bisection of [low, high] to SOLVE_TOLERANCE; where the engine has no value at
// the midpoint, other points of the bracket are tried.
void root_search::bisect(probe& low, probe& high) {
  while (high.x - low.x > SOLVE_TOLERANCE) {
    const double width = high.x - low.x;
    probe m;
    for (double f : BISECTION_POINTS) {
      m = at(low.x + f * width);
      if (m.ok || !may_fail()) break;
    }
    if (!m.ok)
      throw search_end{"no value near the root of " + target_ + " between " + at_words(low.x) + " and " +
                       at_words(high.x) + ": " + m.cell.why};
    if (m.gap == 0.0) {
      low = high = m;
      return;
    }
    (m.below() ? low : high) = m;
  }
}

// The root inside [low, high]: TOMS 748 on the continuous gap, which gives
// way to bisection at the first point without a value; bisection on the
// quantile's sign.
void root_search::refine(probe& low, probe& high) {
  if (!continuous()) {
    bisect(low, high);
    return;
  }
  const auto gap = [&](double x) {
    const probe p = at(x);
    if (!p.ok) throw no_value{};
    if (p.gap == 0.0) {
      low = high = p;
    } else if (p.below()) {
      if (p.x > low.x) low = p;
    } else if (p.x < high.x) {
      high = p;
    }
    return p.gap;
  };
  try {
    std::uintmax_t iterations = MAX_ROOT_ITERATIONS;
    const auto tolerance = [](double lo, double hi) { return std::fabs(hi - lo) <= SOLVE_TOLERANCE; };
    // The finder's interval is the tightest pair of points evaluated on
    // either side, which `gap` keeps in low and high.
    (void)boost::math::tools::toms748_solve(gap, low.x, high.x, low.gap, high.gap, tolerance, iterations);
  } catch (const no_value&) {
    // Bisection from the bracket had so far.
  }
  if (high.x - low.x > SOLVE_TOLERANCE) bisect(low, high);
}

void root_search::finish(const probe& low, const probe& high, parameter_design& d) {
  d.x = low.x == high.x ? low.x : 0.5 * (low.x + high.x);
  if (continuous() && eval_.rule() == arl_rule::ACCURATE) {
    // The end of the bracket nearer the root, within SOLVE_TOLERANCE of it:
    // its value is the engine's at the accuracy asked, as printed.
    const probe& q = std::fabs(low.gap) <= std::fabs(high.gap) ? low : high;
    d.x = q.x;
    d.at_value = q.cell;
    d.found = true;
    return;
  }
  if (continuous()) {
    set_solved(chart_, d.x);
    d.at_value = eval_.evaluate(chart_, 0.0, true, 0);
    for (double x : {low.x, high.x}) {  // the bracket's ends, where the middle has no value
      if (d.at_value.ok) break;
      set_solved(chart_, x);
      d.at_value = eval_.evaluate(chart_, 0.0, true, 0);
      d.x = x;
    }
    if (!d.at_value.ok) {
      d.why = d.at_value.why + " at " + at_words(d.x);
      return;
    }
    d.found = true;
    return;
  }
  const probe p = at(d.x);
  const probe& q = p.ok ? p : (std::fabs(low.gap) <= std::fabs(high.gap) ? low : high);
  d.x = q.x;
  d.at_value = q.cell;
  // P(RL <= n) is alpha plus the margin where the quantile is n, minus it
  // where the quantile is n + 1; elsewhere alpha, to the engine's accuracy.
  double reached = alpha_;
  if (q.quantile == quantile_n_) reached = alpha_ + q.margin;
  if (q.quantile == quantile_n_ + 1) reached = alpha_ - q.margin;
  d.at_value.arl = reached;
  d.found = true;
}

parameter_design root_search::solve() {
  parameter_design d;
  try {
    probe low, high;
    // The quick search on the accurate engine; the 24-node rule's values
    // (microseconds each) go by the bracket alone, which stops where the
    // rule's values end (at small weights they turn erratic before).
    const int failures = failures_;
    const probe failure = last_failure_;
    if (!continuous() || eval_.rule() != arl_rule::ACCURATE || !quick(low, high)) {
      // The points without a value that the quick search met are not held
      // against the bracket's search (nor named by it): what it says where
      // the engine's values end is its own.
      failures_ = failures;
      last_failure_ = failure;
      // A bracket the quick search had goes to TOMS 748 as it is.
      if ((low.ok && high.ok) || bracket(low, high)) refine(low, high);
    }
    finish(low, high, d);
  } catch (const search_end& e) {
    d.why = e.why;
    d.stopped = e.stopped;
    d.too_long = e.too_long;
  } catch (const std::exception& e) {
    d.why = std::string("the root finder stopped: ") + e.what();
  }
  d.evaluations = eval_.evaluations() - before_;
  d.slope = slope_;
  return d;
}

}  // namespace

namespace {

// Whether a CUSUM chart's in-control run length exceeds arl0 at every
// decision interval: it grows with h, and as h -> 0 the chart signals at
// the first observation above k, ARL(0) -> 1 / Phi(-k) (two-sided
// 1 / (2 Phi(-k))). True only where that bound is above arl0 by 1e-3
// relative, far beyond the engine's accuracy there. The best reference
// value's search asks it first: the bracket would otherwise walk h down to
// the domain's end (some 60 evaluations) to find the same.
bool beyond_every_interval(const any_chart& c, double arl0) {
  if (c.family != chart_family::CUSUM || c.cusum.head_start != 0.0 || c.cusum.steady_state) return false;
  const double tail = normal_cdf(-c.cusum.k) * (c.cusum.sided == CHART_TWO_SIDED ? 2.0 : 1.0);
  return tail * arl0 * (1.0 + 1e-3) < 1.0;
}

// design_for_arl0 with the quick search's start given (x 0: its own).
parameter_design design_from(arl_evaluator& eval, const any_chart& chart, double arl0, const search_limits& limits,
                             const start_estimate& start) {
  std::string ceiling_words;
  if (arl0 >= in_control_ceiling(chart, &ceiling_words)) {
    parameter_design d;
    d.why = "no " + std::string(solved_parameter(chart.family).name) + " reaches an in-control run length of " +
            ten_digits(arl0) + ": " + ceiling_words;
    return d;
  }
  root_search s(eval, chart, limits);
  s.for_arl(arl0, start);
  return s.solve();
}

}  // namespace

parameter_design design_for_arl0(arl_evaluator& eval, const any_chart& chart, double arl0,
                                 const search_limits& limits) {
  return design_from(eval, chart, arl0, limits, {});
}

parameter_design design_for_quantile(arl_evaluator& eval, const any_chart& chart, double alpha, int64_t n,
                                     const search_limits& limits) {
  root_search s(eval, chart, limits);
  s.for_quantile(alpha, n);
  return s.solve();
}

optimal_design find_optimal(arl_evaluator& eval, const any_chart& chart, double arl0, double shift, double lo,
                            double hi, const search_limits& limits) {
  optimal_design best;
  const std::string name = optimised_parameter(chart.family).name;
  any_chart c = chart;
  struct design_failed {
    std::string why;
    bool stopped;
  };
  // The last design found: its optimised parameter and how far its solved
  // parameter lay from its own start estimate. A design near it in the
  // optimised parameter starts from its own estimate moved by that much
  // (the 24-node rule's error, or Siegmund's, changes slowly with lambda or
  // the reference value).
  struct neighbour_design {
    bool found = false;
    double optimised = 0.0;
    double offset = 0.0;
    double slope = 0.0;
  } neighbour;
  const chart_parameter solved = solved_parameter(chart.family);
  const auto design_at = [&](double x) {
    set_optimised(c, x);
    if (beyond_every_interval(c, arl0)) {
      parameter_design none;
      none.too_long = true;
      return none;
    }
    start_estimate start = estimate_start(c, arl0);
    const double own = start.x;
    const double moved = std::fabs(x - neighbour.optimised);
    if (neighbour.found && moved <= NEIGHBOUR_REACH * std::fabs(neighbour.optimised)) {
      const double from = own + neighbour.offset;
      if (from > solved.lo && from < solved.hi) {
        start.x = from;
        if (moved <= NEIGHBOUR_NEAR * std::fabs(neighbour.optimised)) {
          start.near = true;
          if (neighbour.slope > 0.0) start.slope = neighbour.slope;
        }
      }
    }
    parameter_design d = design_from(eval, c, arl0, limits, start);
    if (d.found) neighbour = {true, x, d.x - own, d.slope};
    return d;
  };
  const auto arl_at_shift = [&](double x) {
    const parameter_design d = design_at(x);
    // Where no design reaches the in-control run length (a CUSUM reference
    // value so large that one observation beyond it is rarer than 1/arl0),
    // the minimiser is told of a run length longer than any: it turns back.
    if (!d.found && d.too_long) return std::numeric_limits<double>::max();
    if (!d.found) throw design_failed{name + " = " + ten_digits(x) + ": " + d.why, d.stopped};
    set_solved(c, d.x);
    const arl_cell a = eval.evaluate(c, shift, false, 0);
    if (!a.ok) throw design_failed{name + " = " + ten_digits(x) + ": " + a.why, false};
    return a.arl;
  };
  double x = 0.0;
  try {
    boost::uintmax_t iterations = 200;
    x = boost::math::tools::brent_find_minima(arl_at_shift, lo, hi, OPTIMISE_BITS, iterations).first;
  } catch (const design_failed& f) {
    best.why = f.why;
    best.stopped = f.stopped;
    return best;
  } catch (const std::exception& e) {
    best.why = std::string("the minimiser stopped: ") + e.what();
    return best;
  }
  // The parameter to the digits the minimiser resolves, kept in the range.
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.*e", OPTIMISE_DIGITS - 1, x);
  x = std::strtod(digits, nullptr);
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  best.optimised = x;
  best.solved = design_at(x);
  if (!best.solved.found) {
    best.why = best.solved.why;
    best.stopped = best.solved.stopped;
    return best;
  }
  set_solved(c, best.solved.x);
  best.chart = c;
  best.at_shift = eval.evaluate(c, shift, true, 0);
  if (!best.at_shift.ok) {
    best.why = best.at_shift.why;
    return best;
  }
  best.found = true;
  return best;
}

}  // namespace zbk::cli
