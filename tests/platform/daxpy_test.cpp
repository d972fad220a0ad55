/*
 * Calls zbk_daxpy directly to pin down its rounding, strides and zero length, then checks what the
 * platform layer reports about the DAXPY in use.
 */
#include <gtest/gtest.h>

#include "platform/daxpy.h"
#include "support/bits.h"

namespace zbk {
namespace {

TEST(OwnDaxpy, RoundsTheProductThenTheSum) {
  // alpha*x = 1 + 2^-29 + 2^-60 exactly: two roundings lose the 2^-60.
  const double a = from_bits(0x3FF0000000400000);
  double x[3] = {a, a, a};
  double y[3] = {-from_bits(0x3FF0000000800000), 1.0, 2.0};
  const int n = 3, one = 1;
  zbk_daxpy(&n, &a, x, &one, y, &one);
  // A fused multiply-add would leave 2^-60 here instead of +0.
  EXPECT_BITS(y[0], 0x0000000000000000);
}

TEST(OwnDaxpy, HonoursIncrementsAndEmptyLengths) {
  double x[4] = {1, 2, 3, 4};
  double y[4] = {10, 20, 30, 40};
  const double a = 2.0;
  const int n = 2, two = 2, minus_two = -2, zero = 0, one = 1;
  zbk_daxpy(&n, &a, x, &two, y, &two);  // y[0] += 2*x[0], y[2] += 2*x[2]
  EXPECT_EQ(y[0], 12.0);
  EXPECT_EQ(y[1], 20.0);
  EXPECT_EQ(y[2], 36.0);
  // With n = 2 the walk starts at x[2], so y[0] = 12 + 2*3 and y[1] = 20 + 2*1.
  zbk_daxpy(&n, &a, x, &minus_two, y, &one);  // x read from the far end: x[2], x[0]
  EXPECT_EQ(y[0], 18.0);
  EXPECT_EQ(y[1], 22.0);
  zbk_daxpy(&zero, &a, x, &one, y, &one);
  EXPECT_EQ(y[0], 18.0);
}

TEST(PlatformDaxpy, ReportsItsName) {
  EXPECT_NE(platform_daxpy_name(), nullptr);
#ifndef ZOBEKRUN_SYSTEM_BLAS
  // A system BLAS may have another name and rounding, so these values hold only without one.
  EXPECT_STREQ(platform_daxpy_name(), "zobekrun");
  EXPECT_EQ(platform_daxpy_rounding(), DAXPY_TWO_ROUNDINGS);
#endif
}

}  // namespace
}  // namespace zbk
