#include "charts/arl_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "charts/arl_engine_solvers.h"
#include "charts/run_length.h"
#include "ewma/ewma_arl.h"
#include "host/fault_guard.h"
#include "module/contract/call_contract.h"
#include "module/ewma_arl_function.h"
#include "numeric/bits.h"
#include "platform/x87.h"
#include "support/call_frame.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct engine_fixture : ::testing::Test {
  std::vector<double> work =
      std::vector<double>(static_cast<size_t>(accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES)));
  int64_t size() const { return static_cast<int64_t>(work.size()); }
};

using ArlEngine = engine_fixture;

struct reference_row {
  double delta, lambda, k, z0, arl;
  double ref_error = 0.0;  // the reference's own relative error estimate
};

// tests/data/ewma_accurate_reference.txt (tools/ewma_arl_reference.py): an
// independent Clenshaw-Curtis Nystrom solution with extended-precision
// refinement, its own error below 1e-12.
std::vector<reference_row> load_reference() {
  std::vector<reference_row> rows;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt", "r");
  if (f == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    unsigned long long u[5];
    double ref_error = 0.0;
    if (std::sscanf(line, "%llx %llx %llx %llx %llx %lf", &u[0], &u[1], &u[2], &u[3], &u[4], &ref_error) == 6) {
      rows.push_back(
          {from_bits(u[0]), from_bits(u[1]), from_bits(u[2]), from_bits(u[3]), from_bits(u[4]), ref_error});
    }
  }
  std::fclose(f);
  return rows;
}

TEST_F(ArlEngine, AccurateValuesAgreeWithTheIndependentReference) {
  const auto rows = load_reference();
  ASSERT_GT(rows.size(), 500u);
  for (const reference_row& r : rows) {
    accurate_arl_result out;
    const int32_t st = accurate_arl(r.delta, r.lambda, r.k, r.z0, 1e-10, 0, 0, work.data(), size(), &out);
    const std::string where = ::testing::PrintToString(std::vector<double>{r.delta, r.lambda, r.k, r.z0});
    ASSERT_EQ(st, ARL_ENGINE_OK) << where;
    EXPECT_EQ(out.status, ARL_ENGINE_OK);
    EXPECT_LE(std::fabs(out.arl - r.arl), 1e-9 * r.arl) << where << " arl " << out.arl << " ref " << r.arl;
    EXPECT_LE(out.error, 1e-10) << where;
    if (r.lambda < 1.0) {
      // Panels of the 12-point rule, or one rule over the whole interval.
      if (out.panels > 1) {
        EXPECT_EQ(out.nodes, out.panels * ACCURATE_ARL_ORDER) << where;
      }
      EXPECT_GE(out.panels, 1) << where;
      EXPECT_LE(out.nodes, ACCURATE_ARL_MAX_NODES) << where;
    }
  }
}

TEST_F(ArlEngine, TheRuleFitsTheAccuracyAskedAndItsEstimateBoundsTheError) {
  // Over the reference grid at every accuracy from 1e-4 to 1e-13: every
  // value within eps, its estimate at least the true error (where the
  // reference's own error leaves one to measure), and a coarse accuracy
  // asks for fewer nodes in all than a fine one (the first rule's panels fit
  // eps). Each accuracy takes its own path through the rules (the first
  // rule's width, the double or the long double kernel), so each is a case.
  const auto rows = load_reference();
  ASSERT_GT(rows.size(), 500u);
  int64_t coarse_nodes = 0;
  int64_t fine_nodes = 0;
  constexpr int EPS_COUNT = 10;
  const double epses[EPS_COUNT] = {1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13};
  for (const reference_row& r : rows) {
    const std::string where = ::testing::PrintToString(std::vector<double>{r.delta, r.lambda, r.k, r.z0});
    int32_t nodes[EPS_COUNT] = {};
    for (int i = 0; i < EPS_COUNT; ++i) {
      accurate_arl_result out;
      ASSERT_EQ(accurate_arl(r.delta, r.lambda, r.k, r.z0, epses[i], 0, 0, work.data(), size(), &out), ARL_ENGINE_OK)
          << where << " eps " << epses[i];
      const double error = std::fabs(out.arl - r.arl) / r.arl;
      EXPECT_LE(out.error, epses[i]) << where;
      EXPECT_LE(error, epses[i]) << where << " arl " << out.arl;
      if (error > 2.0 * r.ref_error) {
        EXPECT_LE(error, out.error) << where << " eps " << epses[i] << " arl " << out.arl;
      }
      nodes[i] = out.nodes;
    }
    coarse_nodes += nodes[2];  // 1e-6
    fine_nodes += nodes[8];    // 1e-12
  }
  EXPECT_LT(coarse_nodes, fine_nodes);
}

