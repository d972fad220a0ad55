#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/exp.h"
#include "numeric/normal/reference_data.h"
#include "numeric/normal/tails.h"
#include "platform/fault.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;
using test::reference_rows;
using test::ulp_distance;

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(MillsRatio, MatchesHighPrecisionValuesOnBothBranches) {
  auto rows = reference_rows("mills");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0);
    double r = -1.0;
    EXPECT_EQ(mills_ratio(x, &r), 0) << x;
    // The continued fraction (x >= 5) meets its 2.5 * 2^-52 tolerance; the
    // direct branch carries the error of e^(x*x/2) and Phi.
    const double tol = x >= 5.0 ? 1e-15 : 5e-15;
    EXPECT_LE(std::fabs(r - row.d(1)), tol * row.d(1)) << x;
  }
}

TEST(MillsRatio, ExactValuesAtTheEnds) {
  double r = 0.0;
  // Far out the first convergent already equals the start value 1/x.
  EXPECT_EQ(mills_ratio(1e10, &r), 0);
  EXPECT_BITS(r, 0x3DDB7CDFD9D7BDBB);  // 1/1e10
  // +inf: u = 0, every convergent is 0.
  EXPECT_EQ(mills_ratio(INF, &r), 0);
  EXPECT_BITS(r, 0x0000000000000000);
  // Below -10 the factor Phi(-x) is taken as 1: 1/phi(x) alone.
  EXPECT_EQ(mills_ratio(-10.5, &r), 0);
  EXPECT_EQ(test::hex(r), test::hex(num_exp(55.125 + NORMAL_LN_SQRT_2PI)));
  // At -8 the factor Phi(8) = 1 - 6.2e-16 still shows.
  EXPECT_EQ(mills_ratio(-8.0, &r), 0);
  EXPECT_NE(test::hex(r), test::hex(num_exp(32.0 + NORMAL_LN_SQRT_2PI)));
}

TEST(MillsRatio, DirectBranchOverflowsBelowAbout37) {
  double r = 0.0;
  auto outcome = run_guarded_fn([&] { mills_ratio(-38.0, &r); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW);
  outcome = run_guarded_fn([&] { mills_ratio(-37.6, &r); });
  EXPECT_FALSE(outcome.faulted);
}

TEST(NumLog1p, AccurateOnBothSidesOfOneThirtySecond) {
  auto rows = reference_rows("log1p");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0), got = num_log1p(x), ref = row.d(1);
    if (std::fabs(x) <= 0.03125) {
      EXPECT_LE(ulp_distance(got, ref), 1) << x;
    } else {
      // log(1 + x) inherits the rounding of 1 + x: up to 2^-53 absolute.
      EXPECT_LE(std::fabs(got - ref), 0x1p-53 + 0x1p-52 * std::fabs(ref)) << x;
    }
  }
}

TEST(NumLog1p, BranchesAndSignedZero) {
  // Beyond 1/32 it is the platform log of 1 + x, exactly.
  for (double x : {0.0312500001, -0.0312500001, 0.5, 7.0}) {
    EXPECT_EQ(test::hex(num_log1p(x)), test::hex(platform_log(1.0 + x))) << x;
  }
  EXPECT_BITS(num_log1p(-0.0), 0x8000000000000000);
  EXPECT_BITS(num_log1p(0.0), 0x0000000000000000);
}

