#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "host/fault_guard.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/mixture_fixture.h"
#include "numeric/normal/mixture_quantile.h"
#include "numeric/normal/reference_data.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;
using test::mixture_fixture;

constexpr double TOL = 1e-5;

// x and the three results in the record belong to the same point, and on
// success v is within the tolerance of the target.
void expect_converged_record(const mixture_fixture& f, const char* what) {
  const normal_mixture& r = f.r;
  const double v = r.state == MIXTURE_STAGE_ABOVE ? r.log_sf : r.log_cdf;
  EXPECT_LT(std::fabs(v - r.target), TOL) << what;
  const double expected_target = r.state == MIXTURE_STAGE_ABOVE
                                     ? (r.mode == MIXTURE_QUANTILE_LOWER ? std::log1p(-r.p) : std::log(r.q))
                                     : (r.mode == MIXTURE_QUANTILE_LOWER ? std::log(r.p) : std::log1p(-r.q));
  EXPECT_NEAR(r.target, expected_target, 1e-15 * std::fabs(expected_target)) << what;
  normal_mixture again = r;
  ASSERT_EQ(normal_mixture_eval(&again), 0) << what;
  EXPECT_EQ(test::hex(again.log_cdf), test::hex(r.log_cdf)) << what;
  EXPECT_EQ(test::hex(again.log_sf), test::hex(r.log_sf)) << what;
  EXPECT_EQ(test::hex(again.log_pdf), test::hex(r.log_pdf)) << what;
}

// The high-precision quantile of the reference row with this mode and probability.
double reference_quantile(int32_t mode, double prob) {
  for (const auto& row : test::reference_rows("mixture_q")) {
    if (row.i(0) == mode && test::hex(row.d(1)) == test::hex(prob)) return row.d(row.fields.size() - 1);
  }
  ADD_FAILURE() << "no reference for mode " << mode << " and " << prob;
  return 0.0;
}

TEST(NormalMixtureQuantile, StagesAndValuesOfSmallMixtures) {
  struct quantile_case {
    const char* what;
    int32_t mode;
    double prob;
    std::initializer_list<double> w, m, s;
    int32_t state;
  } cases[] = {
      {"median of one normal", MIXTURE_QUANTILE_LOWER, 0.5, {1}, {0}, {1}, MIXTURE_STAGE_ABOVE},
      {"upper part, lower mode", MIXTURE_QUANTILE_LOWER, 0.975, {1}, {0}, {1}, MIXTURE_STAGE_ABOVE},
      {"lower part, lower mode", MIXTURE_QUANTILE_LOWER, 0.025, {1}, {0}, {1}, MIXTURE_STAGE_BELOW},
      {"upper mode", MIXTURE_QUANTILE_UPPER, 0.025, {1}, {0}, {1}, MIXTURE_STAGE_ABOVE},
      {"bracket, narrowed from below", MIXTURE_QUANTILE_LOWER, 0.4, {1, 1}, {0, 10}, {1, 1}, MIXTURE_STAGE_BRACKET},
      {"bracket, narrowed from above", MIXTURE_QUANTILE_LOWER, 0.6, {1, 1}, {10, 0}, {1, 1}, MIXTURE_STAGE_BRACKET},
      {"far lower tail", MIXTURE_QUANTILE_LOWER, 1e-12, {1, 1}, {0, 1}, {1, 1}, MIXTURE_STAGE_BELOW},
      {"far upper tail", MIXTURE_QUANTILE_UPPER, 1e-9, {0.3, 0.7}, {-2, 3}, {0.5, 2}, MIXTURE_STAGE_ABOVE},
  };
  for (const auto& c : cases) {
    mixture_fixture f(c.mode, c.w, c.m, c.s);
    f.r.p = f.r.q = c.prob;
    ASSERT_EQ(normal_mixture_compute(&f.r), 0) << c.what;
    EXPECT_EQ(f.r.state, c.state) << c.what;
    EXPECT_NEAR(f.r.x, reference_quantile(c.mode, c.prob), 1e-6) << c.what;
    expect_converged_record(f, c.what);
  }
  // The median of one standard normal: the start is the mean itself.
  mixture_fixture median(MIXTURE_QUANTILE_LOWER, {1}, {0}, {1});
  median.r.p = 0.5;
  ASSERT_EQ(normal_mixture_compute(&median.r), 0);
  EXPECT_BITS(median.r.x, 0x0000000000000000);
}

TEST(NormalMixtureQuantile, FlatStretchBetweenDistantComponents) {
  for (int32_t mode : {MIXTURE_QUANTILE_LOWER, MIXTURE_QUANTILE_UPPER}) {
    mixture_fixture f(mode, {1, 1}, {0, 100}, {1, 1});
    f.r.p = f.r.q = 0.5;
    ASSERT_EQ(normal_mixture_compute(&f.r), 0);
    EXPECT_EQ(f.r.state, MIXTURE_STAGE_BRACKET);
    // Any point of the stretch where F = 0.5 within the tolerance will do.
    EXPECT_GT(f.r.x, 5.0);
    EXPECT_LT(f.r.x, 95.0);
    expect_converged_record(f, "flat stretch");
  }
}

