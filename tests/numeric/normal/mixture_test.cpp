/*
 * Tests the preparation of a normal mixture record, its evaluation at x in logarithms, and log_add
 * by itself. The mixture tests build a mixture_fixture, whose r is the record and whose weights,
 * means and sds are the component arrays, and pass the record to normal_mixture_compute.
 * Preparation rewrites those arrays in place and, on success with at least one component, sets
 * MIXTURE_PREPARED in flags. Later calls on the same record then skip the checks, the scaling and
 * the sort, so the order of calls within a test matters. Results are compared bit for bit where
 * arithmetic is exact, otherwise within one unit in the last place or a small absolute tolerance.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "module/contract/call_contract.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/mixture_fixture.h"
#include "numeric/normal/reference_data.h"
#include "numeric/normal/tails.h"
#include "platform/fault.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;
using test::mixture_fixture;
using test::ulp_distance;

constexpr double INF = std::numeric_limits<double>::infinity();

// The index i counts from 0: with n = 3, a negative weight at index 1 gives 3 + 1 = 4 and a
// negative sd there gives 6 + 1 = 7. All weights are tested before any sd, and the test for a
// positive weight lies between them, so the last row gives 10 * 2 = 20 although its first sd is
// negative.
TEST(NormalMixturePreparation, ErrorCodesInTheirOrder) {
  struct error_case {
    const char* what;
    std::initializer_list<double> w, m, s;
    int code;
  } cases[] = {
      {"negative weight: n + i", {1, -1, 2}, {0, 0, 0}, {1, 1, 1}, 4},
      {"the first negative weight", {1, -1, -2}, {0, 0, 0}, {1, 1, 1}, 4},
      {"negative sd: 2n + i", {1, 1, 1}, {0, 0, 0}, {1, -2, 1}, 7},
      {"no positive weight: 10n", {0, 0, 0, 0}, {0, 1, 2, 3}, {1, 1, 1, 1}, 40},
      {"a negative weight before a negative sd", {1, 1, -1}, {0, 0, 0}, {-1, 1, 1}, 5},
      {"a zero weight is no error but no positive one is", {0, -0.0}, {0, 0}, {-1, 1}, 20},
  };
  for (const auto& c : cases) {
    // Both modes must report the same code, since these checks come before any work that depends
    // on the mode.
    for (int32_t mode : {MIXTURE_EVALUATE, MIXTURE_QUANTILE_LOWER}) {
      mixture_fixture f(mode, c.w, c.m, c.s);
      f.r.x = 0.5;
      f.r.p = 0.5;
      EXPECT_EQ(normal_mixture_compute(&f.r), c.code) << c.what;
      EXPECT_EQ(f.r.flags, 0) << c.what;  // tested again on the next call
    }
  }
  mixture_fixture negative(MIXTURE_EVALUATE, {}, {}, {});
  negative.r.count = -2;
  // The no-positive-weight code is 10 * count even for a negative count: 10 * -2 = -20.
  EXPECT_EQ(normal_mixture_compute(&negative.r), -20);
}

TEST(NormalMixturePreparation, WeightsAreScaledBeforeTheirSdIsTested) {
  // n * max could exceed DBL_MAX, so the weights are divided by their
  // maximum: weight 1 has been divided when its negative sd is found.
  mixture_fixture f(MIXTURE_EVALUATE, {DBL_MAX, DBL_MAX, DBL_MAX}, {0, 0, 0}, {1, -1, 1});
  // The code is 2 * 3 + 1 = 7. Division and sd test alternate per component, so the return at
  // index 1 leaves weight 2 at DBL_MAX; a failed call can leave the array partly scaled.
  EXPECT_EQ(normal_mixture_compute(&f.r), 7);
  EXPECT_BITS(f.weights[0], 0x3FF0000000000000);
  EXPECT_BITS(f.weights[1], 0x3FF0000000000000);
  EXPECT_BITS(f.weights[2], 0x7FEFFFFFFFFFFFFF);
}

// Weights end up divided by their sum. For two weights of DBL_MAX the plain sum would overflow, so
// they first become 1 and 1, and the sum 2 then gives 0.5 each.
TEST(NormalMixturePreparation, NormalisesTheWeights) {
  struct norm_case {
    std::initializer_list<double> w;
    uint64_t expected[3];
  } cases[] = {
      {{3, 1}, {0x3FE8000000000000, 0x3FD0000000000000}},              // 0.75, 0.25
      {{DBL_MAX, DBL_MAX}, {0x3FE0000000000000, 0x3FE0000000000000}},  // via DBL_MAX, then the sum
      {{0, 2, 6}, {0x0000000000000000, 0x3FD0000000000000, 0x3FE8000000000000}},
  };
  for (const auto& c : cases) {
    mixture_fixture f(MIXTURE_EVALUATE, c.w, {0, 1, 2}, {1, 1, 1});
    ASSERT_EQ(normal_mixture_compute(&f.r), 0);
    EXPECT_EQ(f.r.flags, MIXTURE_PREPARED);
    // The loop follows the given weights, so the unused third entry of a two-weight row is not
    // compared.
    for (size_t i = 0; i < c.w.size(); ++i) EXPECT_BITS(f.weights[i], c.expected[i]) << i;
  }
}

TEST(NormalMixturePreparation, QuantileModesSortByMeanMovingAllThreeArrays) {
  mixture_fixture f(MIXTURE_QUANTILE_LOWER, {1, 2, 5, 3, 4, 6, 7}, {2, 1, 3, -4, 9, 1, 0.5},
                    {0.2, 0.1, 0.3, 0.4, 0.9, 0.6, 0.7});
  f.r.p = 0.5;
  // The return code is left unchecked because only the order of the arrays matters here.
  normal_mixture_compute(&f.r);
  // (weight * 28, mean, sd) triples in ascending order of mean; the two means
  // equal to 1 end in the order the exchanges leave them.
  const double expected[7][3] = {{3, -4, 0.4}, {7, 0.5, 0.7}, {6, 1, 0.6}, {2, 1, 0.1},
                                 {1, 2, 0.2},  {5, 3, 0.3},   {4, 9, 0.9}};
  for (int i = 0; i < 7; ++i) {
    // The given weights add up to 28, so the product recovers the original weight. The comparison
    // is exact, so other weights may need a tolerance for rounding.
    EXPECT_EQ(f.weights[i] * 28.0, expected[i][0]) << i;
    EXPECT_EQ(f.means[i], expected[i][1]) << i;
    EXPECT_EQ(f.sds[i], expected[i][2]) << i;
  }
  // Equal means are exchanged too.
  mixture_fixture tie(MIXTURE_QUANTILE_UPPER, {1, 3}, {5, 5}, {1, 2});
  tie.r.q = 0.5;
  normal_mixture_compute(&tie.r);
  // The weight 3 / 4 and its sd 2 now come first, which shows that the sort is not stable.
  EXPECT_EQ(tie.weights[0], 0.75);
  EXPECT_EQ(tie.sds[0], 2.0);
  // The evaluation mode keeps the given order.
  mixture_fixture kept(MIXTURE_EVALUATE, {1, 1, 2}, {2, 1, 3}, {0.2, 0.1, 0.3});
  ASSERT_EQ(normal_mixture_compute(&kept.r), 0);
  EXPECT_EQ(kept.means[0], 2.0);
  EXPECT_EQ(kept.means[1], 1.0);
  EXPECT_EQ(kept.sds[0], 0.2);
}

TEST(NormalMixturePreparation, PreparedRecordsAreUsedAsTheyStand) {
  mixture_fixture f(MIXTURE_EVALUATE, {3, 1}, {1, 0}, {1, 1});
  ASSERT_EQ(normal_mixture_compute(&f.r), 0);
  EXPECT_EQ(f.weights[0], 0.75);
  f.weights[0] = 3.0;
  f.weights[1] = -1.0;  // not tested again
  // The switch to a quantile mode would sort the means (1, 0) if preparation ran again.
  f.r.mode = MIXTURE_QUANTILE_LOWER;
  f.r.p = 0.5;
  normal_mixture_compute(&f.r);
  EXPECT_EQ(f.weights[0], 3.0);
  EXPECT_EQ(f.means[0], 1.0);  // not sorted either
  // Clearing the flag starts over.
  f.r.flags = 0;
  // Weight 1 is still -1, so the repeated checks return n + i = 2 + 1 = 3.
  EXPECT_EQ(normal_mixture_compute(&f.r), 3);
}

TEST(NormalMixturePreparation, NoComponents) {
  mixture_fixture f(MIXTURE_EVALUATE, {}, {}, {});
  f.r.x = 1.0;
  EXPECT_EQ(normal_mixture_compute(&f.r), 0);
  EXPECT_EQ(f.r.flags, 0);
  // The pattern is -2^53, the finite value that stands for the logarithm of zero when no component
  // contributes. Evaluation of an empty mixture succeeds, yet the record stays unprepared.
  EXPECT_BITS(f.r.log_cdf, 0xC340000000000000);
  EXPECT_BITS(f.r.log_sf, 0xC340000000000000);
  EXPECT_BITS(f.r.log_pdf, 0xC340000000000000);
}

// An ordered comparison with a NaN raises the invalid operation, which the guard reports as a
// fault. The second record has valid weights, so it gets as far as the sd test.
TEST(NormalMixturePreparation, NaNWeightOrSdTrapsAtItsTest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  mixture_fixture w(MIXTURE_EVALUATE, {1, nan}, {0, 0}, {1, 1});
  auto outcome = run_guarded_fn([&] { normal_mixture_compute(&w.r); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
  mixture_fixture s(MIXTURE_EVALUATE, {1, 1}, {0, 0}, {1, nan});
  outcome = run_guarded_fn([&] { normal_mixture_compute(&s.r); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
}

TEST(NormalMixtureEval, SingleComponentIsTheNormalTails) {
  for (double x : {-3.0, 0.0, 0.7, 6.0}) {
    mixture_fixture f(MIXTURE_EVALUATE, {1}, {2}, {0.5});
    f.r.x = x;
    ASSERT_EQ(normal_mixture_compute(&f.r), 0);
    double lower, upper, density;
    normal_log_tails((x - 2.0) / 0.5, &lower, &upper, &density);
    EXPECT_LE(ulp_distance(f.r.log_cdf, lower), 1) << x;
    EXPECT_LE(ulp_distance(f.r.log_sf, upper), 1) << x;
    // The density in x is the standard density divided by the sd, hence the subtracted logarithm.
    EXPECT_LE(ulp_distance(f.r.log_pdf, density - platform_log(0.5)), 1) << x;
  }
  // Unit weight and sd: log 1 = 0 exactly, so log f(0) is log phi(0) to the bit.
  mixture_fixture unit(MIXTURE_EVALUATE, {1}, {0}, {1});
  unit.r.x = 0.0;
  ASSERT_EQ(normal_mixture_compute(&unit.r), 0);
  EXPECT_BITS(unit.r.log_pdf, 0xBFED67F1C864BEB5);
}

TEST(NormalMixtureEval, TwoIdenticalComponentsAtTheirMean) {
  mixture_fixture f(MIXTURE_EVALUATE, {1, 1}, {3, 3}, {2, 2});
  f.r.x = 3.0;
  ASSERT_EQ(normal_mixture_compute(&f.r), 0);
  // Each half-weight component contributes 0.5 * 0.5 at its mean, and the two add up to 0.5.
  EXPECT_LE(ulp_distance(f.r.log_cdf, platform_log(0.5)), 1);
  EXPECT_LE(ulp_distance(f.r.log_sf, platform_log(0.5)), 1);
}

// A component of weight 0 has no effect, and an sd of 0 is evaluated as 1.053671212772351e-08.
// Both mixtures have total weight 3, so their normalised weights agree and the results must match
// to the bit.
TEST(NormalMixtureEval, ZeroWeightAndZeroSdComponents) {
  for (double x : {-1.0, 0.0, 2e-8, 4.0}) {
    mixture_fixture with_zero(MIXTURE_EVALUATE, {1, 0, 2}, {0, 50, 1}, {1, 1, 0});
    mixture_fixture without(MIXTURE_EVALUATE, {1, 2}, {0, 1}, {1, 1.053671212772351e-08});
    with_zero.r.x = without.r.x = x;
    ASSERT_EQ(normal_mixture_compute(&with_zero.r), 0);
    ASSERT_EQ(normal_mixture_compute(&without.r), 0);
    EXPECT_EQ(test::hex(with_zero.r.log_cdf), test::hex(without.r.log_cdf)) << x;
    EXPECT_EQ(test::hex(with_zero.r.log_sf), test::hex(without.r.log_sf)) << x;
    EXPECT_EQ(test::hex(with_zero.r.log_pdf), test::hex(without.r.log_pdf)) << x;
  }
}

TEST(NormalMixtureEval, FarFromEveryComponent) {
  mixture_fixture f(MIXTURE_EVALUATE, {1}, {0}, {1});
  f.r.x = -1000.0;
  ASSERT_EQ(normal_mixture_compute(&f.r), 0);
  // log Phi(-1000) = -500000 - log 1000 - log sqrt(2 pi) - 1e-6.
  EXPECT_NEAR(f.r.log_cdf, -500007.826694, 1e-5);
  EXPECT_BITS(f.r.log_sf, 0x0000000000000000);
  // The caps keep both probabilities' logarithms at or below 0.
  f.r.x = 1000.0;
  // The record is already prepared, so the evaluation can be called directly with a new x.
  ASSERT_EQ(normal_mixture_eval(&f.r), 0);
  EXPECT_BITS(f.r.log_cdf, 0x0000000000000000);
}

TEST(LogAdd, Cases) {
  const double ln2 = 0x1.62e42fefa39efp-1;
  EXPECT_EQ(log_add(-3.0, -3.0), -3.0 + ln2);
  // A term of -2^53 leaves the other operand unchanged, down to the sign of zero.
  EXPECT_BITS(log_add(0.0, -0x1p53), 0x0000000000000000);
  // Minus infinity is the logarithm of 0 and must act as the neutral element on either side.
  EXPECT_EQ(log_add(-INF, -2.5), -2.5);
  EXPECT_EQ(log_add(-2.5, -INF), -2.5);
  for (double a : {-0.1, -7.0, -700.0}) {
    for (double b : {-0.2, -30.0, -1e6}) {
      EXPECT_EQ(test::hex(log_add(a, b)), test::hex(log_add(b, a))) << a << " " << b;
    }
  }
  // log(1/4 + 3/4) = 0 to rounding.
  EXPECT_NEAR(log_add(platform_log(0.25), platform_log(0.75)), 0.0, 2e-16);
  // No overflow for large arguments.
  EXPECT_NEAR(log_add(1000.0, 999.0), 1000.0 + std::log1p(std::exp(-1.0)), 1e-12);
}

}  // namespace
}  // namespace zbk
