#include "host/cli/design_search.h"

#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace zbk::cli {

namespace {

constexpr double K_START = 3.0;
constexpr double K_STEP = 1.25;
constexpr double K_MIN = 0x1p-20;  // 9.5367431640625e-07
constexpr double K_MAX = 1024.0;
constexpr std::uintmax_t MAX_ROOT_ITERATIONS = 200;

// A failed step of the bracket is bisected against the last point with a
// value down to this width relative to k (2^-20 = 9.5e-07), and stepping goes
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

// Ends the search from inside: no answer is to be had (why), or the stop flag
// was set.
struct search_end {
  std::string why;
  bool stopped = false;
};

// A point without a value, thrown out of the root finder's function.
struct no_value {};

std::string number_words(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

std::string k_words(double k) { return "k = " + number_words("%.10g", k); }

// One point of the search: whether the engine gave a value there, and the
// sign of the gap (below: the root lies at larger k), with the value of the
// gap where it is a continuous one.
struct probe {
  double k = 0.0;
  bool ok = false;
  double gap = 0.0;
  arl_cell cell;
  int64_t quantile = 0;  // the quantile search: the alpha-quantile at k
  double margin = 0.0;
  bool below() const { return gap <= 0.0; }
};

// The search for k of one design: ARL(0; lambda, k) = A (log ARL - log A,
// continuous), or with quantile_n > 0 the alpha-quantile of the in-control run
// length at n (the sign of q(k) - n, made -margin or +margin). The panels of
// the last accurate ARL are carried to the next evaluation.
class k_search {
 public:
  k_search(arl_evaluator& eval, double lambda, const search_limits& limits)
      : eval_(eval), lambda_(lambda), limits_(limits), before_(eval.evaluations()) {}

  void for_arl(double arl0) {
    log_target_ = std::log(arl0);
    target_ = "an in-control run length of " + number_words("%.10g", arl0);
  }
  void for_quantile(double alpha, int64_t n) {
    alpha_ = alpha;
    quantile_n_ = n;
    char words[128];
    std::snprintf(words, sizeof words, "P(RL <= %lld) = %.10g in control", static_cast<long long>(n), alpha);
    target_ = words;
  }
  bool continuous() const { return quantile_n_ == 0; }

  k_design solve();

 private:
  probe at(double k);
  arl_cell evaluate(double k, int32_t panels, int64_t* quantile, double* margin);
  std::string value_words(const probe& p) const;
  void check_limits();
  bool start(probe& low, probe& high);
  bool bracket(probe& low, probe& high);
  bool frontier(probe& good, probe& failed, probe& other);
  bool far_beyond(const probe& a, const probe& b, double k) const;
  double predicted_root(const probe& a, const probe& b) const;
  void refine(probe& low, probe& high);
  void bisect(probe& low, probe& high);
  void finish(const probe& low, const probe& high, k_design& d);

  arl_evaluator& eval_;
  double lambda_;
  const search_limits& limits_;
  long long before_;
  double log_target_ = 0.0;
  double alpha_ = 0.0;
  int64_t quantile_n_ = 0;
  std::string target_;
  int32_t start_panels_ = 0;
  probe last_failure_;
  int failures_ = 0;
  bool may_fail() const { return failures_ < (continuous() ? MAX_FAILED_ARL_POINTS : MAX_FAILED_QUANTILE_POINTS); }
};

void k_search::check_limits() {
  if (limits_.stop != nullptr && *limits_.stop != 0) throw search_end{"stopped by an interrupt", true};
  const long long used = eval_.evaluations() - before_;
  if (used >= MAX_DESIGN_EVALUATIONS)
    throw search_end{"no k found for " + target_ + " within " + std::to_string(MAX_DESIGN_EVALUATIONS) +
                     " evaluations"};
  if (std::chrono::steady_clock::now() >= limits_.deadline)
    throw search_end{"the time limit of " + number_words("%.10g", limits_.seconds) + " s ran out before a k for " +
                     target_ + " was found"};
}

arl_cell k_search::evaluate(double k, int32_t panels, int64_t* quantile, double* margin) {
  check_limits();
  arl_cell c = continuous() ? eval_.evaluate(0.0, lambda_, k, false, panels)
                            : eval_.in_control_quantile(lambda_, k, alpha_, quantile, margin, panels);
  if (limits_.progress != nullptr) limits_.progress(limits_.progress_context, eval_.evaluations());
  return c;
}

probe k_search::at(double k) {
  probe p;
  p.k = k;
  // The quantile starts from the engine's own rule each time: a rule too
  // coarse for the chart can take the tail's whole iteration to say so.
  const int32_t panels = continuous() ? start_panels_ : 0;
  p.cell = evaluate(k, panels, &p.quantile, &p.margin);
  if (!p.cell.ok && panels != 0) p.cell = evaluate(k, 0, &p.quantile, &p.margin);  // the cold start
  if (!p.cell.ok) {
    // Near a point without a value the next ones start cold: a warm start
    // there would mostly fail too, at the cost of a second doubling.
    start_panels_ = 0;
    last_failure_ = p;
    ++failures_;
    return p;
  }
  if (continuous()) {
    if (!(p.cell.arl > 0.0)) {  // no logarithm to take
      p.cell.ok = false;
      p.cell.why = "a run length of " + number_words("%.10g", p.cell.arl);
      last_failure_ = p;
      return p;
    }
    if (p.cell.panels > 1) start_panels_ = p.cell.panels / 2;
    p.gap = std::log(p.cell.arl) - log_target_;
  } else {
    // Never 0: the quantile says on which side k is, however close.
    const double distance = p.margin > 0.0 ? p.margin : 0x1p-1074;  // 4.9406564584124654e-324
    p.gap = p.quantile <= quantile_n_ ? -distance : distance;
  }
  p.ok = true;
  return p;
}

// What the search has at a point, in the target's own terms.
std::string k_search::value_words(const probe& p) const {
  if (continuous()) return "the run length is " + number_words("%.10g", p.cell.arl);
  return "the " + number_words("%.10g", alpha_) + "-quantile of the run length is " + std::to_string(p.quantile);
}

// A first point with a value: K_START, or the nearest of the points beside
// it. Fills `low` (gap <= 0) or `high`, and returns which.
bool k_search::start(probe& low, probe& high) {
  probe p = at(K_START);
  for (int j = 1; !p.ok && may_fail() && j <= START_TRIES; ++j) {
    p = at(K_START * std::pow(K_STEP, j));
    if (!p.ok) p = at(K_START / std::pow(K_STEP, j));
  }
  if (!p.ok)
    throw search_end{last_failure_.cell.why + " at " + k_words(K_START) + " and at every k tried beside it (" +
                     number_words("%.10g", K_START / std::pow(K_STEP, START_TRIES)) + " to " +
                     number_words("%.10g", K_START * std::pow(K_STEP, START_TRIES)) + ")"};
  (p.below() ? low : high) = p;
  return p.below();
}

// Whether the root lies beyond K_STEP k by the growth of the run length seen
// at a and b (a.k < b.k, both below the root): log ARL grows about as k^2
// once the limits are wide (the normal tail), so the line through the two
// points in (k^2, log ARL) says where log A is reached. The quantile search
// has no such model and always looks.
double k_search::predicted_root(const probe& a, const probe& b) const {
  if (!continuous() || !a.ok || !(b.gap > a.gap) || !(b.k > a.k) || !(b.gap < 0.0)) return 0.0;
  const double a2 = a.k * a.k;
  const double b2 = b.k * b.k;
  return std::sqrt(b2 - b.gap * ((b2 - a2) / (b.gap - a.gap)));
}

bool k_search::far_beyond(const probe& a, const probe& b, double k) const { return predicted_root(a, b) > K_STEP * k; }

// Looks between `good` (with a value) and `failed` (without) for a point on
// the other side of the root from `good`: the BISECTION_POINTS of the
// interval, and again from any point on good's side, which becomes `good`.
// Found, it is `other` and true. Otherwise no point of the interval tried
// had a value; `failed` is then the one nearest `good`.
bool k_search::frontier(probe& good, probe& failed, probe& other) {
  bool moved = true;
  while (moved && may_fail() && std::fabs(failed.k - good.k) > FRONTIER_WIDTH * good.k) {
    moved = false;
    const double from = good.k;
    const double width = failed.k - good.k;
    probe nearest = failed;
    for (double f : BISECTION_POINTS) {
      if (!may_fail()) break;
      const probe m = at(from + f * width);
      if (!m.ok) {
        if (std::fabs(m.k - from) < std::fabs(nearest.k - from)) nearest = m;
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

// The bracket [low, high] of the root (low below it, high above), stepped
// from the start by factors of K_STEP; false with low.k == high.k when the
// start is the root.
bool k_search::bracket(probe& low, probe& high) {
  const bool up = start(low, high);
  probe& good = up ? low : high;   // the last point with a value, on the start's side
  probe& other = up ? high : low;  // the point found across the root
  if (good.gap == 0.0) {
    other = good;
    return false;
  }
  double from = good.k;
  int failed_steps = 0;
  probe failed;
  probe previous;  // the good point before `good`
  for (;;) {
    double k = up ? from * K_STEP : from / K_STEP;
    // Going up, a step just past the predicted root where it is nearer: the
    // bracket closes before the engine's values may end.
    const double predicted = up && failed_steps == 0 ? predicted_root(previous, good) : 0.0;
    if (predicted > good.k && predicted * PAST_PREDICTED < k) k = predicted * PAST_PREDICTED;
    if (up ? k > K_MAX : k < K_MIN) {
      if (up)
        throw search_end{"no k up to 1024 reaches " + target_ + " (at " + k_words(good.k) + " " + value_words(good) +
                         ")"};
      throw search_end{"no k in the domain is narrow enough for " + target_ + " (at " + k_words(good.k) + " " +
                       value_words(good) + ")"};
    }
    from = k;
    probe p = at(k);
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
    const bool beyond = failed_steps == 0 && up && far_beyond(previous, good, p.k);
    if (failed_steps == 0 && !beyond && frontier(good, p, other)) return true;
    if (failed_steps == 0) failed = p;
    if (++failed_steps > MAX_FAILED_STEPS || beyond || !may_fail()) {
      const char* direction = up ? "largest" : "smallest";
      throw search_end{"no k reaches " + target_ + ": the " + direction + " k computed is " + k_words(good.k) +
                       ", where " + value_words(good) + "; beyond it " + failed.cell.why + " at " + k_words(failed.k)};
    }
  }
}

// Bisection of [low, high] to K_TOLERANCE; where the engine has no value at
// the midpoint, other points of the bracket are tried.
void k_search::bisect(probe& low, probe& high) {
  while (high.k - low.k > K_TOLERANCE) {
    const double width = high.k - low.k;
    probe m;
    for (double f : BISECTION_POINTS) {
      m = at(low.k + f * width);
      if (m.ok || !may_fail()) break;
    }
    if (!m.ok)
      throw search_end{"no value near the root of " + target_ + " between " + k_words(low.k) + " and " +
                       k_words(high.k) + ": " + m.cell.why};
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
void k_search::refine(probe& low, probe& high) {
  if (!continuous()) {
    bisect(low, high);
    return;
  }
  const auto gap = [&](double k) {
    const probe p = at(k);
    if (!p.ok) throw no_value{};
    if (p.gap == 0.0) {
      low = high = p;
    } else if (p.below()) {
      if (p.k > low.k) low = p;
    } else if (p.k < high.k) {
      high = p;
    }
    return p.gap;
  };
  try {
    std::uintmax_t iterations = MAX_ROOT_ITERATIONS;
    const auto tolerance = [](double lo, double hi) { return std::fabs(hi - lo) <= K_TOLERANCE; };
    // The finder's interval is the tightest pair of points evaluated on
    // either side, which `gap` keeps in low and high.
    (void)boost::math::tools::toms748_solve(gap, low.k, high.k, low.gap, high.gap, tolerance, iterations);
  } catch (const no_value&) {
    // Bisection from the bracket had so far.
  }
  if (high.k - low.k > K_TOLERANCE) bisect(low, high);
}

void k_search::finish(const probe& low, const probe& high, k_design& d) {
  d.k = low.k == high.k ? low.k : 0.5 * (low.k + high.k);
  if (continuous()) {
    d.at_k = eval_.evaluate(0.0, lambda_, d.k, true, 0);
    for (double k : {low.k, high.k}) {  // the bracket's ends, where the middle has no value
      if (d.at_k.ok) break;
      d.at_k = eval_.evaluate(0.0, lambda_, k, true, 0);
      d.k = k;
    }
    if (!d.at_k.ok) {
      d.why = d.at_k.why + " at " + k_words(d.k);
      return;
    }
    d.found = true;
    return;
  }
  const probe p = at(d.k);
  const probe& q = p.ok ? p : (std::fabs(low.gap) <= std::fabs(high.gap) ? low : high);
  d.k = q.k;
  d.at_k = q.cell;
  // P(RL <= n) is alpha plus the margin where the quantile is n, minus it
  // where the quantile is n + 1; elsewhere alpha, to the engine's accuracy.
  double reached = alpha_;
  if (q.quantile == quantile_n_) reached = alpha_ + q.margin;
  if (q.quantile == quantile_n_ + 1) reached = alpha_ - q.margin;
  d.at_k.arl = reached;
  d.found = true;
}

k_design k_search::solve() {
  k_design d;
  try {
    probe low, high;
    if (bracket(low, high)) refine(low, high);
    finish(low, high, d);
  } catch (const search_end& e) {
    d.why = e.why;
    d.stopped = e.stopped;
  } catch (const std::exception& e) {
    d.why = std::string("the root finder stopped: ") + e.what();
  }
  d.evaluations = eval_.evaluations() - before_;
  return d;
}

}  // namespace

k_design find_k(arl_evaluator& eval, double lambda, double arl0, const search_limits& limits) {
  k_search s(eval, lambda, limits);
  s.for_arl(arl0);
  return s.solve();
}

k_design find_k_for_quantile(arl_evaluator& eval, double lambda, double alpha, int64_t n, const search_limits& limits) {
  k_search s(eval, lambda, limits);
  s.for_quantile(alpha, n);
  return s.solve();
}

optimal_design find_optimal(arl_evaluator& eval, double arl0, double shift, double lambda_lo, double lambda_hi,
                            const search_limits& limits) {
  optimal_design best;
  struct design_failed {
    std::string why;
    bool stopped;
  };
  const auto arl_at_shift = [&](double lambda) {
    const k_design d = find_k(eval, lambda, arl0, limits);
    if (!d.found) throw design_failed{"lambda = " + number_words("%.10g", lambda) + ": " + d.why, d.stopped};
    const arl_cell c = eval.evaluate(shift, lambda, d.k, false, 0);
    if (!c.ok) throw design_failed{"lambda = " + number_words("%.10g", lambda) + ": " + c.why, false};
    return c.arl;
  };
  double lambda = 0.0;
  try {
    boost::uintmax_t iterations = 200;
    lambda = boost::math::tools::brent_find_minima(arl_at_shift, lambda_lo, lambda_hi, LAMBDA_BITS, iterations).first;
  } catch (const design_failed& f) {
    best.why = f.why;
    best.stopped = f.stopped;
    return best;
  } catch (const std::exception& e) {
    best.why = std::string("the minimiser stopped: ") + e.what();
    return best;
  }
  // The weight to the digits the minimiser resolves, kept in the range.
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.*e", LAMBDA_DIGITS - 1, lambda);
  lambda = std::strtod(digits, nullptr);
  if (lambda < lambda_lo) lambda = lambda_lo;
  if (lambda > lambda_hi) lambda = lambda_hi;
  best.lambda = lambda;
  best.k = find_k(eval, lambda, arl0, limits);
  if (!best.k.found) {
    best.why = best.k.why;
    best.stopped = best.k.stopped;
    return best;
  }
  best.at_shift = eval.evaluate(shift, lambda, best.k.k, true, 0);
  if (!best.at_shift.ok) {
    best.why = best.at_shift.why;
    return best;
  }
  best.found = true;
  return best;
}

}  // namespace zbk::cli
