// The x86 helpers: faults forced at run time, the processor's truncation and
// the ordered comparisons, each with the condition it must raise.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "host/fault_guard.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "platform/x86.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each forced fault is made at run time: its flags are set (a folded constant
// would set none), and under the module control state the overflow traps.
TEST(ForcedFaults, RaiseTheirConditionsAtRunTime) {
  struct forced_case {
    const char* what;
    double (*force)();
    uint32_t mask;  // added to the module control state
    bool traps;
    uint64_t result;  // when it does not trap
    uint32_t flags;   // set afterwards, when it does not trap
  } cases[] = {
      {"overflow", force_overflow, 0, true, 0, 0},
      {"overflow, masked", force_overflow, MXCSR_MASK_OVERFLOW, false, 0x7FF0000000000000,
       MXCSR_FLAG_OVERFLOW | MXCSR_FLAG_PRECISION},
      {"underflow", force_underflow, 0, false, 0x0000000000000000, MXCSR_FLAG_UNDERFLOW | MXCSR_FLAG_PRECISION},
  };
  for (const auto& c : cases) {
    double r = 1.0;
    auto outcome = run_guarded_fn([&] {
      mxcsr_write(MXCSR_MODULE_STATE | c.mask);
      r = c.force();
    });
    EXPECT_EQ(outcome.faulted, c.traps) << c.what;
    if (c.traps) {
      EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW) << c.what;
      continue;
    }
    EXPECT_BITS(r, c.result) << c.what;
    EXPECT_EQ(host::last_guarded_mxcsr() & MXCSR_FLAGS_ALL, c.flags) << c.what;
  }
}

TEST(TruncateToInt32, TowardZeroAndTheIndefiniteIntegerOutOfRange) {
  struct truncate_case {
    double v;
    int32_t expected;
    bool invalid;  // out of range or NaN: the invalid-operation condition
  } cases[] = {
      {2.9, 2, false},
      {-2.9, -2, false},
      {-0.0, 0, false},
      {0x1.fffffffcp+30, INT32_MAX, false},  // 2147483647
      {0x1.fffffffdp+30, INT32_MAX, false},  // 2147483647.25: truncated
      {-0x1p+31, INT32_MIN, false},          // -2147483648
      {0x1p+31, INT32_MIN, true},            // 2147483648
      {-0x1.00000002p+31, INT32_MIN, true},  // -2147483649
      {INF, INT32_MIN, true},
      {NaN, INT32_MIN, true},
  };
  for (const auto& c : cases) {
    int32_t r = 12345;
    auto masked = run_guarded_fn([&] {
      mxcsr_write(MXCSR_MODULE_STATE | MXCSR_MASK_INVALID);
      r = truncate_to_int32(c.v);
    });
    EXPECT_FALSE(masked.faulted) << c.v;
    EXPECT_EQ(r, c.expected) << c.v;
    EXPECT_EQ((host::last_guarded_mxcsr() & MXCSR_FLAG_INVALID) != 0, c.invalid) << c.v;
    // Under the module control state the invalid operation traps.
    auto trapped = run_guarded_fn([&] { r = truncate_to_int32(c.v); });
    EXPECT_EQ(trapped.faulted, c.invalid) << c.v;
    if (c.invalid) {
      EXPECT_EQ(trapped.code, FAULT_FLT_INVALID_OPERATION) << c.v;
    }
  }
}

TEST(OrderedComparisons, ValuesAndTheTrapOnANaN) {
  struct compare_case {
    double a, b;
    bool greater, greater_equal, less;
  } cases[] = {
      {2.0, 1.0, true, true, false},
      {1.0, 2.0, false, false, true},
      {1.0, 1.0, false, true, false},
      {0.0, -0.0, false, true, false},
      {INF, std::numeric_limits<double>::max(), true, true, false},
      {-INF, -INF, false, true, false},
  };
  for (const auto& c : cases) {
    bool gt = false, ge = false, lt = false;
    auto outcome = run_guarded_fn([&] {
      gt = ordered_greater(c.a, c.b);
      ge = ordered_greater_equal(c.a, c.b);
      lt = ordered_less(c.a, c.b);
    });
    EXPECT_FALSE(outcome.faulted) << c.a << " " << c.b;
    EXPECT_EQ(gt, c.greater) << c.a << " > " << c.b;
    EXPECT_EQ(ge, c.greater_equal) << c.a << " >= " << c.b;
    EXPECT_EQ(lt, c.less) << c.a << " < " << c.b;
  }

  // A NaN on either side: each helper traps under the module control state
  // (a quiet comparison would not), and is false where invalid is masked.
  struct {
    const char* name;
    bool (*compare)(double, double);
  } helpers[] = {{"ordered_greater", ordered_greater},
                 {"ordered_greater_equal", ordered_greater_equal},
                 {"ordered_less", ordered_less}};
  const uint64_t nans[] = {0x7FF8000000000000, 0xFFFFD10000000000 /* host missing value */};
  for (const auto& h : helpers) {
    for (uint64_t nan : nans) {
      for (bool nan_first : {true, false}) {
        const double a = nan_first ? from_bits(nan) : 1.0;
        const double b = nan_first ? 1.0 : from_bits(nan);
        bool r = true;
        auto trapped = run_guarded_fn([&] { r = h.compare(a, b); });
        EXPECT_TRUE(trapped.faulted) << h.name << " " << test::hex(a) << " " << test::hex(b);
        EXPECT_EQ(trapped.code, FAULT_FLT_INVALID_OPERATION) << h.name;
        r = true;
        auto masked = run_guarded_fn([&] {
          mxcsr_write(MXCSR_MODULE_STATE | MXCSR_MASK_INVALID);
          r = h.compare(a, b);
        });
        EXPECT_FALSE(masked.faulted) << h.name;
        EXPECT_FALSE(r) << h.name << " " << test::hex(a) << " " << test::hex(b);
      }
    }
  }
}

}  // namespace
}  // namespace zbk
