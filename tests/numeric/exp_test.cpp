// num_exp and scale_pow2: exact values, thresholds and faults under the
// module control state. The bit-exact values across the ranges are in
// kernel_refs_test.cpp.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "host/fault_guard.h"
#include "numeric/exp.h"
#include "numeric/fp_limits.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

constexpr uint64_t PLUS_INF = 0x7FF0000000000000;
constexpr uint32_t MXCSR_OVERFLOW_MASKED = MXCSR_MODULE_STATE | MXCSR_MASK_OVERFLOW;

TEST(ExpConstants, MatchTheirBitPatterns) {
  EXPECT_BITS(EXP_OVERFLOW_BOUND, 0x40862E42FEFA3A24);   // 709.78271289339
  EXPECT_BITS(EXP_UNDERFLOW_BOUND, 0xC086232BDD76683C);  // -708.3964185
  EXPECT_BITS(EXP_TINY, 0x3BDFFFFFAA96DD5B);             // 2.710505e-20
  EXPECT_BITS(LOG_DBL_LARGEST, 0x40862E42FEFA39EF);      // 709.782712893384
  EXPECT_BITS(DBL_LARGEST, 0x7FEFFFFFFFFFFFFF);          // 1.7976931348623157e308
  EXPECT_BITS(DBL_LARGEST, as_bits(std::numeric_limits<double>::max()));
  // The two upper bounds are 53 ulps apart.
  EXPECT_EQ(as_bits(EXP_OVERFLOW_BOUND) - as_bits(LOG_DBL_LARGEST), 53u);
}

TEST(NumExp, ThresholdsAndShortcuts) {
  struct {
    uint64_t x;
    uint64_t expected;
    const char* what;
  } cases[] = {
      {0x0000000000000000, 0x3FF0000000000000, "+0 gives exactly 1"},
      {0x8000000000000000, 0x3FF0000000000000, "-0 gives exactly 1"},
      {0x3BDFE03FD0F8A616, 0x3FF0000000000000, "2.7e-20 gives exactly 1"},
      {0xBBDFFFFFAA96DD5A, 0x3FF0000000000000, "just above -2.710505e-20 gives exactly 1"},
      {0xC086232BDD76683C, 0x0010000008A92C02, "-708.3964185 itself: normal, just above the smallest normal"},
      {0xC086232BDD76683D, 0x0000000000000000, "the next double below: +0"},
      {0xC08F400000000000, 0x0000000000000000, "-1000: +0"},
      {0xFFF0000000000000, 0x0000000000000000, "-inf: +0"},
      {0x40862E42FEFA39EE, 0x7FEFFFFFFFFFFC00, "below 709.782712893384: the largest finite result"},
  };
  for (const auto& c : cases) {
    double r = 0.0;
    auto outcome = run_guarded_fn([&] { r = num_exp(from_bits(c.x)); });
    EXPECT_FALSE(outcome.faulted) << c.what;
    EXPECT_BITS(r, c.expected) << c.what;
  }
}

TEST(NumExp, UnderflowToZeroSignalsNothing) {
  uint32_t flags = 0;
  auto outcome = run_guarded_fn([&] {
    volatile double r = num_exp(from_bits(0xC086232BDD76683D));
    (void)r;
    flags = mxcsr_read() & MXCSR_FLAGS_ALL;
  });
  EXPECT_FALSE(outcome.faulted);
  EXPECT_EQ(flags & (MXCSR_FLAG_UNDERFLOW | MXCSR_FLAG_PRECISION), 0u);
}

