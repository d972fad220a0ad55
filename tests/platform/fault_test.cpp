/*
 * Runs raised codes, processor traps and platform_log under the host's guard and checks what the
 * guard reports. With the resume argument true, a raise is recorded in resumed_codes and execution
 * goes on after it; without it, the first fault ends the call and its code lands in outcome.code.
 * The trap tests share volatile operands, which they also use as destinations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/fault_guard.h"
#include "platform/fault.h"
#include "platform/log.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

TEST(FaultRaise, RaisedCodeArrivesAndExecutionContinuesWhenResumed) {
  bool after = false;
  auto outcome = run_guarded_fn(
      [&] {
        fault_raise(FAULT_FLT_OVERFLOW);
        fault_raise(FAULT_POW_DOMAIN);
        after = true;
      },
      true);
  EXPECT_FALSE(outcome.faulted);
  // ASSERT, not EXPECT: the entries read below mean something only if both raises were recorded,
  // in the order they were made.
  ASSERT_EQ(outcome.resumed, 2);
  EXPECT_EQ(outcome.resumed_codes[0], FAULT_FLT_OVERFLOW);
  EXPECT_EQ(outcome.resumed_codes[1], FAULT_POW_DOMAIN);
  EXPECT_TRUE(after);
}

TEST(FaultRaise, RaisedCodeEndsTheCallWhenNotResumed) {
  bool after = false;
  auto outcome = run_guarded_fn([&] {
    fault_raise(0xC0000093u);
    after = true;
  });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, 0xC0000093u);
  EXPECT_FALSE(after);
}

// Volatile, so the operations happen at run time and can trap instead of being folded. A trapping
// operation never reaches its store: after v_big * v_big (1e600, beyond the double range) v_one
// still holds 1.0 for the cases that follow.
volatile double v_big = 1e300;
volatile double v_one = 1.0;
volatile double v_zero = 0.0;
volatile double v_nan = std::numeric_limits<double>::quiet_NaN();

TEST(ProcessorTraps, ArriveAsTheirCodesUnderTheModuleState) {
  struct trap_case {
    const char* what;
    void (*op)();
    uint32_t code;
  } cases[] = {
      {"overflow", [] { v_one = v_big * v_big; }, FAULT_FLT_OVERFLOW},
      {"division by zero", [] { v_big = v_one / v_zero; }, FAULT_FLT_DIVIDE_BY_ZERO},
      {"ordered comparison with a NaN", [] { v_one = (v_nan < v_one) ? 1.0 : 2.0; }, FAULT_FLT_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    auto outcome = host::run_guarded(reinterpret_cast<void (*)(void*)>(c.op), nullptr);
    EXPECT_TRUE(outcome.faulted) << c.what;
    EXPECT_EQ(outcome.code, c.code) << c.what;
  }
  // Quiet comparisons pass a NaN without a fault.
  auto quiet = run_guarded_fn([] { v_one = (v_nan == v_one) ? 3.0 : 1.0; });
  EXPECT_FALSE(quiet.faulted);
}

TEST(ProcessorTraps, CallerStateIsRestoredAfterAFault) {
  // Read outside the guard, so this is the caller's own state, which must come back even though
  // the trap leaves the lambda midway.
  const uint32_t before = mxcsr_read();
  run_guarded_fn([] { v_one = v_big * v_big; });
  EXPECT_EQ(mxcsr_read(), before);
}

TEST(PlatformLog, FixedErrorMode) {
  struct log_case {
    double x;
    uint32_t code;     // 0: no fault
    uint64_t resumed;  // the value after the fault is resumed
  } cases[] = {
      {0.0, FAULT_FLT_DIVIDE_BY_ZERO, 0xFFF0000000000000},
      {-0.0, FAULT_FLT_DIVIDE_BY_ZERO, 0xFFF0000000000000},
      {-1.0, FAULT_FLT_UNDERFLOW, 0x7FF8000000000000},
      {-std::numeric_limits<double>::infinity(), FAULT_FLT_UNDERFLOW, 0x7FF8000000000000},
  };
  for (const auto& c : cases) {
    // Resuming lets platform_log return after its raise, so r receives the value to compare. Bits
    // are compared because a NaN never equals itself.
    double r = 0.0;
    auto outcome = run_guarded_fn([&] { r = platform_log(c.x); }, true);
    EXPECT_FALSE(outcome.faulted);
    ASSERT_EQ(outcome.resumed, 1) << c.x;
    EXPECT_EQ(outcome.resumed_codes[0], c.code) << c.x;
    EXPECT_BITS(r, c.resumed);
  }
  // A missing value (negative NaN) and every other NaN, signalling ones
  // included, come back as themselves, without a fault.
  double r = 0.0;
  // These calls do not resume, so a fault would end the call before r is assigned and leave the
  // previous value in it.
  for (const uint64_t nan : {UINT64_C(0xFFFFD10000000000), UINT64_C(0x7FF0000000040000), UINT64_C(0xFFF0000000000001),
                             UINT64_C(0x7FF8000000000000)}) {
    auto outcome = run_guarded_fn([&] { r = platform_log(from_bits(nan)); });
    EXPECT_FALSE(outcome.faulted) << std::hex << nan;
    EXPECT_BITS(r, nan);
  }
  auto inf = run_guarded_fn([&] { r = platform_log(std::numeric_limits<double>::infinity()); });
  EXPECT_FALSE(inf.faulted);
  EXPECT_BITS(r, 0x7FF0000000000000);
  // The bit pattern also tells +0.0, expected here, from -0.0, which == would accept.
  run_guarded_fn([&] { r = platform_log(1.0); });
  EXPECT_BITS(r, 0x0000000000000000);
}

}  // namespace
}  // namespace zbk
