#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/reference_data.h"
#include "numeric/normal_cdf.h"
#include "platform/fault.h"
#include "support/bits.h"

namespace zbk {
namespace {

TEST(NormalCdfDifference, MatchesHighPrecisionDifferences) {
  auto rows = test::reference_rows("difference");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double a = row.d(0), b = row.d(1), c = row.d(2), ref = row.d(3);
    // The series (|a - b| < 1e-4) to 1e-12 relative; the subtracting
    // branches carry the error of Phi, which grows with x^2 in the tails.
    EXPECT_LE(std::fabs(normal_cdf_difference(a, b, c) - ref), 1e-12 * std::fabs(ref)) << a << " " << b;
  }
}

TEST(NormalCdfDifference, Branches) {
  // a = b: the series gives K = 0.
  EXPECT_BITS(normal_cdf_difference(1.5, 1.5, 0.0), 0x0000000000000000);
  // c is read by the series only: with c = 0 a series would give 0, so a
  // nonzero result shows that |a - b| = 1e-4 exactly is not the series.
  EXPECT_GT(normal_cdf_difference(0.0001, 0.0, 0.0), 3.9e-5);
  EXPECT_BITS(normal_cdf_difference(std::nextafter(0.0001, 0.0), 0.0, 0.0), 0x0000000000000000);
  // Both limits positive: the upper tails, Phi(-b) first.
  EXPECT_EQ(test::hex(normal_cdf_difference(3.0, 2.0, 1.0)), test::hex(normal_cdf(-2.0) - normal_cdf(-3.0)));
  // Otherwise Phi(a) - Phi(b); a = 0 is not positive, and a < b is negative.
  EXPECT_EQ(test::hex(normal_cdf_difference(0.0, 1.0, -1.0)), test::hex(normal_cdf(0.0) - normal_cdf(1.0)));
  EXPECT_LT(normal_cdf_difference(0.0, 1.0, -1.0), 0.0);
  EXPECT_EQ(test::hex(normal_cdf_difference(0.5, -0.5, 1.0)), test::hex(normal_cdf(0.5) - normal_cdf(-0.5)));
  // Two tails far out: 3.3e-185, where Phi(30) - Phi(29) would be 0.
  const double far = normal_cdf_difference(30.0, 29.0, 1.0);
  EXPECT_GT(far, 3.2e-185);
  EXPECT_LT(far, 3.4e-185);
}

TEST(NormalCdfDifference, NaNLimitTraps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto limits : {std::pair{nan, 0.0}, std::pair{0.0, nan}}) {
    auto outcome = host::run_guarded_fn([&] { normal_cdf_difference(limits.first, limits.second, 0.0); });
    EXPECT_TRUE(outcome.faulted);
    EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
  }
}

}  // namespace
}  // namespace zbk