// Both overflow paths arrive as 0xC0000091. In resume mode the explicit raise
// is resumed and the evaluation then runs into the overflowing scaling step,
// whose processor trap is never resumable.
TEST(NumExp, OverflowRaiseAndScalingTrapAreTellableApart) {
  struct {
    uint64_t x;
    bool resume;
    int resumed;    // explicit raises resumed
    uint32_t code;  // the fault that ended the call
    const char* what;
  } cases[] = {
      {0x40862E42FEFA3A25, false, 0, FAULT_FLT_OVERFLOW, "above 709.78271289339: explicit raise"},
      {0x40862E42FEFA3A25, true, 1, FAULT_FLT_OVERFLOW, "explicit raise resumed, then the scaling step traps"},
      {0x40862E42FEFA3A24, true, 0, FAULT_FLT_OVERFLOW, "709.78271289339 itself: scaling-step trap only"},
      {0x40862E42FEFA39EF, true, 0, FAULT_FLT_OVERFLOW, "709.782712893384: scaling-step trap only"},
      {0x40862E42FEFA3A00, true, 0, FAULT_FLT_OVERFLOW, "between the two bounds: scaling-step trap only"},
      {0x41D4DC9380000000, true, 1, FAULT_FLT_OVERFLOW, "1.4e9 resumed: k still fits in 32 bits"},
      {0x4202A05F20000000, true, 1, FAULT_FLT_OVERFLOW, "1e10 resumed: k would not fit, still the scaling trap"},
      {PLUS_INF, false, 0, FAULT_FLT_OVERFLOW, "+inf: explicit raise"},
      {PLUS_INF, true, 1, FAULT_FLT_OVERFLOW, "+inf resumed: the scaling trap"},
  };
  for (const auto& c : cases) {
    auto outcome = run_guarded_fn(
        [&] {
          volatile double r = num_exp(from_bits(c.x));
          (void)r;
        },
        c.resume);
    EXPECT_TRUE(outcome.faulted) << c.what;
    EXPECT_EQ(outcome.code, c.code) << c.what;
    ASSERT_EQ(outcome.resumed, c.resumed) << c.what;
    if (c.resumed > 0) {
      EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_OVERFLOW) << c.what;
    }
  }
}

// What a handler that resumes the explicit raise gets back: the overflowing
// scaling step, which with overflow masked is +inf with the overflow
// condition signalled, for every argument above the bound (also where k
// would not fit in 32 bits, and +inf).
TEST(NumExp, ValueAfterAResumedRaise) {
  for (uint64_t x : {UINT64_C(0x40862E42FEFA3A25), UINT64_C(0x4086300000000000) /* 710 */,
                     UINT64_C(0x4202A05F20000000) /* 1e10 */, PLUS_INF}) {
    double r = 0.0;
    uint32_t flags = 0;
    auto outcome = run_guarded_fn(
        [&] {
          mxcsr_write(MXCSR_OVERFLOW_MASKED);
          r = num_exp(from_bits(x));
          flags = mxcsr_read() & MXCSR_FLAGS_ALL;
        },
        true);
    EXPECT_FALSE(outcome.faulted) << test::hex(from_bits(x));
    ASSERT_EQ(outcome.resumed, 1);
    EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_OVERFLOW);
    EXPECT_BITS(r, PLUS_INF);
    EXPECT_NE(flags & MXCSR_FLAG_OVERFLOW, 0u);
  }
  // The scaling-step overflow alone, masked: +inf, no raise.
  double r = 0.0;
  auto outcome = run_guarded_fn(
      [&] {
        mxcsr_write(MXCSR_OVERFLOW_MASKED);
        r = num_exp(EXP_OVERFLOW_BOUND);
      },
      true);
  EXPECT_FALSE(outcome.faulted);
  EXPECT_EQ(outcome.resumed, 0);
  EXPECT_BITS(r, PLUS_INF);
}

TEST(NumExp, NanTrapsInvalidAtTheFirstComparison) {
  for (uint64_t nan : {UINT64_C(0x7FF8000000000000), UINT64_C(0xFFFFD10000000000) /* host missing value */,
                       UINT64_C(0xFFF8000000000000)}) {
    auto outcome = run_guarded_fn(
        [&] {
          volatile double r = num_exp(from_bits(nan));
          (void)r;
        },
        true);
    EXPECT_TRUE(outcome.faulted) << test::hex(from_bits(nan));
    EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION) << test::hex(from_bits(nan));
    EXPECT_EQ(outcome.resumed, 0) << test::hex(from_bits(nan));
  }
}

// Where invalid operations do not trap, a NaN argument gives a NaN (the
// evaluation steps alone would turn it into +0).
TEST(NumExp, NanWhereInvalidIsMasked) {
  for (uint64_t nan : {UINT64_C(0x7FF8000000000000), UINT64_C(0xFFFFD10000000000), UINT64_C(0x7FF0000000000001)}) {
    double r = 0.0;
    auto outcome = run_guarded_fn([&] {
      mxcsr_write(MXCSR_MODULE_STATE | MXCSR_MASK_INVALID);
      r = num_exp(from_bits(nan));
    });
    EXPECT_FALSE(outcome.faulted);
    EXPECT_TRUE(std::isnan(r)) << test::hex(from_bits(nan)) << " gave " << test::hex(r);
  }
}