// tests/data/ewma_long_arl_reference.txt (tools/ewma_long_arl_reference.py):
// run lengths from 1e3 to 2e8 from a 40-digit Nystrom solution on panels of
// the 20-point rule; the two-sided rows with a start value (zero state and
// head starts).
std::vector<reference_row> load_long_reference() {
  std::vector<reference_row> rows;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/ewma_long_arl_reference.txt", "r");
  if (f == nullptr) return rows;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char sided[8];
    char quantity[8];
    unsigned long long u[5];
    if (std::sscanf(line, "%7s %llx %llx %llx %llx %7s %llx", sided, &u[0], &u[1], &u[2], &u[3], quantity, &u[4]) !=
        7) {
      continue;
    }
    if (std::string(sided) != "two" || std::string(quantity) != "arl") continue;
    rows.push_back({0.0, from_bits(u[0]), from_bits(u[1]), from_bits(u[3]), from_bits(u[4])});
  }
  std::fclose(f);
  return rows;
}

TEST_F(ArlEngine, LongRunLengthsMeetTheAccuracyAndTheEstimateBoundsTheError) {
  // In-control run lengths from 1e3 to 2e8: eps = 1e-10 is met (the
  // rounding of the solve no longer decides), and the printed estimate is
  // at least the true error. Beyond 2.2e8 the rounding alone exceeds 1e-10,
  // and the call says so.
  const auto rows = load_long_reference();
  ASSERT_GE(rows.size(), 20u);
  double longest = 0.0;
  int beyond = 0;
  for (const reference_row& r : rows) {
    accurate_arl_result out;
    const std::string where = ::testing::PrintToString(std::vector<double>{r.lambda, r.k, r.z0, r.arl});
    const int32_t st = accurate_arl(0.0, r.lambda, r.k, r.z0, 1e-10, 0, 0, work.data(), size(), &out);
    if (r.arl > 2.2e8) {
      EXPECT_EQ(st, ARL_ENGINE_IMPRECISE) << where;
      EXPECT_GT(out.error, 1e-10) << where;
      ++beyond;
      continue;
    }
    ASSERT_EQ(st, ARL_ENGINE_OK) << where;
    const double error = std::fabs(out.arl - r.arl) / r.arl;
    EXPECT_LE(out.error, 1e-10) << where;
    EXPECT_LE(error, out.error) << where << " arl " << out.arl;
    if (r.arl > longest) longest = r.arl;
  }
  EXPECT_GT(longest, 1.8e8);
  EXPECT_GE(beyond, 1);
}

TEST_F(ArlEngine, RoundingBeyondEpsEndsTheCallAtOnce) {
  // A run length of 1.5e8 leaves a rounding of about 7e-11: eps = 1e-12
  // cannot be met by any rule, and the call says so after two rules.
  accurate_arl_result out;
  EXPECT_EQ(accurate_arl(0.0, 0.5, 5.8, 0.0, 1e-12, 0, 0, work.data(), size(), &out), ARL_ENGINE_IMPRECISE);
  EXPECT_TRUE(std::isnan(out.arl));
  EXPECT_GT(out.error, 1e-12);
  EXPECT_LT(out.nodes, 100);
  // The estimate's rounding: the base, and the part that grows with the run length.
  EXPECT_EQ(accurate_arl_rounding(0.0, 0.0), ACCURATE_ARL_ROUNDING_BASE);
  EXPECT_EQ(accurate_arl_rounding(0x1p+20, 0x1p-40), 0x1p-40 + 0x1p-51 + 0x1p-41);
}

