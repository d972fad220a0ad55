// The design search called directly: the solved parameter it gives lies
// within SOLVE_TOLERANCE of the root whatever its start (the 24-node root,
// Shewhart's rule 1, Siegmund's CUSUM start, the family's default) and
// whichever way it went (secant steps, or the bracket's TOMS 748), and its
// value is the engine's at the accuracy asked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/cli/accurate_call.h"
#include "host/cli/arl_rule.h"
#include "host/cli/design_search.h"
#include "host/cli/design_start.h"
#include "numeric/normal/quantile.h"

namespace zbk::cli {
namespace {

any_chart ewma(double lambda, int32_t sided = CHART_TWO_SIDED, bool steady = false) {
  any_chart c;
  c.ewma.lambda = lambda;
  c.ewma.sided = sided;
  c.ewma.steady_state = steady;
  return c;
}

any_chart cusum(double k, int32_t sided) {
  any_chart c;
  c.family = chart_family::CUSUM;
  c.cusum.k = k;
  c.cusum.sided = sided;
  return c;
}

any_chart shewhart(uint32_t rules) {
  any_chart c;
  c.family = chart_family::SHEWHART;
  c.shewhart.rules = rules;
  return c;
}

// The root lies near x: the engine's run lengths straddle the target 200
// tolerances either side of it (2e-10 in x; nearer, the run length moves by
// less than the engine's accuracy, and the engine may change its rule
// between two points). A design off by 1e-9 in x fails here.
TEST(DesignSearch, TheRootLiesWithinTheToleranceOfTheDesign) {
  struct row {
    const char* name;
    any_chart chart;
    double arl0;
  };
  const row rows[] = {
      {"ewma 0.01", ewma(0.01), 370.0},
      {"ewma 0.05", ewma(0.05), 370.0},
      {"ewma 0.1 at 1000", ewma(0.1), 1000.0},
      {"ewma 0.3 at 50", ewma(0.3), 50.0},
      {"ewma 0.75", ewma(0.75), 370.0},
      {"ewma 1", ewma(1.0), 370.0},
      {"ewma upper 0.1", ewma(0.1, CHART_UPPER), 370.0},
      {"ewma steady 0.05", ewma(0.05, CHART_TWO_SIDED, true), 370.0},
      {"cusum upper 0.5", cusum(0.5, CHART_UPPER), 370.0},
      {"cusum two-sided 0.5", cusum(0.5, CHART_TWO_SIDED), 370.0},
      {"cusum upper 0", cusum(0.0, CHART_UPPER), 200.0},
      {"cusum upper 1.5 at 5000", cusum(1.5, CHART_UPPER), 5000.0},
      {"shewhart 1", shewhart(SHEWHART_RULE_1), 370.0},
      {"shewhart 12", shewhart(SHEWHART_RULE_1 | SHEWHART_RULE_2), 370.0},
      {"shewhart 1234 at 200", shewhart(SHEWHART_ALL_RULES), 200.0},
  };
  for (double eps : {TOOL_DEFAULT_ACCURACY, 1e-9}) {
    arl_evaluator eval(arl_rule::ACCURATE, eps, nullptr);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (eps == TOOL_DEFAULT_ACCURACY ? " at the default accuracy" : " at 1e-9"));
      const parameter_design d = design_for_arl0(eval, r.chart, r.arl0);
      ASSERT_TRUE(d.found) << d.why;
      EXPECT_LE(d.evaluations, MAX_DESIGN_EVALUATIONS);
      EXPECT_NEAR(d.at_value.arl, r.arl0, 1e-11 * r.arl0 + 2.0 * eps * r.arl0);
      EXPECT_LE(d.at_value.rel_err, eps);
      // The value printed is the engine's at the design, as arl gives it.
      any_chart at = r.chart;
      set_solved(at, d.x);
      const arl_cell again = eval.evaluate(at, 0.0, true, 0);
      ASSERT_TRUE(again.ok) << again.why;
      EXPECT_EQ(again.arl, d.at_value.arl);
      const double ends[2] = {d.x - 200.0 * SOLVE_TOLERANCE, d.x + 200.0 * SOLVE_TOLERANCE};
      double arl[2];
      for (int i = 0; i < 2; ++i) {
        set_solved(at, ends[i]);
        const arl_cell c = eval.evaluate(at, 0.0, true, 0);
        ASSERT_TRUE(c.ok) << c.why;
        arl[i] = c.arl;
      }
      EXPECT_LT(arl[0], r.arl0);
      EXPECT_GT(arl[1], r.arl0);
    }
  }
}

