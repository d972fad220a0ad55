// x86-64 helpers of the numerical code: integer conversion as the processor
// does it, ordered comparisons, and faults forced at run time.
//
// C++ leaves an out-of-range conversion undefined and lets the compiler choose
// the instruction of a comparison; these helpers pin both to the SSE2
// instruction the code relies on, so the behaviour does not depend on the
// surrounding code or on the sanitizers.
#pragma once

#include <emmintrin.h>
#include <cstdint>

namespace zbk {

// Truncation toward zero as the processor does it (cvttsd2si): a NaN or a
// value out of the 32-bit range gives 0x80000000 (and the invalid-operation
// condition, a trap under the module control state) instead of undefined
// behaviour.
inline int32_t truncate_to_int32(double v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }

// Threshold comparisons written as comisd, so that they stay ordered
// (signalling: a NaN operand raises the invalid operation) whatever shape the
// compiler gives the surrounding code: GCC 12 turns a plain `x < c` that
// selects between result codes into a conditional move behind a quiet
// ucomisd. Only the "above" forms are used (a < b as b > a), which are false
// for unordered operands, as the plain comparisons are when invalid
// operations are masked.
inline bool ordered_greater(double a, double b) { return _mm_comigt_sd(_mm_set_sd(a), _mm_set_sd(b)) != 0; }
inline bool ordered_greater_equal(double a, double b) { return _mm_comige_sd(_mm_set_sd(a), _mm_set_sd(b)) != 0; }
inline bool ordered_less(double a, double b) { return ordered_greater(b, a); }

// Faults made by real arithmetic at run time: the operand is read through a
// volatile, so the compiler can neither fold the operation nor drop it.
//
// +inf with the overflow condition (and inexact): 2^1023 * 2^1023. Under the
// module control state the multiplication traps.
inline double force_overflow() {
  volatile double big = 0x1p+1023;  // 8.98846567431158e307 0x7FE0000000000000
  return big * big;
}
// +0 with the underflow condition (and inexact): 2^-600 * 2^-600, below half
// the smallest subnormal. Underflow is masked under the module control state,
// so this only sets the flags.
inline double force_underflow() {
  volatile double tiny = 0x1p-600;  // 2.409919865102884e-181 0x1A70000000000000
  return tiny * tiny;
}

}  // namespace zbk