TEST(NormalMixtureQuantile, ModesOtherThanLowerOrUpperReturnOne) {
  for (int32_t mode : {6, 3}) {
    mixture_fixture f(mode, {1, 1}, {0, 1}, {1, 1});
    f.r.p = f.r.q = 0.5;
    f.r.x = 42.0;
    f.r.state = 7;
    f.r.log_cdf = 1.5;
    EXPECT_EQ(normal_mixture_compute(&f.r), 1) << mode;
    EXPECT_EQ(f.r.x, 42.0);  // nothing evaluated
    EXPECT_EQ(f.r.state, 7);
    EXPECT_EQ(f.r.log_cdf, 1.5);
  }
}

TEST(NormalMixtureQuantile, NoComponentsReturnOneBeforeAnyEvaluation) {
  mixture_fixture f(MIXTURE_QUANTILE_UPPER, {}, {}, {});
  f.r.q = 0.5;
  f.r.x = 42.0;
  f.r.state = 7;
  f.r.target = 2.5;
  f.r.log_sf = 1.5;
  EXPECT_EQ(normal_mixture_compute(&f.r), 1);
  EXPECT_EQ(f.r.flags, 0);
  EXPECT_EQ(f.r.x, 42.0);
  EXPECT_EQ(f.r.state, 7);
  EXPECT_EQ(f.r.target, 2.5);
  EXPECT_EQ(f.r.log_sf, 1.5);
}

// Narrow components next to the bracket ends, where the cubic step's
// divisions by d1 and by G'(c), or its bracket product, trap unless it gives
// up first; regula falsi then finishes.
TEST(NormalMixtureQuantile, CubicStepGivesUpInsteadOfFaulting) {
  struct guard_case {
    const char* what;
    int32_t mode;
    double prob;
    std::initializer_list<double> w, m, s;
  } cases[] = {
      {"d1 = 0 at the upper end",
       MIXTURE_QUANTILE_LOWER,
       0.36779699810247618,
       {0.0019522146240422708, 0.0033556444235140108},
       {0, 7},
       {0.039141789443029089, 0.00016039057829044767}},
      {"G'(x0) = 0 after the restart",
       MIXTURE_QUANTILE_LOWER,
       0.00060010243358144856,
       {0.088398333470171273, 5.2966941876547168e-05, 2.0751627816794728e-07, 1.1309115145121198e-07},
       {9, -5, 3, -4},
       {0.00013320406686913165, 0.004765343151237336, 0.092128491297286688, 0.00029496399226861854}},
      {"tiny d1: the bracket product would overflow",
       MIXTURE_QUANTILE_LOWER,
       0.83492586696791504,
       {0.69707553600596939, 0.13781958891982571},
       {-2, 7},
       {0.24775004691931118, 0.0010017788382849645}},
      // d1 = 3.2e-308 at the upper end, 0.013 above a component of sd
      // 0.00035 (37.8 sds): (-(K + s) * 0.5) / d1 would overflow.
      {"tiny d1: a stationary point's quotient would overflow",
       MIXTURE_QUANTILE_UPPER,
       5.755107094261213e-06,
       {0.5185083972560184, 0.47458413322241877, 1.1686296956469992e-08, 0.0, 0.24608445739441887},
       {-9.0, -4.0, 2.1493004323364424, -4.0, -7.986399074435029},
       {0.058448165925082465, 0.00034660675549485137, 0.004796922539930011, 0.002619776269726687,
        0.0001170466613666778}},
      // The same mixture a little wider: rho is finite, x1 * rho is not.
      {"tiny d1: x1 * rho would overflow",
       MIXTURE_QUANTILE_UPPER,
       1.519952950968382e-06,
       {0.5185083972560184, 0.47458413322241877, 1.1686296956469992e-08, 0.0, 0.24608445739441887},
       {-9.0, -4.0, 2.1493004323364424, -4.0, -7.986399074435029},
       {0.058448165925082465, 0.00034805829664341436, 0.004796922539930011, 0.002619776269726687,
        0.0001170466613666778}},
  };
  for (const auto& c : cases) {
    mixture_fixture f(c.mode, c.w, c.m, c.s);
    f.r.p = f.r.q = c.prob;
    int rc = -1;
    auto outcome = run_guarded_fn([&] { rc = normal_mixture_compute(&f.r); });
    EXPECT_FALSE(outcome.faulted) << c.what << ": fault 0x" << std::hex << outcome.code;
    if (outcome.faulted) continue;
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_EQ(f.r.state, MIXTURE_STAGE_BRACKET) << c.what;
    expect_converged_record(f, c.what);
  }
}

TEST(NormalMixtureQuantile, FallbackAfterAFirstPassGiveUpTestsTheLastNarrowingPoint) {
  // Sorted, the means are (0, 3, 3); the scan stops at the first 3, the
  // narrowing point 3 - 5 * sds[1] becomes the lower end and already meets
  // the tolerance, and the cubic step leaves the bracket from both ends on
  // the first pass: the fallback returns that point at once.
  mixture_fixture f(MIXTURE_QUANTILE_LOWER, {0.035043899101021285, 3.0371963181520122e-06, 3.3195501826114276e-06},
                    {3, 3, 0}, {0.0049518595694704199, 0.0078237327887179763, 0.0053342711594444245});
  f.r.p = 9.4708968004916772e-05;
  ASSERT_EQ(normal_mixture_compute(&f.r), 0);
  EXPECT_EQ(f.r.state, MIXTURE_STAGE_BRACKET);
  ASSERT_EQ(f.means[1], 3.0);
  EXPECT_EQ(test::hex(f.r.x), test::hex(f.means[1] - 5.0 * f.sds[1]));
  expect_converged_record(f, "first-pass give-up");
}

}  // namespace
}  // namespace zbk