TEST(ScalePow2, ExponentArithmetic) {
  struct {
    uint64_t x;
    int32_t n;
    uint64_t expected;
    const char* what;
  } cases[] = {
      {0x0000000000000000, 0, 0x0000000000000000, "+0"},
      {0x0000000000000000, 5000, 0x0000000000000000, "+0 with n >= 2047 stays +0"},
      {0x0000000000000000, INT32_MAX, 0x0000000000000000, "+0, largest n"},
      {0x0000000000000000, -5000, 0x0000000000000000, "+0, negative n"},
      {0x0000000000000000, INT32_MIN, 0x0000000000000000, "+0, smallest n"},
      {0x3FF0000000000000, -1, 0x3FE0000000000000, "1 * 2^-1 = 0.5"},
      {0x3FF0000000000000, 1023, 0x7FE0000000000000, "1 * 2^1023"},
      {0x3FF0000000000000, -1022, 0x0010000000000000, "1 * 2^-1022: the smallest normal"},
      {0x3FF0000000000000, -1023, 0x0000000000000000, "1 * 2^-1023: flushed to +0, no subnormal"},
      {0xC008000000000000, -2, 0xBFE8000000000000, "-3 * 2^-2 = -0.75"},
      {0xBFF0000000000000, -1023, 0x0000000000000000, "a negative x flushes to +0, not -0"},
      {0x3FF8000000000000, 10, 0x4098000000000000, "1.5 * 2^10: the fraction is kept"},
      {0x0010000000000000, 2045, 0x7FE0000000000000, "exponent field 2046: still finite"},
      {0x7FEFFFFFFFFFFFFF, -2045, 0x001FFFFFFFFFFFFF, "largest double to the lowest binade"},
      {0x7FEFFFFFFFFFFFFF, -2046, 0x0000000000000000, "exponent field 0: +0"},
      {0x0000000000000001, -1, 0x0000000000000000, "subnormal, n = -1: +0"},
      {0x000FFFFFFFFFFFFF, -1, 0x0000000000000000, "largest subnormal, n = -1: +0"},
      {0x3FF0000000000000, INT32_MAX, 0x0000000000000000, "E + n wraps around in 32 bits: +0"},
      {0x3FF0000000000000, INT32_MIN, 0x0000000000000000, "E + INT32_MIN: +0"},
  };
  for (const auto& c : cases) {
    double r = 1.0;
    auto outcome = run_guarded_fn([&] { r = scale_pow2(from_bits(c.x), c.n); });
    EXPECT_FALSE(outcome.faulted) << c.what;
    EXPECT_BITS(r, c.expected) << c.what;
  }
}

// The overflow is the product of the largest double with itself, at run time:
// the processor's trap under the module state (never a raise of its own), and
// +inf whatever the sign of x when overflow is masked.
TEST(ScalePow2, OverflowIsAProcessorTrap) {
  struct {
    uint64_t x;
    int32_t n;
  } cases[] = {
      {0x3FF0000000000000, 1024},
      {0x7FEFFFFFFFFFFFFF, 1},
      {0xBFF0000000000000, 1024},
      {0x0010000000000000, 2046},
  };
  for (const auto& c : cases) {
    auto trapped = run_guarded_fn(
        [&] {
          volatile double r = scale_pow2(from_bits(c.x), c.n);
          (void)r;
        },
        true);
    EXPECT_TRUE(trapped.faulted) << c.n;
    EXPECT_EQ(trapped.code, FAULT_FLT_OVERFLOW) << c.n;
    EXPECT_EQ(trapped.resumed, 0) << c.n;

    double r = 0.0;
    uint32_t flags = 0;
    auto masked = run_guarded_fn([&] {
      mxcsr_write(MXCSR_OVERFLOW_MASKED);
      r = scale_pow2(from_bits(c.x), c.n);
      flags = mxcsr_read() & MXCSR_FLAGS_ALL;
    });
    EXPECT_FALSE(masked.faulted) << c.n;
    EXPECT_BITS(r, PLUS_INF) << c.n;
    EXPECT_NE(flags & MXCSR_FLAG_OVERFLOW, 0u) << c.n;
  }
}

}  // namespace
}  // namespace zbk
