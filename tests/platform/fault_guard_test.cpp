// The guard on every system: every way out of a guarded call restores the
// caller, a resumed raise leaves no status flag behind, and the integer
// division trap is a fault of the call on Linux and Windows alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "host/fault_guard.h"
#include "numeric/vec.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

volatile double g_big = 1e300;
volatile double g_sink = 0.0;
volatile int g_int_one = 1;
volatile int g_int_zero = 0;
volatile int g_int_sink = 0;
volatile int g_int_min = INT32_MIN;
volatile int g_int_minus_one = -1;

// The processor's signed division (idiv), whose trap the guard must catch. In
// C++ these divisions are undefined, and UndefinedBehaviorSanitizer would stop
// them before the processor could trap.
int32_t processor_divide(int32_t a, int32_t b) {
  int32_t quotient = a;
  int32_t remainder;
  __asm__ volatile("cltd\n\tidivl %2" : "+a"(quotient), "=&d"(remainder) : "r"(b) : "cc");
  return quotient;
}

// A caller state unlike the module's: rounding toward zero, flush to zero,
// every exception masked.
constexpr uint32_t CALLER_STATE = MXCSR_ALL_MASKED | MXCSR_ROUNDING | MXCSR_FTZ;

// A throw from the guarded function: it reaches the caller with the caller's
// MXCSR, and the thread's guard is the enclosing one again, so a trap after
// it ends the enclosing call instead of jumping into the frame thrown past.
TEST(GuardExits, AThrowRestoresTheCallerAndTheEnclosingGuard) {
  const uint32_t before = mxcsr_read();
  mxcsr_write(CALLER_STATE);
  bool caught = false;
  try {
    run_guarded_fn([] { throw std::runtime_error("thrown under the guard"); });
  } catch (const std::runtime_error&) {
    caught = true;
  }
  const uint32_t after_throw = mxcsr_read();
  mxcsr_write(before);
  EXPECT_TRUE(caught);
  EXPECT_EQ(after_throw, CALLER_STATE);

  bool inner_caught = false;
  uint32_t inside_after_throw = 0;
  const host::guarded_outcome outer = run_guarded_fn([&] {
    try {
      run_guarded_fn([] { throw std::runtime_error("thrown under the inner guard"); });
    } catch (const std::runtime_error&) {
      inner_caught = true;
    }
    inside_after_throw = mxcsr_read();
    g_sink = g_big * g_big;
  });
  EXPECT_TRUE(inner_caught);
  EXPECT_EQ(inside_after_throw, MXCSR_MODULE_STATE);
  EXPECT_TRUE(outer.faulted);
  EXPECT_EQ(outer.code, FAULT_FLT_OVERFLOW);
}

// A resumed raise returns with MXCSR's status flags clear: a flag left set
// before the raise (as a delegated update leaves one, its exception unmasked
// again) no longer names the next trap.
TEST(GuardExits, AResumedRaiseClearsStaleStatusFlags) {
  struct stale_case {
    const char* what;
    uint32_t stale_flag;
  } cases[] = {
      {"invalid", MXCSR_FLAG_INVALID},
      {"division by zero", MXCSR_FLAG_DIVZERO},
      {"precision and underflow", MXCSR_FLAG_PRECISION | MXCSR_FLAG_UNDERFLOW},
  };
  for (const stale_case& c : cases) {
    uint32_t after_raise = 0;
    const host::guarded_outcome outcome = run_guarded_fn(
        [&] {
          mxcsr_write(MXCSR_MODULE_STATE | c.stale_flag);
          fault_raise(FAULT_POW_DOMAIN);
          after_raise = mxcsr_read();
          g_sink = g_big * g_big;
        },
        true);
    EXPECT_EQ(outcome.resumed, 1) << c.what;
    EXPECT_EQ(outcome.resumed_codes[0], FAULT_POW_DOMAIN) << c.what;
    EXPECT_EQ(after_raise, MXCSR_MODULE_STATE) << c.what;
    EXPECT_TRUE(outcome.faulted) << c.what;
    EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW) << c.what;
  }
}

// The case as it arises: a delegated update whose invalid operation is
// raised and resumed, then a real overflow, which is reported as such.
TEST(GuardExits, AnOverflowAfterAResumedDelegatedUpdateKeepsItsCode) {
  const double inf = __builtin_inf();
  double y[3] = {1.0, -inf, 1.0};
  const double x[3] = {1.0, inf, 1.0};
  const host::guarded_outcome outcome = run_guarded_fn(
      [&] {
        vec_axpy(y, y, x, 3, 1.0);
        g_sink = g_big * g_big;
      },
      true);
  ASSERT_EQ(outcome.resumed, 1);
  EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_INVALID_OPERATION);
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW);
}

// The integer division traps are faults of the call on both systems, and the
// next call works. Linux reports both kinds of division trap as a division
// by zero; Windows may name the overflowing division (INT_MIN / -1) itself.
TEST(GuardExits, IntegerDivisionTrapsAreFaultsOfTheCall) {
  const host::guarded_outcome by_zero = run_guarded_fn([] { g_int_sink = processor_divide(g_int_one, g_int_zero); });
  EXPECT_TRUE(by_zero.faulted);
  EXPECT_EQ(by_zero.code, FAULT_INT_DIVIDE_BY_ZERO);
  const host::guarded_outcome overflowing =
      run_guarded_fn([] { g_int_sink = processor_divide(g_int_min, g_int_minus_one); });
  EXPECT_TRUE(overflowing.faulted);
#if defined(_WIN32)
  // Wine reports it as a division by zero, as Linux does.
  EXPECT_TRUE(overflowing.code == FAULT_INT_OVERFLOW || overflowing.code == FAULT_INT_DIVIDE_BY_ZERO)
      << std::hex << overflowing.code;
#else
  EXPECT_EQ(overflowing.code, FAULT_INT_DIVIDE_BY_ZERO);
#endif
  const host::guarded_outcome next = run_guarded_fn([] { g_int_sink = processor_divide(g_int_one, g_int_one); });
  EXPECT_FALSE(next.faulted);
}

}  // namespace
}  // namespace zbk
