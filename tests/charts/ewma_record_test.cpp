// The EWMA record form: the same values, bit for bit, and the same statuses
// as the engine's entries it passes its fields to.
#include "charts/ewma.h"

#include <gtest/gtest.h>

#include <vector>

#include "numeric/bits.h"

namespace zbk {
namespace {

// Sends each row by two routes, once as an ewma_chart record and once as loose arguments with an
// ewma_chart_options, and compares what comes back from the run length, distribution and quantile
// calls. Statuses are compared rather than required to be good, so a refused row passes when both
// routes refuse alike. One work array serves both routes in turn, while each call has its own
// result objects.
TEST(EwmaRecord, PassesItsFieldsToTheEngine) {
  struct row {
    int32_t sided;
    double barrier, head_start;
    bool steady;
    double delta;
  };
  const row rows[] = {
      {CHART_TWO_SIDED, 0.0, 0.0, false, 0.0}, {CHART_TWO_SIDED, 0.0, 1.5, false, -0.5},
      {CHART_UPPER, -1.0, 0.5, false, 1.0},    {CHART_LOWER, 0.5, 0.0, false, -1.0},
      {CHART_UPPER, 0.0, 0.0, true, 0.5},      {CHART_TWO_SIDED, 0.3, 0.0, false, 0.0},  // a barrier: refused
  };
  rl_accuracy acc;
  acc.eps = 1e-10;
  std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(ewma_chart{}, acc, 50)));
  const auto size = static_cast<int64_t>(work.size());
  for (const row& r : rows) {
    // The weight 0.1 and the limit 2.8 are written again as literals in the engine calls below;
    // change them together, or the two routes describe different charts.
    ewma_chart c;
    c.lambda = 0.1;
    c.k = 2.8;
    c.sided = r.sided;
    c.barrier = r.barrier;
    c.head_start = r.head_start;
    c.steady_state = r.steady;
    ewma_chart_options o;
    o.sided = r.sided;
    o.barrier = r.barrier;
    o.head_start = r.head_start;
    o.steady_state = r.steady;
    chart_arl_result a{};
    chart_arl_result b{};
    EXPECT_EQ(arl(c, r.delta, acc, work.data(), size, &a), chart_arl(r.delta, 0.1, 2.8, o, acc, work.data(), size, &b));
    EXPECT_EQ(as_bits(a.arl), as_bits(b.arl));
    EXPECT_EQ(a.nodes, b.nodes);
    std::vector<double> s1(50), s2(50);
    rl_distribution_result d1{};
    rl_distribution_result d2{};
    EXPECT_EQ(rl_distribution(c, r.delta, acc, 50, s1.data(), nullptr, work.data(), size, &d1),
              rl_distribution(r.delta, 0.1, 2.8, o, acc, 50, s2.data(), work.data(), size, &d2));
    // A refused row has no distribution to compare; otherwise the last of the 50 entries stands
    // for the series.
    if (d1.status == ARL_ENGINE_OK) {
      EXPECT_EQ(as_bits(s1[49]), as_bits(s2[49]));
    }
    // Only the 0.9 quantile is compared; q1 and q2 start at zero, so they hold defined values even
    // if a call refuses and writes nothing.
    const double alpha[2] = {0.1, 0.9};
    int64_t q1[2] = {0, 0};
    int64_t q2[2] = {0, 0};
    double m1[2];
    double m2[2];
    rl_quantile_result r1{};
    rl_quantile_result r2{};
    EXPECT_EQ(rl_quantiles(c, r.delta, acc, alpha, 2, q1, m1, nullptr, work.data(), size, &r1),
              rl_quantiles(r.delta, 0.1, 2.8, o, acc, alpha, 2, q2, m2, work.data(), size, &r2));
    EXPECT_EQ(q1[1], q2[1]);
  }
  EXPECT_EQ(arl_work_doubles(ewma_chart{}, acc), chart_arl_work_doubles(0));
}

}  // namespace
}  // namespace zbk