TEST_F(ArlEngine, RulesThatDifferByTheirRoundingEndTheCall) {
  // The upper chart's in-control run length of 2.25e7 (lambda 0.5, k 5.4;
  // the reference 22518350.553107772) leaves a rounding of about 1e-11 per
  // rule, and fine rules differ by as much again: eps = 1e-11 is beyond what
  // any rule gives, though the rounding alone is within it. The call says so
  // after a few rules finer than ACCURATE_ARL_FINE_WIDTH, not at the largest
  // rule; 2e-11 is had, its estimate at least the true error.
  ewma_chart_options upper;
  upper.sided = EWMA_UPPER;
  std::vector<double> chart_work(static_cast<size_t>(chart_arl_work_doubles(0)));
  const auto chart_size = static_cast<int64_t>(chart_work.size());
  rl_accuracy acc;
  acc.eps = 1e-11;
  chart_arl_result out;
  EXPECT_EQ(chart_arl(0.0, 0.5, 5.4, upper, acc, chart_work.data(), chart_size, &out), ARL_ENGINE_IMPRECISE);
  EXPECT_TRUE(std::isnan(out.arl));
  EXPECT_GT(out.error, 1e-11);
  EXPECT_LT(accurate_arl_rounding(2.25e7, 0.0), 1e-11);
  EXPECT_LT(out.nodes, ACCURATE_ARL_MAX_NODES / 4);
  acc.eps = 2e-11;
  ASSERT_EQ(chart_arl(0.0, 0.5, 5.4, upper, acc, chart_work.data(), chart_size, &out), ARL_ENGINE_OK);
  EXPECT_LE(std::fabs(out.arl - 22518350.553107772) / 22518350.553107772, out.error);
}

TEST_F(ArlEngine, TheFoldedInControlSystemAgreesWithTheWholeOne) {
  // In control the two-sided chart's system is solved on its upper half; at
  // the least positive shift (the same kernel to the last bit, but no
  // symmetry to use) the whole system is solved. The two agree within their
  // estimates: zero state, head start, and the steady state.
  ewma_chart_options steady;
  steady.steady_state = true;
  std::vector<double> chart_work(static_cast<size_t>(chart_arl_work_doubles(0)));
  const auto chart_size = static_cast<int64_t>(chart_work.size());
  rl_accuracy acc;
  acc.eps = 1e-12;
  const double tiny = std::numeric_limits<double>::denorm_min();
  const struct {
    double lambda, k, z0;
  } cases[] = {{0.01, 2.7, 0.0}, {0.1, 3.0, 1.5}, {0.3, 3.2, -2.0}, {0.75, 3.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>{c.lambda, c.k, c.z0}));
    accurate_arl_result folded, whole;
    ASSERT_EQ(accurate_arl(0.0, c.lambda, c.k, c.z0, 1e-12, 0, 0, work.data(), size(), &folded), ARL_ENGINE_OK);
    ASSERT_EQ(accurate_arl(tiny, c.lambda, c.k, c.z0, 1e-12, 0, 0, work.data(), size(), &whole), ARL_ENGINE_OK);
    EXPECT_LE(std::fabs(folded.arl - whole.arl) / whole.arl, folded.error + whole.error);
    chart_arl_result s_folded, s_whole;
    ASSERT_EQ(chart_arl(0.0, c.lambda, c.k, steady, acc, chart_work.data(), chart_size, &s_folded), ARL_ENGINE_OK);
    ASSERT_EQ(chart_arl(tiny, c.lambda, c.k, steady, acc, chart_work.data(), chart_size, &s_whole), ARL_ENGINE_OK);
    EXPECT_LE(std::fabs(s_folded.arl - s_whole.arl) / s_whole.arl, s_folded.error + s_whole.error);
  }
}

TEST_F(ArlEngine, TheCallersX87PrecisionDecidesNothing) {
  // A host that runs with the x87 precision at 53 bits (the Windows default)
  // gets the same bits, and its control word back.
  accurate_arl_result plain;
  ASSERT_EQ(accurate_arl(0.0, 0.1, 4.8, 0.0, 1e-10, 0, 0, work.data(), size(), &plain), ARL_ENGINE_OK);
  const uint16_t before = x87_control_read();
  x87_control_write(0x027F);  // 53-bit precision, all masked
  accurate_arl_result host;
  const int32_t st = accurate_arl(0.0, 0.1, 4.8, 0.0, 1e-10, 0, 0, work.data(), size(), &host);
  const uint16_t after = x87_control_read();
  x87_control_write(before);
  ASSERT_EQ(st, ARL_ENGINE_OK);
  EXPECT_EQ(as_bits(host.arl), as_bits(plain.arl));
  EXPECT_EQ(as_bits(host.error), as_bits(plain.error));
  EXPECT_EQ(after, 0x027F);
}