// Rule 1 alone: ARL(0) = 1 / (2 Phi(-c)), so c = -Phi^-1(1 / (2 A)); the
// search's result agrees to the tolerance (the quantile's own accuracy is
// near the double's).
TEST(DesignSearch, ShewhartRuleOneAgainstTheNormalQuantile) {
  arl_evaluator eval(arl_rule::ACCURATE, TOOL_DEFAULT_ACCURACY, nullptr);
  for (double a : {2.0, 100.0, 370.0, 1e6}) {
    SCOPED_TRACE(a);
    const parameter_design d = design_for_arl0(eval, shewhart(SHEWHART_RULE_1), a);
    ASSERT_TRUE(d.found) << d.why;
    EXPECT_NEAR(d.x, -normal_quantile(0.5 / a), 1e-11);
  }
}

// The best weight's inner designs start from their neighbour's: the design
// at the weight found is the one design_for_arl0 finds there on its own, to
// the tolerance, and its run length at the shift is the engine's there.
TEST(DesignSearch, TheOptimalDesignIsTheDesignAtItsWeight) {
  arl_evaluator eval(arl_rule::ACCURATE, TOOL_DEFAULT_ACCURACY, nullptr);
  struct row {
    double shift;
    any_chart chart;
    double lo, hi;
  };
  // CUSUM: from a reference value of about 2.78 (upper; 3.0 two-sided) no
  // interval reaches 370, which the search for the best one meets.
  const row rows[] = {{1.0, ewma(0.1), 0.01, 1.0},
                      {0.25, ewma(0.1), 0.01, 1.0},
                      {1.0, cusum(0.5, CHART_UPPER), 0.05, 3.0},
                      {5.0, cusum(0.5, CHART_UPPER), 0.05, 3.0},
                      {5.0, cusum(0.5, CHART_TWO_SIDED), 0.05, 3.5}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.shift);
    SCOPED_TRACE(family_option_word(r.chart.family));
    const optimal_design best = find_optimal(eval, r.chart, 370.0, r.shift, r.lo, r.hi);
    ASSERT_TRUE(best.found) << best.why;
    any_chart c = r.chart;
    set_optimised(c, best.optimised);
    const parameter_design alone = design_for_arl0(eval, c, 370.0);
    ASSERT_TRUE(alone.found) << alone.why;
    EXPECT_NEAR(best.solved.x, alone.x, 2.0 * SOLVE_TOLERANCE);
    EXPECT_NEAR(best.solved.at_value.arl, 370.0, 370.0 * 1e-10);
  }
}

// The table's start lies within its stated error of the design (off the
// grid's points: a table misplaced by a row or a column is off by 1e-2 and
// more), its slope within 1 % of the secant of two designs, and it gives
// no start outside its range.
TEST(DesignSearch, TheTabledStartOfSmallWeights) {
  arl_evaluator eval(arl_rule::ACCURATE, TOOL_DEFAULT_ACCURACY, nullptr);
  struct row {
    double lambda, arl0, within;
  };
  const row rows[] = {{0.0011, 25.0, 2e-4}, {0.004, 370.0, 3e-5}, {0.01, 370.0, 3e-5},
                      {0.03, 1000.0, 3e-5}, {0.045, 2e5, 1e-6},   {0.0625, 4e6, 1e-6}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.lambda);
    double k = 0.0, slope = 0.0;
    ASSERT_TRUE(tabled_ewma_start(r.lambda, r.arl0, &k, &slope));
    const parameter_design d = design_for_arl0(eval, ewma(r.lambda), r.arl0);
    ASSERT_TRUE(d.found) << d.why;
    EXPECT_NEAR(k, d.x, r.within);
    const parameter_design further = design_for_arl0(eval, ewma(r.lambda), r.arl0 * 1.01);
    ASSERT_TRUE(further.found) << further.why;
    const double secant = std::log(1.01) / (further.x * further.x - d.x * d.x);
    EXPECT_NEAR(slope, secant, 0.01 * secant);
  }
  double k = 0.0, slope = 0.0;
  EXPECT_FALSE(tabled_ewma_start(0.0009, 370.0, &k, &slope));
  EXPECT_FALSE(tabled_ewma_start(0.07, 370.0, &k, &slope));
  EXPECT_FALSE(tabled_ewma_start(0.01, 15.0, &k, &slope));
  EXPECT_FALSE(tabled_ewma_start(0.01, 5e6, &k, &slope));
}

}  // namespace
}  // namespace zbk::cli
