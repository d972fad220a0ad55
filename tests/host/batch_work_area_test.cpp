// The accurate values of batch come from a small work area first and the
// largest only when a design needs it; each is the value of accurate_arl with
// its default largest rule, bit for bit, whatever the worker's area held
// before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "charts/arl_engine.h"
#include "host/cli/batch.h"

namespace zbk::cli {
namespace {

uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

TEST(BatchWorkArea, ValuesAreTheDefaultLargestRulesAndTheAreaGrowsOnlyWhenNeeded) {
  struct row {
    double delta, lambda, k, eps;
    bool large;  // the value needs a rule of BATCH_FIRST_MAX_NODES nodes or more
  };
  const row rows[] = {
      {0.0, 1.0, 3.0, 1e-10, false},     // the Shewhart chart, no rule
      {0.5, 0.1, 2.8, 1e-10, false},     // some 50 nodes
      {0.0, 0.0, 3.0, 1e-10, false},     // outside the domain
      {0.0, 0.006, 3.0, 1e-10, false},   // under 384 nodes
      {0.0, 0.0013, 3.0, 1e-10, true},   // 384: the first area's largest rule, where the default grows on
      {1.0, 0.001, 3.0, 1e-10, true},    // 432 nodes
      {0.0, 0.0005, 3.0, 1e-10, true},   // 816 nodes
      {0.0, 0.00002, 3.0, 1e-10, true},  // no agreement within the largest rule, 1536 nodes
      {0.3, 0.1, 2.8, 1e-10, false},     // after the large ones: the grown area
  };
  batch_settings s;
  batch_scratch scratch;
  const int64_t full = accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES);
  std::vector<double> reference_work(static_cast<size_t>(full));
  bool grown = false;
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.delta << " " << r.lambda << " " << r.k << " " << r.eps);
    s.accuracy = r.eps;
    batch_design d;
    d.args[0] = r.delta;
    d.args[1] = r.lambda;
    d.args[2] = r.k;
    const batch_accurate a = batch_accurate_value(s, d, scratch);
    accurate_arl_result want{};
    accurate_arl(r.delta, r.lambda, r.k, 0.0, r.eps, 0, 0, reference_work.data(), full, &want);
    EXPECT_FALSE(a.faulted);
    EXPECT_EQ(a.r.status, want.status);
    EXPECT_EQ(bits(a.r.arl), bits(want.arl));
    EXPECT_EQ(bits(a.r.error), bits(want.error));
    EXPECT_EQ(a.r.nodes, want.nodes);
    EXPECT_EQ(a.r.panels, want.panels);
    EXPECT_EQ(r.large, want.nodes >= BATCH_FIRST_MAX_NODES);
    grown = grown || r.large;
    const int64_t held = static_cast<int64_t>(scratch.work.size());
    EXPECT_EQ(held, grown ? full : accurate_arl_work_doubles(BATCH_FIRST_MAX_NODES));
  }
}

}  // namespace
}  // namespace zbk::cli
