#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/reference_data.h"
#include "platform/fault.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;
using test::reference_rows;

// Relative error of Phi(z) (or of 1 - Phi(z) above 0.5) against the
// probability of a reference row: |z - z*| * phi(z*) / min(p, 1 - p), with z*
// as a double-double. The linearisation is far more accurate than the bound.
double probability_error(const test::reference_row& row, double z) {
  return std::fabs((z - row.d(1)) - row.d(2)) * row.d(3);
}

TEST(NormalQuantile, FixedValues) {
  struct fixed_case {
    double p;
    uint64_t bits;
  } cases[] = {
      {0.0, 0xC042D1F5A274FA04},  // -37.640308673017017
      {-0.0, 0xC042D1F5A274FA04},
      {1.0, 0x401FC3F007789669},  // 7.941345326170997, not the mirror image
      {0.5, 0x8000000000000000},  // t = 0 and 0.5 belongs to the lower half
  };
  for (const auto& c : cases) EXPECT_BITS(normal_quantile(c.p), c.bits) << c.p;
}

TEST(NormalQuantile, PhiOfTheResultMatchesPOverTheCentralAndTailRanges) {
  int checked = 0;
  for (const auto& row : reference_rows("quantile")) {
    const double p = row.d(0);
    if (p < 1e-16) continue;  // far tail, below
    EXPECT_LT(probability_error(row, normal_quantile(p)), 1e-13) << test::hex(p);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(NormalQuantile, FarTailRefinement) {
  int checked = 0;
  for (const auto& row : reference_rows("quantile")) {
    const double p = row.d(0);
    if (p >= 1e-16) continue;
    EXPECT_LT(probability_error(row, normal_quantile(p)), 1e-12) << test::hex(p);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  const double at_1e300 = normal_quantile(1e-300);
  EXPECT_GT(at_1e300, -37.1);
  EXPECT_LT(at_1e300, -37.0);
  // The smallest subnormal lies beyond the value for p = 0.
  EXPECT_LT(normal_quantile(0x1p-1074), -38.4);
}

TEST(NormalQuantile, RangeBoundaries) {
  // 0.01 belongs to the tail range, the next double up to the central range;
  // the two formulas agree there.
  const double at = normal_quantile(0.01), above = normal_quantile(std::nextafter(0.01, 1.0));
  EXPECT_LT(std::fabs(at - above), 1e-15);
  // 1e-16 is still rational; the next double down is refined in the far tail.
  const double rational = normal_quantile(1e-16), refined = normal_quantile(std::nextafter(1e-16, 0.0));
  EXPECT_LT(std::fabs(rational - refined), 1e-13);
  // Within 2^-53 of 1 the complement is rational, never the far tail.
  const double near_one = normal_quantile(std::nextafter(1.0, 0.0));
  EXPECT_GT(near_one, 8.2);
  EXPECT_LT(near_one, 8.3);
}

TEST(NormalQuantile, UpperHalfIsTheMirrorOfItsExactComplement) {
  // For these p, 1 - p is exact, so both halves work on the same q.
  for (double p : {0.25, 0.125, 0x1p-8, 0x1p-40, 0.375}) {
    EXPECT_EQ(test::hex(normal_quantile(1.0 - p)), test::hex(-normal_quantile(p))) << p;
  }
}

TEST(NormalQuantile, ProbabilitiesOutsideTheUnitIntervalMeetTheLogarithm) {
  // A negative p reaches the far tail, whose logarithm raises; resumed, the
  // NaN traps at the first residual test.
  auto outcome = run_guarded_fn([] { normal_quantile(-0.25); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_UNDERFLOW);
  outcome = run_guarded_fn([] { normal_quantile(-0.25); }, true);
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
  EXPECT_EQ(outcome.resumed, 1);
  // Above 1 the complement is negative: resumed, the result is a NaN.
  double z = 0.0;
  outcome = run_guarded_fn([&] { z = normal_quantile(1.5); }, true);
  EXPECT_FALSE(outcome.faulted);
  ASSERT_EQ(outcome.resumed, 1);
  EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_UNDERFLOW);
  EXPECT_TRUE(std::isnan(z));
  // A NaN passes the two equality tests and traps at the first ordered one.
  outcome = run_guarded_fn([] { normal_quantile(std::numeric_limits<double>::quiet_NaN()); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
}

}  // namespace
}  // namespace zbk