TEST(NormalLogTails, MatchHighPrecisionValues) {
  auto rows = reference_rows("log_tails");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0);
    double lower = 1.0, upper = 1.0, density = 1.0;
    ASSERT_EQ(normal_log_tails(x, &lower, &upper, &density), 0) << x;
    // The smaller tail is formed directly and keeps full accuracy; the larger
    // one is log1p(-e^t), whose relative error grows with |t|.
    const bool upper_smaller = x > 0.0;
    const double small = upper_smaller ? upper : lower, small_ref = upper_smaller ? row.d(2) : row.d(1);
    const double large = upper_smaller ? lower : upper, large_ref = upper_smaller ? row.d(1) : row.d(2);
    EXPECT_LE(std::fabs(small - small_ref), 1e-15 * std::fabs(small_ref)) << x;
    EXPECT_LE(std::fabs(large - large_ref), 1e-13 * std::fabs(large_ref)) << x;
    EXPECT_EQ(test::hex(density), test::hex((-0.5 * x) * x - NORMAL_LN_SQRT_2PI)) << x;
  }
}

TEST(NormalLogTails, ExactValuesAtZeroAndFortyAndTheMirror) {
  double lower, upper, density;
  ASSERT_EQ(normal_log_tails(0.0, &lower, &upper, &density), 0);
  EXPECT_EQ(test::hex(lower), test::hex(platform_log(0.5)));
  EXPECT_EQ(test::hex(upper), test::hex(platform_log(0.5)));
  EXPECT_BITS(density, 0xBFED67F1C864BEB5);  // -0.91893853320467278

  // log Q(40) stays finite where Q(40) is far below the smallest double; the
  // larger tail is -0 because e^t underflows to 0 in num_exp.
  ASSERT_EQ(normal_log_tails(40.0, &lower, &upper, &density), 0);
  EXPECT_GT(upper, -805.0);
  EXPECT_LT(upper, -804.0);
  EXPECT_BITS(lower, 0x8000000000000000);
  EXPECT_BITS(density, 0xC0890759FC721930);  // -800 - 0.91893853320467278

  // -x swaps the tails bit for bit and keeps the density.
  for (double x : {40.0, 12.0, 5.0, 4.999, 1.0, 0.3}) {
    double lo_p, up_p, de_p, lo_m, up_m, de_m;
    ASSERT_EQ(normal_log_tails(x, &lo_p, &up_p, &de_p), 0);
    ASSERT_EQ(normal_log_tails(-x, &lo_m, &up_m, &de_m), 0);
    EXPECT_EQ(test::hex(lo_p), test::hex(up_m)) << x;
    EXPECT_EQ(test::hex(up_p), test::hex(lo_m)) << x;
    EXPECT_EQ(test::hex(de_p), test::hex(de_m)) << x;
  }
}

TEST(NormalLogTails, InfinityPassesZeroToTheLogarithm) {
  double lower = 1.0, upper = 1.0, density = 1.0;
  auto outcome = run_guarded_fn([&] { normal_log_tails(INF, &lower, &upper, &density); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_DIVIDE_BY_ZERO);
  // Resumed, the pole gives -inf for the smaller tail.
  int rc = -1;
  outcome = run_guarded_fn([&] { rc = normal_log_tails(-INF, &lower, &upper, &density); }, true);
  EXPECT_FALSE(outcome.faulted);
  ASSERT_EQ(outcome.resumed, 1);
  EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_DIVIDE_BY_ZERO);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(lower, -INF);
  EXPECT_BITS(upper, 0x8000000000000000);
}

TEST(NormalTails, NaNArgumentsTrapAtTheFirstComparison) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double r, lower, upper, density;
  struct nan_case {
    const char* what;
    void (*call)(double, double*, double*, double*, double*);
  } cases[] = {
      {"mills_ratio", [](double x, double* r, double*, double*, double*) { mills_ratio(x, r); }},
      {"num_log1p", [](double x, double* r, double*, double*, double*) { *r = num_log1p(x); }},
      {"normal_log_tails", [](double x, double*, double* l, double* u, double* d) { normal_log_tails(x, l, u, d); }},
  };
  for (const auto& c : cases) {
    auto outcome = run_guarded_fn([&] { c.call(nan, &r, &lower, &upper, &density); });
    EXPECT_TRUE(outcome.faulted) << c.what;
    EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION) << c.what;
  }
}

}  // namespace
}  // namespace zbk
