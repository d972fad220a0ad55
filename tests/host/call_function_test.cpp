// call_function: the frame the host builds, the check it makes afterwards,
// and the control state and fault handling around the call. The functions
// called here are stand-ins with the catalogue signature, each doing one
// thing to the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/reference_host.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::call_function;
using host::call_outcome;

// Counts arguments from 0, while call_outcome reports slots from 1.
double value(const call_frame* f, int i) { return *f->args[i].value_ptr; }

int64_t sum_of_three(call_frame* f, double* r) {
  *r = value(f, 0) + value(f, 1) + value(f, 2);
  return RC_OK;
}
int64_t flag_second(call_frame* f, double* r) {
  // The one change to the frame that a function may make: OR-ing the bit into a single slot keeps
  // the host's other bits there.
  f->args[1].arg_flags |= ARG_INVALID;
  *r = from_bits(MISSING_ORDINARY);
  return RC_INVALID_ARG;
}
int64_t flag_first_and_third(call_frame* f, double*) {
  f->args[0].arg_flags |= ARG_INVALID;
  f->args[2].arg_flags |= ARG_INVALID;
  return RC_INVALID_ARG;
}
int64_t assign_flag(call_frame* f, double*) {
  f->args[0].arg_flags = ARG_INVALID;  // clears the host's other bits
  return RC_INVALID_ARG;
}
int64_t write_header(call_frame* f, double*) {
  // XOR changes the byte whatever the host put there; storing a constant could happen to match it
  // and go unnoticed.
  f->header[5] ^= 0x80;
  return RC_OK;
}
int64_t write_host_byte(call_frame* f, double*) {
  f->args[1].host_bytes[2] ^= 0x10;
  return RC_OK;
}
int64_t move_value_ptr(call_frame* f, double*) {
  // The argument values stay as they were and only the pointer moves, so this must count as frame
  // damage and not as a changed argument.
  f->args[0].value_ptr = f->args[1].value_ptr;
  return RC_OK;
}
// The opposite case: the frame is untouched and the caller's third value changes behind the const
// pointer.
int64_t write_argument(call_frame* f, double*) {
  *const_cast<double*>(f->args[2].value_ptr) = 0.0;
  return RC_OK;
}
int64_t leave_result(call_frame*, double*) { return RC_MISSING; }
// The low 32 bits alone would read as 5, so this shows that the return code comes back in full
// width.
int64_t wide_code(call_frame*, double*) { return INT64_C(0x100000005); }

struct frame_case {
  const char* name;
  catalogue_function fn;
  int64_t rc;
  // Counted from 1, with 0 for none. damaged_offset is the first changed byte from the start of
  // the frame, or -1.
  int flagged_slot;
  bool frame_intact;
  int damaged_offset;
  bool args_intact;
  bool result_written;
};

TEST(CallFunction, TheFrameCheckSeesEveryChangeButOneArgInvalidBit) {
  // The offsets follow from a 40-byte header and 16-byte slots, with arg_flags at byte 1,
  // host_bytes from byte 2 and value_ptr at byte 8. The third slot's flags are at 40 + 32 + 1 =
  // 73, the second slot's host_bytes[2] at 40 + 16 + 4 = 60. With two slots flagged, the first is
  // accepted and reported, and the second is the damage.
  const frame_case cases[] = {
      {"sum", sum_of_three, RC_OK, 0, true, -1, true, true},
      {"flag second", flag_second, RC_INVALID_ARG, 2, true, -1, true, true},
      {"flag two slots", flag_first_and_third, RC_INVALID_ARG, 1, false, 40 + 32 + 1, true, false},
      {"assign flag byte", assign_flag, RC_INVALID_ARG, 0, false, 41, true, false},
      {"write header", write_header, RC_OK, 0, false, 5, true, false},
      {"write host byte", write_host_byte, RC_OK, 0, false, 40 + 16 + 4, true, false},
      {"move value pointer", move_value_ptr, RC_OK, 0, false, 48, true, false},
      {"write argument", write_argument, RC_OK, 0, true, -1, false, false},
      {"leave result", leave_result, RC_MISSING, 0, true, -1, true, false},
      {"wide code", wide_code, INT64_C(0x100000005), 0, true, -1, true, false},
  };
  const double args[3] = {1.0, 2.0, 4.0};
  for (const frame_case& c : cases) {
    const call_outcome out = call_function(c.fn, args, 3);
    EXPECT_FALSE(out.faulted) << c.name;
    EXPECT_EQ(out.rc, c.rc) << c.name;
    EXPECT_EQ(out.flagged_slot, c.flagged_slot) << c.name;
    EXPECT_EQ(out.frame_intact, c.frame_intact) << c.name;
    EXPECT_EQ(out.damaged_offset, c.damaged_offset) << c.name;
    EXPECT_EQ(out.args_intact, c.args_intact) << c.name;
    EXPECT_EQ(out.result_written, c.result_written) << c.name;
  }
  const call_outcome sum = call_function(sum_of_three, args, 3);
  EXPECT_BITS(sum.result, 0x401C000000000000);  // 7
  const call_outcome flagged = call_function(flag_second, args, 3);
  // Packs the three flags into one number, so 2 means the second slot and no other.
  EXPECT_EQ(flagged.arg_invalid[0] + 2 * flagged.arg_invalid[1] + 4 * flagged.arg_invalid[2], 2);
  EXPECT_BITS(flagged.result, 0xFFFFD10000000000);
  const call_outcome untouched = call_function(leave_result, args, 3);
  // A result the function never stored still holds the host's preset.
  EXPECT_BITS(untouched.result, host::CALL_RESULT_PRESET);
}