TEST_F(ArlEngine, PublishedRunLengths) {
  struct row {
    double delta, lambda, k, arl, tol;
  };
  const row rows[] = {
      {0.0, 0.01, 2.75, 2758.0, 0.5},       {0.0, 0.03, 3.0, 2063.0, 0.5},        {0.0, 0.02, 2.5, 819.0, 0.5},
      {0.0, 0.03, 2.437, 499.86, 0.005},    {0.0, 0.1, 2.701046151, 370.0, 1e-6}, {0.0, 0.05, 2.615054566, 500.0, 1e-6},
      {0.0, 0.5, 3.071057563, 500.0, 1e-6},
  };
  for (const row& r : rows) {
    accurate_arl_result out;
    ASSERT_EQ(accurate_arl(r.delta, r.lambda, r.k, 0.0, 1e-10, 0, 0, work.data(), size(), &out), ARL_ENGINE_OK);
    EXPECT_NEAR(out.arl, r.arl, r.tol) << r.lambda << " " << r.k;
  }
}

// EWMAARL's own value through its call frame.
double module_arl(double delta, double lambda, double k, int64_t* rc) {
  test::patterned_frame f(as_bits(delta), as_bits(lambda), as_bits(k));
  double result = 0.0;
  run_guarded_fn([&] { *rc = ewma_arl(f.frame(), &result); });
  return result;
}

