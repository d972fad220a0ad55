/*
 * Finds chart limits by solving for a root in k, and the best weight by minimising over lambda
 * with such a root search inside each step. Both public root searches build a log_arl_gap with
 * their own target and hand it to solve_for_k, which brackets the root, refines it and then
 * evaluates the result once more. A value that cannot be computed travels out of the Boost
 * routines as a no_value exception and ends as words in the result's why.
 */
#include "host/cli/design_search.h"

#include <boost/math/tools/minima.hpp>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>

namespace zbk::cli {

namespace {

constexpr double K_START = 3.0;
// From 3 this allows 26 steps up before passing 1024 and 67 down before falling below 2^-20, so
// bracketing is bounded in both directions.
constexpr double K_STEP = 1.25;
constexpr double K_MIN = 0x1p-20;  // 9.5367431640625e-07
constexpr double K_MAX = 1024.0;
constexpr std::uintmax_t MAX_ROOT_ITERATIONS = 200;

// Thrown out of the root finder's function when a run length cannot be had
// inside the bracket.
struct no_value {
  std::string why;
};

std::string number_words(const char* format, double x) {
  char text[64];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

// The smallest value whose logarithm the gap takes: a survival probability
// that underflows counts as this one (its logarithm stays finite).
constexpr double SMALLEST_VALUE = 0x1p-1022;  // 2.2250738585072014e-308

// log ARL(0; lambda, k) - log A, or with quantile_n > 0 log P(RL > n) -
// log(1 - alpha) in control, with the panels of the last accurate rule
// carried to the next call.
struct log_arl_gap {
  arl_evaluator& eval;
  double lambda;
  double log_target;
  // Zero selects the average run length; a positive value selects the survival probability at that
  // n.
  int64_t quantile_n = 0;
  int32_t start_panels = 0;
  arl_cell last;
  arl_cell at(double k, bool measure, int32_t panels) {
    return quantile_n > 0 ? eval.in_control_survival(lambda, k, quantile_n, panels)
                          : eval.evaluate(0.0, lambda, k, measure, panels);
  }
  double operator()(double k) {
    last = at(k, false, start_panels);
    if (!last.ok) throw no_value{last.why + " at k = " + number_words("%.10g", k)};
    // The next call starts from half the panels just used, for example 4 after 8, so the count can
    // fall again where k needs fewer.
    if (last.panels > 1) start_panels = last.panels / 2;
    return std::log(last.arl > SMALLEST_VALUE ? last.arl : SMALLEST_VALUE) - log_target;
  }
};

// The root of the gap in k, bracketed from K_START; `target` says in words
// what is sought ("an in-control run length of 370").
k_design solve_for_k(log_arl_gap& gap, const std::string& target) {
  k_design d;
  const arl_evaluator& eval = gap.eval;
  // The evaluator's counter runs across searches, so the cost of this one is taken as a
  // difference.
  const long long before = eval.evaluations();
  try {
    double a = K_START, b = K_START, ga = 0.0, gb = 0.0;
    // Bracket: a below the root (gap < 0), b above it (gap > 0).
    const double g0 = gap(K_START);
    if (g0 == 0.0) {
      // ga is still 0 here, so the test after the bracketing takes k = 3 without calling the root
      // finder.
      a = b = K_START;
    } else if (g0 < 0.0) {
      // The gap at a stays negative throughout this loop, with k going 3, 3.75, 4.6875 and so on,
      // until b reaches or passes the root.
      ga = g0;
      for (;;) {
        b = a * K_STEP;
        if (b > K_MAX) {
          d.why = "no k up to 1024 reaches " + target + " (at k = " + number_words("%.10g", a) + " it is " +
                  number_words("%.10g", gap.last.arl) + ")";
          return d;
        }
        try {
          gb = gap(b);
        } catch (const no_value& v) {
          // The failed call has overwritten gap.last, so the value at a is rebuilt from its gap:
          // exp(ga + log_target).
          d.why = "no k reaches " + target + ": the largest computed is " +
                  number_words("%.10g", std::exp(ga + gap.log_target)) + " at k = " + number_words("%.10g", a) +
                  "; beyond it " + v.why;
          return d;
        }
        if (gb >= 0.0) break;
        a = b;
        ga = gb;
      }
    } else {
      gb = g0;
      for (;;) {
        a = b / K_STEP;
        if (a < K_MIN) {
          d.why = "no k in the domain is narrow enough for " + target;
          return d;
        }
        ga = gap(a);
        if (ga <= 0.0) break;
        b = a;
        gb = ga;
      }
    }
    if (ga == 0.0) {
      d.k = a;
    } else if (gb == 0.0) {
      d.k = b;
    } else {
      std::uintmax_t iterations = MAX_ROOT_ITERATIONS;
      const auto tolerance = [](double lo, double hi) { return std::fabs(hi - lo) <= K_TOLERANCE; };
      // Boost takes the function object by value, so last and start_panels advance in a copy,
      // while the evaluator is held by reference and still counts these calls.
      const std::pair<double, double> r = boost::math::tools::toms748_solve(gap, a, b, ga, gb, tolerance, iterations);
      d.k = 0.5 * (r.first + r.second);
    }
  } catch (const no_value& v) {
    d.why = v.why;
    return d;
  } catch (const std::exception& e) {
    d.why = std::string("the root finder stopped: ") + e.what();
    return d;
  }
  // Evaluated afresh with the accuracy measured and no carried panel count; the search itself
  // needed only the values.
  d.at_k = gap.at(d.k, true, 0);
  d.evaluations = eval.evaluations() - before;
  if (!d.at_k.ok) {
    d.why = d.at_k.why;
    return d;
  }
  d.found = true;
  return d;
}

}  // namespace

k_design find_k(arl_evaluator& eval, double lambda, double arl0) {
  log_arl_gap gap{eval, lambda, std::log(arl0), 0, 0, {}};
  return solve_for_k(gap, "an in-control run length of " + number_words("%.10g", arl0));
}

k_design find_k_for_quantile(arl_evaluator& eval, double lambda, double alpha, int64_t n) {
  // log1p keeps a tiny alpha that 1 - alpha would round away. For alpha = 0.1 the target is log
  // 0.9, about -0.105.
  log_arl_gap gap{eval, lambda, std::log1p(-alpha), n, 0, {}};
  char words[128];
  std::snprintf(words, sizeof words, "P(RL <= %lld) = %.10g in control", static_cast<long long>(n), alpha);
  return solve_for_k(gap, words);
}

optimal_design find_optimal(arl_evaluator& eval, double arl0, double shift, double lambda_lo, double lambda_hi,
                            void (*progress)(void*, long long), void* progress_context) {
  optimal_design best;
  long long tried = 0;
  const auto arl_at_shift = [&](double lambda) {
    const k_design d = find_k(eval, lambda, arl0);
    ++tried;
    if (progress != nullptr) progress(progress_context, tried);
    // One lambda without a design or a value ends the whole minimisation; the progress call above
    // has already counted it.
    if (!d.found) throw no_value{"lambda = " + number_words("%.10g", lambda) + ": " + d.why};
    const arl_cell c = eval.evaluate(shift, lambda, d.k, false, 0);
    if (!c.ok) throw no_value{"lambda = " + number_words("%.10g", lambda) + ": " + c.why};
    return c.arl;
  };
  double lambda = 0.0;
  try {
    boost::uintmax_t iterations = 200;
    lambda = boost::math::tools::brent_find_minima(arl_at_shift, lambda_lo, lambda_hi, LAMBDA_BITS, iterations).first;
  } catch (const no_value& v) {
    best.why = v.why;
    return best;
  } catch (const std::exception& e) {
    best.why = std::string("the minimiser stopped: ") + e.what();
    return best;
  }
  best.lambda = lambda;
  // The minimiser hands back only lambda, so its k is solved for again. This search is not
  // reported to progress.
  best.k = find_k(eval, lambda, arl0);
  if (!best.k.found) {
    best.why = best.k.why;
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