TEST(CallFunction, ArgumentCountOutsideTheFrameIsRefused) {
  const double args[host::CALL_MAX_ARGS + 1] = {};
  // Just outside the range at both ends; the call after the loop shows that the maximum itself is
  // accepted.
  for (int n : {0, -1, host::CALL_MAX_ARGS + 1}) {
    const call_outcome out = call_function(sum_of_three, args, n);
    EXPECT_FALSE(out.frame_intact) << n;
    EXPECT_FALSE(out.result_written) << n;
  }
  EXPECT_TRUE(call_function(write_argument, args, host::CALL_MAX_ARGS).frame_intact);
}

// Carries the register value out to the test, since the catalogue signature has no place for it.
// It works because the function runs on the caller's thread.
thread_local uint32_t mxcsr_seen = 0;
int64_t record_mxcsr(call_frame*, double* r) {
  mxcsr_seen = mxcsr_read();
  *r = 0.0;
  return RC_OK;
}
int64_t divide_by_zero(call_frame* f, double* r) {
  // volatile keeps the division at run time, where it can trap, instead of letting it be worked
  // out during compilation.
  volatile double zero = value(f, 0) - value(f, 0);
  *r = 1.0 / zero;
  return RC_OK;
}
int64_t overflow(call_frame* f, double* r) {
  // 2^600 squared is 2^1200, beyond the largest double, just under 2^1024.
  volatile double big = value(f, 0);
  *r = big * big;
  return RC_OK;
}
int64_t raise_invalid(call_frame*, double*) {
  fault_raise(FAULT_FLT_INVALID_OPERATION);
  return RC_OK;
}

TEST(CallFunction, RunsUnderTheModuleStateWithStaleFlagsCleared) {
  // Starts with two exception flags already set. They must be cleared for the call, yet be back in
  // the caller's register afterwards.
  const uint32_t caller = MXCSR_ALL_MASKED | MXCSR_FLAG_INVALID | MXCSR_FLAG_DIVZERO;
  mxcsr_write(caller);
  const double args[1] = {1.0};
  const call_outcome out = call_function(record_mxcsr, args, 1);
  const uint32_t after = mxcsr_read();
  mxcsr_write(MXCSR_ALL_MASKED);
  EXPECT_FALSE(out.faulted);
  // Only the precision, underflow and denormal masks are set (0x1000 + 0x800 + 0x100), so invalid
  // operation, division by zero and overflow trap. The flag bits are all 0.
  EXPECT_EQ(mxcsr_seen, 0x1900u);
  EXPECT_EQ(after, caller);
}

TEST(CallFunction, FaultsComeBackAsCodesAndTheNextCallWorks) {
  struct fault_case {
    catalogue_function fn;
    double arg;
    uint32_t code;
  };
  const fault_case cases[] = {
      {divide_by_zero, 1.0, FAULT_FLT_DIVIDE_BY_ZERO},
      {overflow, 0x1p600, FAULT_FLT_OVERFLOW},
      {raise_invalid, 0.0, FAULT_FLT_INVALID_OPERATION},
  };
  const double three[3] = {1.0, 2.0, 4.0};
  for (const fault_case& c : cases) {
    const double args[3] = {c.arg, 0.0, 0.0};
    const call_outcome out = call_function(c.fn, args, 3);
    EXPECT_TRUE(out.faulted);
    EXPECT_EQ(out.fault_code, c.code);
    EXPECT_FALSE(out.result_written);
    // An ordinary call after each fault shows that nothing of the fault lingers.
    const call_outcome next = call_function(sum_of_three, three, 3);
    EXPECT_FALSE(next.faulted);
    EXPECT_BITS(next.result, 0x401C000000000000);
  }
}

// Each call flags the slot its first argument names.
int64_t flag_named_slot(call_frame* f, double* r) {
  const int slot = static_cast<int>(value(f, 0));
  f->args[slot - 1].arg_flags |= ARG_INVALID;
  *r = value(f, 1);
  return RC_INVALID_ARG;
}

TEST(CallFunction, ConcurrentCallsOnTheirOwnFramesDoNotMix) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 300; ++i) {
        // The slot to flag and the result both depend on thread and turn: t = 2, i = 3 flags slot
        // 3 and returns 2003. A frame shared between threads would show up as a wrong slot or a
        // wrong number.
        const double args[3] = {static_cast<double>(1 + (t + i) % 3), static_cast<double>(t * 1000 + i), 0.0};
        const call_outcome out = call_function(flag_named_slot, args, 3);
        if (out.faulted || !out.frame_intact || out.flagged_slot != 1 + (t + i) % 3 || out.result != args[1]) ++wrong;
      }
    });
  }
  // The threads hold a reference to wrong, so all must finish before it is read or goes out of
  // scope.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zbk