TEST_F(ArlEngine, TwentyFourNodesReproduceTheModule) {
  // The module's table is rounded to 15 decimals, the engine's nodes are not:
  // agreement to about 1e-12, not to the bit. The rounding of the table moves
  // the 24-node value by about 1e-15 times the run length, relative (measured
  // 2.2e-12 at lambda = 0.5, k = 3.5, ARL 2227, and the same with numpy's
  // exact nodes against the table), so long run lengths get that bound.
  int compared = 0;
  for (double lambda : {0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 0.9, 0.99}) {
    for (double k : {1.0, 2.0, 2.5, 3.0, 3.5}) {
      for (double delta : {0.0, 0.5, 1.0, 2.0, 3.0}) {
        int64_t rc = -1;
        const double expected = module_arl(delta, lambda, k, &rc);
        if (rc != RC_OK) continue;
        double arl = 0.0;
        ASSERT_EQ(ewma_arl_nodes(delta, lambda, k, 0.0, 24, work.data(), size(), &arl), ARL_ENGINE_OK);
        const double tol = std::fmax(1e-12, 2e-15 * expected);
        EXPECT_LE(std::fabs(arl - expected), tol * expected) << delta << " " << lambda << " " << k;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 150);
  // The Shewhart chart: the same closed form, summed without cancellation.
  int64_t rc = -1;
  const double expected = module_arl(1.0, 1.0, 3.0, &rc);
  double arl = 0.0;
  ASSERT_EQ(ewma_arl_nodes(1.0, 1.0, 3.0, 0.0, 24, work.data(), size(), &arl), ARL_ENGINE_OK);
  EXPECT_NEAR(arl, expected, 1e-13 * expected);
}

TEST_F(ArlEngine, RefusedArgumentsLeaveTheResult) {
  struct row {
    double delta, lambda, k, z0;
  };
  const double below_min = std::nextafter(ARL_ENGINE_MIN_LAMBDA, 0.0);
  const row rows[] = {
      {NaN, 0.1, 3, 0},  {0, NaN, 3, 0},       {0, 0.1, NaN, 0},  {0, 0.1, 3, NaN},     {INF, 0.1, 3, 0},
      {0, 0.1, INF, 0},  {-1e-300, 0.1, 3, 0}, {0, 0.0, 3, 0},    {0, below_min, 3, 0}, {0, 1.0000000000000002, 3, 0},
      {0, 0.1, 0.0, 0},  {0, 0.1, -3, 0},      {0, 0.1, 1025, 0}, {1025, 0.1, 3, 0},    {0, 0.1, 3, 3.0000000000000004},
      {0, 0.1, 3, -3.1},
  };
  for (const row& r : rows) {
    double arl = 42.0;
    EXPECT_EQ(ewma_arl_nodes(r.delta, r.lambda, r.k, r.z0, 24, work.data(), size(), &arl), ARL_ENGINE_BAD_ARGUMENT)
        << r.delta << " " << r.lambda << " " << r.k << " " << r.z0;
    EXPECT_EQ(arl, 42.0);
    accurate_arl_result out;
    EXPECT_EQ(accurate_arl(r.delta, r.lambda, r.k, r.z0, 1e-10, 0, 0, work.data(), size(), &out),
              ARL_ENGINE_BAD_ARGUMENT);
    EXPECT_TRUE(std::isnan(out.arl));
    EXPECT_EQ(out.status, ARL_ENGINE_BAD_ARGUMENT);
  }
  accurate_arl_result out;
  for (double eps : {NaN, 0.0, 1.0, -1e-10}) {
    EXPECT_EQ(accurate_arl(0, 0.1, 3, 0, eps, 0, 0, work.data(), size(), &out), ARL_ENGINE_BAD_ARGUMENT) << eps;
  }
  // Finer than the floor: refused at once, before any rule.
  for (double eps : {1e-16, 1e-15, 0.99 * ACCURATE_ARL_MIN_EPS}) {
    EXPECT_EQ(accurate_arl(0, 0.1, 3, 0, eps, 0, 0, work.data(), size(), &out), ARL_ENGINE_BELOW_FLOOR) << eps;
    EXPECT_EQ(out.nodes, 0);
    EXPECT_TRUE(std::isnan(out.arl));
  }
  EXPECT_EQ(accurate_arl(0, 0.1, 3, 0, ACCURATE_ARL_MIN_EPS, 0, 0, work.data(), size(), &out), ARL_ENGINE_OK);
}

TEST_F(ArlEngine, NodeCountsAndWorkArea) {
  double arl = 42.0;
  for (int32_t n : {0, -5, ARL_ENGINE_MAX_NODES + 1}) {
    EXPECT_EQ(ewma_arl_nodes(0, 0.1, 3, 0, n, work.data(), size(), &arl), ARL_ENGINE_BAD_NODES) << n;
    EXPECT_EQ(ewma_engine_work_doubles(n, 1), -1) << n;
  }
  EXPECT_EQ(ewma_arl_panels(0, 0.1, 3, 0, 400, 12, work.data(), size(), &arl), ARL_ENGINE_BAD_NODES);
  const int64_t need = ewma_engine_work_doubles(100, 100);
  EXPECT_EQ(need, 100 * 100 + 5 * 100 + 2 * 100);
  EXPECT_EQ(ewma_arl_nodes(0, 0.1, 3, 0, 100, work.data(), need - 1, &arl), ARL_ENGINE_SMALL_WORK);
  EXPECT_EQ(arl, 42.0);
  EXPECT_EQ(ewma_arl_nodes(0, 0.1, 3, 0, 100, work.data(), need, &arl), ARL_ENGINE_OK);
  // The extremes of the node range: 2 nodes give a coarse run length where
  // the kernel is wide, 1000 the accurate one.
  EXPECT_EQ(ewma_arl_nodes(0.5, 0.9, 2, 0, 2, work.data(), size(), &arl), ARL_ENGINE_OK);
  EXPECT_GE(arl, 1.0);
  accurate_arl_result accurate;
  ASSERT_EQ(accurate_arl(0.5, 0.5, 3, 0, 1e-10, 0, 0, work.data(), size(), &accurate), ARL_ENGINE_OK);
  EXPECT_EQ(ewma_arl_nodes(0.5, 0.5, 3, 0, 1000, work.data(), size(), &arl), ARL_ENGINE_OK);
  EXPECT_NEAR(arl, accurate.arl, 1e-10 * accurate.arl);
  accurate_arl_result out;
  EXPECT_EQ(
      accurate_arl(0, 0.1, 3, 0, 1e-10, 0, 0, work.data(), accurate_arl_work_doubles(ACCURATE_ARL_MAX_NODES) - 1, &out),
      ARL_ENGINE_SMALL_WORK);
  EXPECT_EQ(accurate_arl(0, 0.1, 3, 0, 1e-10, 0, 5, work.data(), size(), &out), ARL_ENGINE_BAD_NODES);
}

TEST_F(ArlEngine, UnusableSolutionsAreStatusesNotNumbers) {
  // 24 nodes for lambda = 0.01, k = 3: EWMAARL's rule gives a negative run length.
  double arl = 42.0;
  const int32_t st = ewma_arl_nodes(0, 0.01, 3, 0, 24, work.data(), size(), &arl);
  EXPECT_TRUE(st == ARL_ENGINE_UNUSABLE || st == ARL_ENGINE_SINGULAR) << st;
  EXPECT_EQ(arl, 42.0);
  // The Shewhart tail below the double range.
  EXPECT_EQ(ewma_arl_nodes(0, 1.0, 1000, 0, 24, work.data(), size(), &arl), ARL_ENGINE_UNUSABLE);
  // A rule bound too small for the design: not converged, no value.
  accurate_arl_result out;
  EXPECT_EQ(accurate_arl(0, 0.005, 3.5, 0, 1e-10, 0, 48, work.data(), size(), &out), ARL_ENGINE_NOT_CONVERGED);
  EXPECT_TRUE(std::isnan(out.arl));
  EXPECT_EQ(out.nodes, 48);
  EXPECT_EQ(out.status, ARL_ENGINE_NOT_CONVERGED);
}

TEST_F(ArlEngine, HeadStartsAndTheStartPanelsHint) {
  // delta = 0: the chart is symmetric, L(z0) = L(-z0); a head start shortens
  // the in-control run length, a start on the limit most of all.
  accurate_arl_result zero, plus, minus, edge;
  ASSERT_EQ(accurate_arl(0, 0.1, 3, 0, 1e-10, 0, 0, work.data(), size(), &zero), ARL_ENGINE_OK);
  ASSERT_EQ(accurate_arl(0, 0.1, 3, 1.5, 1e-10, 0, 0, work.data(), size(), &plus), ARL_ENGINE_OK);
  ASSERT_EQ(accurate_arl(0, 0.1, 3, -1.5, 1e-10, 0, 0, work.data(), size(), &minus), ARL_ENGINE_OK);
  ASSERT_EQ(accurate_arl(0, 0.1, 3, 3, 1e-10, 0, 0, work.data(), size(), &edge), ARL_ENGINE_OK);
  EXPECT_NEAR(plus.arl, minus.arl, 1e-9 * plus.arl);
  EXPECT_LT(plus.arl, zero.arl);
  EXPECT_LT(edge.arl, plus.arl);
  // Starting from the panels of an earlier result gives the same value.
  accurate_arl_result hinted;
  ASSERT_EQ(accurate_arl(0, 0.1, 3, 0, 1e-10, zero.panels / 2, 0, work.data(), size(), &hinted), ARL_ENGINE_OK);
  EXPECT_EQ(hinted.panels, zero.panels);
  EXPECT_EQ(as_bits(hinted.arl), as_bits(zero.arl));
}

TEST_F(ArlEngine, NoFaultUnderTheModuleControlState) {
  // The extremes of the domain and of the node range, run as a host runs the
  // module (invalid operation, division by zero and overflow trapping).
  struct row {
    double delta, lambda, k, z0;
    int32_t n;
  };
  const row rows[] = {
      {0, ARL_ENGINE_MIN_LAMBDA, ARL_ENGINE_MAX_K, 0, 1000},
      {ARL_ENGINE_MAX_SHIFT, ARL_ENGINE_MIN_LAMBDA, ARL_ENGINE_MAX_K, -ARL_ENGINE_MAX_K, 2},
      {0, 0.5, ARL_ENGINE_MAX_K, ARL_ENGINE_MAX_K, 64},
      {0, 0.999, ARL_ENGINE_MAX_K, 0, 300},
      {ARL_ENGINE_MAX_SHIFT, 1.0, ARL_ENGINE_MAX_K, 0, 24},
      {0, 1.0, ARL_ENGINE_MAX_K, 0, 24},
      {0, 1e-3, 0x1p-1074, 0, 24},
      {0, ARL_ENGINE_MIN_LAMBDA, 3, 0, 1},
  };
  for (const row& r : rows) {
    double arl = 0.0;
    int32_t st = -1;
    accurate_arl_result out;
    const host::guarded_outcome g = run_guarded_fn([&] {
      st = ewma_arl_nodes(r.delta, r.lambda, r.k, r.z0, r.n, work.data(), size(), &arl);
      accurate_arl(r.delta, r.lambda, r.k, r.z0, 1e-10, 0, 0, work.data(), size(), &out);
    });
    EXPECT_FALSE(g.faulted) << std::hex << g.code << std::dec << " " << r.lambda << " " << r.k << " n=" << r.n;
    if (st == ARL_ENGINE_OK) {
      EXPECT_TRUE(std::isfinite(arl) && arl >= 1.0);
    }
    if (out.status == ARL_ENGINE_OK) {
      EXPECT_TRUE(std::isfinite(out.arl) && out.arl >= 1.0);
    }
  }
}

TEST(ArlEngineSolve, PivotingSingularAndGrowth) {
  // Needs an exchange: [[0, 1], [2, 3]] x = [1, 5] -> x = [1, 1].
  double a[4] = {0, 1, 2, 3};
  double b[6] = {1, 5};
  ASSERT_EQ(arl_engine_solve(a, b, 2), ARL_ENGINE_OK);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(b[1], 1.0);
  struct row {
    double a[4];
    double b[2];
  };
  const row refused[] = {
      {{1, 2, 2, 4}, {1, 1}},           // singular
      {{0, 0, 0, 0}, {1, 1}},           // zero
      {{1e300, 0, 0, 1e300}, {1, 1}},   // entries beyond the safe range
      {{1, 0, 0, 1e-250}, {1, 1e100}},  // negligible pivot against the largest entry
      {{1, 1, 1, 1 + 1e-15}, {1, 0}},   // a solution that would leave the safe range is caught or finite
  };
  for (const row& r : refused) {
    double m[4], v[6] = {r.b[0], r.b[1]};
    std::copy(r.a, r.a + 4, m);
    int32_t st = -1;
    const host::guarded_outcome g = run_guarded_fn([&] { st = arl_engine_solve(m, v, 2); });
    EXPECT_FALSE(g.faulted);
    if (st == ARL_ENGINE_OK) {
      EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]));
    } else {
      EXPECT_EQ(st, ARL_ENGINE_SINGULAR);
    }
  }
  double m[4] = {1, 2, 2, 4}, v[6] = {1, 1};
  EXPECT_EQ(arl_engine_solve(m, v, 2), ARL_ENGINE_SINGULAR);
}

