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

TEST(InverseGaussianCdf, ExactValues) {
  struct exact_case {
    double x, s;
    uint64_t bits;
  } cases[] = {
      {0.0, 1.0, 0x0000000000000000},   // before any square root
      {-0.0, 2.0, 0x0000000000000000},
      {0.0, NaN, 0x0000000000000000},   // s is never looked at
      {0.0, -1.0, 0x0000000000000000},
      {0.5, 0.0, 0x3FF0000000000000},   // s = 0: both terms are 0.5
      {7.0, 0.0, 0x3FF0000000000000},
      {INF, 2.0, 0x3FF0000000000000},   // the combined exponent is -inf
      {1e6, 1.0, 0x3FF0000000000000},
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
      {0x1p-1074, 1e308, 0x0000000000000000},          // and (r - 1/r) sqrt s is beyond the largest double
      {0x1p-1074, LARGEST, 0x0000000000000000},
      {1.0, 1e308, 0x3FE0000000000000},                // Phi(0) = 0.5 and a second term below 2.1e-155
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
  } cases[] = {{-1.0, 1.0}, {1.0, -1.0}, {NaN, 1.0}, {1.0, NaN},
               {INF, 0.0},    // d = inf * 0
               {2.0, INF}};   // the combined exponent is inf - inf
  for (const auto& c : cases) {
    auto outcome = host::run_guarded_fn([&] { inverse_gaussian_cdf(c.x, c.s); });
    EXPECT_TRUE(outcome.faulted) << c.x << " " << c.s;
    EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION) << c.x << " " << c.s;
  }
}

}  // namespace
}  // namespace zbk
