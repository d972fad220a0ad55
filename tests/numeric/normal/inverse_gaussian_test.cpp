#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/reference_data.h"
#include "platform/fault.h"
#include "support/bits.h"

namespace zbk {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(InverseGaussianCdf, MatchesHighPrecisionValues) {
  auto rows = test::reference_rows("inv_gauss");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0), s = row.d(1), ref = row.d(2);
    // x = 0.001, s = 1 has both terms near 1e-219, where Phi's relative
    // error has grown to about 1e-13.
    EXPECT_LE(std::fabs(inverse_gaussian_cdf(x, s) - ref), 1e-12 * ref) << x << " " << s;
  }
}

TEST(InverseGaussianCdf, NearOneWithLargeShapesOnlyTheFirstTermsOwnErrorRemains) {
  // The rounding of sqrt(x) and 1/sqrt(x) moves the first term's argument w
  // by up to about 2^-52 sqrt(s), which moves the value by phi(w) times that;
  // normal_cdf adds its own error, which grows with w*w in the lower tail. The
  // second term must add nothing of that size: its exponent, formed as
  // -((d*d - s) - s), cancelled to nothing for a large s (4.2e212 at
  // s = 1.2e18, an overflow near 1e206). The rows end with the arguments that
  // showed it, and a sum of the two terms that rounded above 1.
  auto rows = test::reference_rows("inv_gauss_near_one");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0), s = row.d(1), ref = row.d(2), w = row.d(3), phi_sqrt_s = row.d(4);
    SCOPED_TRACE(testing::Message() << "x = " << x << ", s = " << s << ", w = " << w);
    double f = -1.0;
    auto outcome = host::run_guarded_fn([&] { f = inverse_gaussian_cdf(x, s); });
    ASSERT_FALSE(outcome.faulted) << "code 0x" << std::hex << outcome.code;
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
    const double ulp = std::nextafter(ref, INF) - ref;
    EXPECT_LE(std::fabs(f - ref), phi_sqrt_s * 0x1p-51 + (4.0 + 2.0 * w * w) * ulp)
        << "value " << f << " against " << ref;
  }
}

TEST(InverseGaussianCdf, ExactValues) {
  struct exact_case {
    double x, s;
    uint64_t bits;
  } cases[] = {
      {0.0, 1.0, 0x0000000000000000},  // before any square root
      {-0.0, 2.0, 0x0000000000000000},
      {0.0, NaN, 0x0000000000000000},  // s is never looked at
      {0.0, -1.0, 0x0000000000000000},
      {0.5, 0.0, 0x3FF0000000000000},  // s = 0: both terms are 0.5
      {7.0, 0.0, 0x3FF0000000000000},
      {INF, 2.0, 0x3FF0000000000000},  // the combined exponent is -inf
      {1e6, 1.0, 0x3FF0000000000000},
      {8.070266603265575e+176, 6.504385196077001e-178, 0x3FF0000000000000},  // the rounded terms sum to 1 + 2^-52
  };
  for (const auto& c : cases) EXPECT_BITS(inverse_gaussian_cdf(c.x, c.s), c.bits) << c.x << " " << c.s;
  // e^800 alone would overflow; the combined exponent is about 0.
  const double big_shape = inverse_gaussian_cdf(1.0, 400.0);
  EXPECT_GT(big_shape, 0.50);
  EXPECT_LT(big_shape, 0.52);
  const double tiny = inverse_gaussian_cdf(0.001, 1.0);
  EXPECT_GT(tiny, 0.0);
  EXPECT_LT(tiny, 1e-218);
}

TEST(InverseGaussianCdf, FarArgumentsStayInRange) {
  // d = (r + 1/r) sqrt(s/2) reaches 2^512, where d*d is beyond the largest
  // double, for x near 0 or near the largest double, or s beyond 9e307; the
  // second term is then 0, and a first argument (r - 1/r) sqrt s beyond the
  // largest double gives Phi of that infinity. No fault on the way.
  constexpr double LARGEST = 0x1.fffffffffffffp+1023;
  struct far_case {
    double x, s;
    uint64_t bits;
  } cases[] = {
      {1e-310, 1.0, 0x0000000000000000},
      {1e-300, 1e10, 0x0000000000000000},
      {0x1p-1074, 1e308, 0x0000000000000000},  // and (r - 1/r) sqrt s is beyond the largest double
      {0x1p-1074, LARGEST, 0x0000000000000000},
      {1.0, 1e308, 0x3FE0000000000000},  // Phi(0) = 0.5 and a second term below 2.1e-155
      {1e308, 4.0, 0x3FF0000000000000},
      {LARGEST, LARGEST, 0x3FF0000000000000},
      // x = 4: the last shape whose d stays below 2^512, and the first that reaches it
      {4.0, from_bits(0x7FD47AE147AE1479), 0x3FF0000000000000},
      {4.0, from_bits(0x7FD47AE147AE147A), 0x3FF0000000000000},
      // x = 1: d*d just finite (combined exponent about 0), and the next shape
      {1.0, from_bits(0x7FDFFFFFFFFFFFFC), 0x3FE0000000000000},
      {1.0, from_bits(0x7FDFFFFFFFFFFFFD), 0x3FE0000000000000},
      // the smallest x: (r - 1/r) sqrt s just finite, and the next shape
      {0x1p-1074, from_bits(0x7CCFFFFFFFFFFFFF), 0x0000000000000000},
      {0x1p-1074, from_bits(0x7CD0000000000000), 0x0000000000000000},
  };
  for (const auto& c : cases) {
    double f = -1.0;
    auto outcome = host::run_guarded_fn([&] { f = inverse_gaussian_cdf(c.x, c.s); });
    EXPECT_FALSE(outcome.faulted) << c.x << " " << c.s << " code 0x" << std::hex << outcome.code;
    EXPECT_BITS(f, c.bits) << c.x << " " << c.s;
  }
}

TEST(InverseGaussianCdf, DomainFaults) {
  struct fault_case {
    double x, s;
  } cases[] = {{-1.0, 1.0}, {1.0, -1.0}, {NaN, 1.0}, {1.0, NaN}, {INF, 0.0},  // d = inf * 0
               {2.0, INF}};                                                   // the combined exponent is inf - inf
  for (const auto& c : cases) {
    auto outcome = host::run_guarded_fn([&] { inverse_gaussian_cdf(c.x, c.s); });
    EXPECT_TRUE(outcome.faulted) << c.x << " " << c.s;
    EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION) << c.x << " " << c.s;
  }
}

}  // namespace
}  // namespace zbk