TEST(ArlEngineSolve, RefusesWhatWouldFault) {
  // Each call under the module control state: a status, never a trap. The
  // system is 2 x 2, [[2, 1], [1, 2]] with b = [3, 3] unless a row changes
  // it; the factors handed to the solve on factors are those of [[2, 1],
  // [1, 2]] (2 1; 0.5 1.5, last columns 1 1, big 2.5) unless changed.
  enum call { SOLVE, FACTOR, ON_FACTORS };
  struct row {
    const char* what;
    call which;
    int32_t n;
    int32_t entry;  // index into a (0..3), 4 + index into b, 6 + index into last, -1: none
    double value;
    double big;
    int32_t status;
  };
  const row rows[] = {
      {"no rows", SOLVE, 0, -1, 0, 2.5, ARL_ENGINE_BAD_NODES},
      {"negative order", SOLVE, -3, -1, 0, 2.5, ARL_ENGINE_BAD_NODES},
      {"factor of no rows", FACTOR, 0, -1, 0, 2.5, ARL_ENGINE_BAD_NODES},
      {"solve on no factors", ON_FACTORS, 0, -1, 0, 2.5, ARL_ENGINE_BAD_NODES},
      {"NaN entry", SOLVE, 2, 1, NaN, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"infinite entry", SOLVE, 2, 3, -INF, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"NaN right-hand side", SOLVE, 2, 5, NaN, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"infinite entry, factor", FACTOR, 2, 0, INF, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"NaN bound", ON_FACTORS, 2, -1, 0, NaN, ARL_ENGINE_BAD_ARGUMENT},
      {"infinite right-hand side", ON_FACTORS, 2, 4, INF, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"NaN factor", ON_FACTORS, 2, 3, NaN, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"multiplier beyond 1", ON_FACTORS, 2, 2, 0x1p+1000, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"zero diagonal", ON_FACTORS, 2, 3, 0.0, 2.5, ARL_ENGINE_SINGULAR},
      {"NaN last column", ON_FACTORS, 2, 6, NaN, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"last column beyond the matrix", ON_FACTORS, 2, 6, 2.0, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      {"last column huge", ON_FACTORS, 2, 7, 1e300, 2.5, ARL_ENGINE_BAD_ARGUMENT},
      // U beyond the bound it was given: the solve bounds its growth by the
      // entries themselves.
      {"entry beyond big", ON_FACTORS, 2, 1, 0x1p+1020, 2.5, ARL_ENGINE_SINGULAR},
      {"tiny diagonal", ON_FACTORS, 2, 0, 0x1p-1074, 2.5, ARL_ENGINE_SINGULAR},
  };
  for (const row& r : rows) {
    double a[4] = {2, 1, 1, 2};
    double b[6] = {3, 3};
    double last[4] = {1, 1};
    if (r.which == ON_FACTORS) {
      a[2] = 0.5;
      a[3] = 1.5;
    }
    if (r.entry >= 0 && r.entry < 4) a[r.entry] = r.value;
    if (r.entry >= 4 && r.entry < 6) b[r.entry - 4] = r.value;
    if (r.entry >= 6) last[r.entry - 6] = r.value;
    int32_t st = -1;
    double big = -1.0;
    const host::guarded_outcome g = run_guarded_fn([&] {
      switch (r.which) {
        case SOLVE: st = arl_engine_solve(a, b, r.n); break;
        case FACTOR: st = arl_engine_factor(a, r.n, nullptr, b + 2, &big); break;
        case ON_FACTORS: st = arl_engine_solve_factors(a, r.n, last, r.big, b); break;
      }
    });
    EXPECT_FALSE(g.faulted) << r.what << ": fault 0x" << std::hex << g.code;
    EXPECT_EQ(st, r.status) << r.what;
  }
}

TEST(ArlEngineSolve, FactorsCarryTheExchangesAndTheBand) {
  // [[0, 1, 0], [2, 0, 0], [0, 1, 4]]: column 0 exchanges rows 0 and 1, and
  // column 1 leaves the multiplier 1 in row 2 (a tie keeps the upper row).
  // The carried row numbers record the exchange; the last nonzero columns
  // follow their rows and widen row 2 to the pivot row's extent.
  const double a0[9] = {0, 1, 0, 2, 0, 0, 0, 1, 4};
  double a[9];
  std::copy(a0, a0 + 9, a);
  double perm[3] = {0, 1, 2};
  double scratch[6];
  double big = 0.0;
  ASSERT_EQ(arl_engine_factor(a, 3, perm, scratch, &big), ARL_ENGINE_OK);
  const uint64_t factors[9] = {0x4000000000000000, 0, 0, 0, 0x3FF0000000000000, 0, 0, 0x3FF0000000000000,
                               0x4010000000000000};  // 2; 1; 1 4
  for (int i = 0; i < 9; ++i) EXPECT_EQ(as_bits(a[i]), factors[i]) << i;
  EXPECT_EQ(as_bits(perm[0]), as_bits(1.0));
  EXPECT_EQ(as_bits(perm[1]), as_bits(0.0));
  EXPECT_EQ(as_bits(perm[2]), as_bits(2.0));
  EXPECT_EQ(scratch[0], 0.0);
  EXPECT_EQ(scratch[1], 1.0);
  EXPECT_EQ(scratch[2], 2.0);
  EXPECT_EQ(big, 5.0);  // the bound of row 2: 4 + |1| * 1
  // x = [1, 1, 2] from b = [1, 2, 9]: exchanged as the rows were, then solved
  // on the factors, and the same bits through the one-call solve.
  double b[3] = {2, 1, 9};
  ASSERT_EQ(arl_engine_solve_factors(a, 3, scratch, big, b), ARL_ENGINE_OK);
  double m[9];
  std::copy(a0, a0 + 9, m);
  double v[9] = {1, 2, 9};
  ASSERT_EQ(arl_engine_solve(m, v, 3), ARL_ENGINE_OK);
  const uint64_t x[3] = {0x3FF0000000000000, 0x3FF0000000000000, 0x4000000000000000};  // 1 1 2
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(as_bits(b[i]), x[i]) << i;
    EXPECT_EQ(as_bits(v[i]), x[i]) << i;
  }
  // A right-hand side beyond the safe range is refused on the factors.
  double huge[3] = {0x1p+1000, 1, 1};
  EXPECT_EQ(arl_engine_solve_factors(a, 3, scratch, big, huge), ARL_ENGINE_SINGULAR);
}

}  // namespace
}  // namespace zbk
