#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/exp.h"
#include "numeric/normal/reference_data.h"
#include "numeric/pow.h"
#include "platform/fault.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumPow, ExactCases) {
  struct exact_case {
    double x, y;
    uint64_t bits;
  } cases[] = {
      {0.0, 0.0, 0x3FF0000000000000},  // zero base
      {-0.0, -0.0, 0x3FF0000000000000},
      {-0.0, -3.0, 0x0000000000000000},  // +0 whatever the sign of y
      {0.0, -0.5, 0x0000000000000000},
      {0.0, NaN, 0x0000000000000000},            // y not looked at
      {2.0, 10.0, 0x4090000000000000},           // squaring: 1024
      {2.0, -2.0, 0x3FD0000000000000},           // inverted first: 0.25
      {-2.0, 3.0, 0xC020000000000000},           // -8
      {NaN, 0.0, 0x3FF0000000000000},            // x^0 = 1
      {-1.0, 2147483647.0, 0xBFF0000000000000},  // the largest whole exponent is odd
      {-1.0, 2147483646.0, 0x3FF0000000000000},
      {1.0, 2147483647.5, 0x3FF0000000000000},  // beyond the range: e^(log 1 * y)
      {2.0, 0.5, 0x3FF6A09E667F3BCD},           // the square root
      {1.0, 2.5, 0x3FF0000000000000},           // x = 1
      {1.0, -7.25, 0x3FF0000000000000},
      {INF, 1.5, 0x7FF0000000000000},
      {INF, -1.5, 0x0000000000000000},
      {0.5, 3e9, 0x0000000000000000},      // large exponent, below the underflow bound
      {1e5, -99.5, 0x0000000000000000},    // core underflow
      {2.0, -1073.5, 0x0000000000000001},  // gradual underflow to the smallest subnormal
      {1e5, 99.5, 0xFFFFD10000000000},     // core overflow: the missing value, no fault
  };
  for (const auto& c : cases) {
    double r = 0.0;
    auto outcome = run_guarded_fn([&] { r = num_pow(c.x, c.y); });
    EXPECT_FALSE(outcome.faulted) << c.x << " " << c.y;
    EXPECT_BITS(r, c.bits) << c.x << " " << c.y;
  }
  // 1 + 2^-23 to the 3e9: the large-exponent case, num_exp(log(x) * y), about e^358.
  const double x = 1.0 + 0x1p-23;
  EXPECT_EQ(test::hex(num_pow(x, 3e9)), test::hex(num_exp(platform_log(x) * 3e9)));
}

TEST(NumPow, GeneralCaseAccuracy) {
  auto rows = test::reference_rows("pow");
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const double x = row.d(0), y = row.d(1);
    // About ten ulps for moderate arguments; the error grows with |y log2 x|
    // to several hundred near 1000 (312 for 1.5 * 2^-1070 to the -0.9).
    const int64_t bound = std::fabs(y * std::log2(x)) < 64.0 ? 10 : 512;
    EXPECT_LE(test::ulp_distance(num_pow(x, y), row.d(2)), bound) << x << " " << y;
  }
}

TEST(NumPow, FaultsAndTheValueAfterAResumedRaise) {
  struct raise_case {
    double x, y;
    uint32_t code;
  } cases[] = {
      {-2.0, 0.5, FAULT_POW_DOMAIN},  // negative base, not a whole exponent
      {-2.0, 3e9, FAULT_POW_DOMAIN},  // any exponent beyond the 32-bit range, even an even one
      {-2.0, -3e9, FAULT_POW_DOMAIN},
      {2.0, 3e9, FAULT_FLT_OVERFLOW},  // y ln x above 709.78271289338397
  };
  for (const auto& c : cases) {
    auto outcome = run_guarded_fn([&] { num_pow(c.x, c.y); });
    EXPECT_TRUE(outcome.faulted) << c.x << " " << c.y;
    EXPECT_EQ(outcome.code, c.code) << c.x << " " << c.y;
    double r = 0.0;
    outcome = run_guarded_fn([&] { r = num_pow(c.x, c.y); }, true);
    EXPECT_FALSE(outcome.faulted);
    ASSERT_EQ(outcome.resumed, 1);
    EXPECT_EQ(outcome.resumed_codes[0], c.code);
    EXPECT_BITS(r, 0x7FEFFFFFFFFFFFFF);
  }
}

TEST(NumPow, ProcessorTraps) {
  struct trap_case {
    double x, y;
    uint32_t code;
  } cases[] = {
      {1e5, 100.0, FAULT_FLT_OVERFLOW},         // the squaring overflows
      {2.0, NaN, FAULT_FLT_INVALID_OPERATION},  // the range comparison
      {NaN, 0.5, FAULT_FLT_INVALID_OPERATION},  // the sign test
      {NaN, 3e9, FAULT_FLT_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    auto outcome = run_guarded_fn([&] { num_pow(c.x, c.y); }, true);
    EXPECT_TRUE(outcome.faulted) << c.x << " " << c.y;
    EXPECT_EQ(outcome.code, c.code) << c.x << " " << c.y;
    EXPECT_EQ(outcome.resumed, 0);
  }
  // A NaN base with a whole exponent propagates without a fault.
  double r = 0.0;
  auto outcome = run_guarded_fn([&] { r = num_pow(NaN, 2.0); });
  EXPECT_FALSE(outcome.faulted);
  EXPECT_TRUE(std::isnan(r));
}

}  // namespace
}  // namespace zbk
