// Vector kernels on contiguous arrays of doubles (unit stride, owned by the
// caller; nothing is allocated or kept).
#pragma once

#include <cstdint>

namespace zbk {

// Out-of-place zero-multiplier copies up to this length are done element by
// element; longer ones with one block copy of 8*n bytes.
inline constexpr int32_t VEC_INLINE_COPY_MAX = 12;

// z[i] = y[i] + a*x[i] for 0 <= i < n. z is either y itself (in place; x must
// not overlap y) or an array that overlaps neither.
//
// n < 1: nothing is read or written.
// The multiplier is tested quietly for zero (+0 and -0; a NaN is not zero and
// raises nothing in the test):
//   out of place, a zero: z becomes a bit-for-bit copy of y; x is not read.
//   out of place, otherwise: z[i] = (a*x[i]) + y[i], two roundings.
//   in place, a zero: y is left untouched.
//   in place, n = 1 or 2: y[i] = (x[i]*a) + y[i] inline, under the control
//     state in force (an overflow traps at once under the module state).
//   in place, n >= 3: the delegated update. MXCSR is set to 0x1F80 (all
//     masked, flags clear), platform_daxpy does the update, and if its flags
//     show overflow, divide-by-zero or invalid operation exactly one fault is
//     raised, in that priority. Afterwards the six mask bits are replaced by
//     the module control state 0x1900; the status flags, rounding, DAZ and FTZ
//     stay as the update left them. The masks in force before are not saved.
//     The rounding of the delegated update is the DAXPY's own.
//   The bracket is skipped where it cannot change anything: when MXCSR's
//   control bits are already 0x1900 and vec_update_cannot_fault holds, the
//   flags are cleared (only if one is set) and the DAXPY runs under the
//   module state; the values, the flags and the control state afterwards are
//   those of the bracket.
void vec_axpy(double* z, const double* y, const double* x, int32_t n, double a);

// The same with every in-place update of length 3 and more through the
// literal bracket: the reference that the shortcut is held to.
void vec_axpy_literal(double* z, const double* y, const double* x, int32_t n, double a);

// Exponent-field bounds of the no-fault proof. A double whose field is F has
// |v| < 2^(F - 1022) (subnormals included, F = 0). With F_a + F_x <= 3066,
// |a*x| < 2^1022 before rounding, so the rounded product is at most 2^1022;
// with F_y <= 2044, |y| < 2^1022; the sum is then below 2^1023 and rounds to
// at most 2^1023: no overflow. Finite operands give no invalid operation,
// and a multiply-add divides nothing. A fused DAXPY is covered too: its one
// rounding acts on the same exact sum.
inline constexpr uint64_t VEC_SIGN_BIT = UINT64_C(0x8000000000000000);
inline constexpr uint32_t VEC_FIELD_FINITE_MAX = 2046;
inline constexpr uint32_t VEC_FIELD_SUMMAND_MAX = 2044;
inline constexpr uint32_t VEC_FIELD_PRODUCT_MAX = 3066;

inline constexpr uint32_t vec_exponent_field(uint64_t bits) { return static_cast<uint32_t>(bits >> 52) & 0x7FFu; }

// True when y[i] + a*x[i] (0 <= i < n, n >= 1) provably raises neither
// invalid operation, division by zero nor overflow, by integer tests on the
// bit patterns alone (no floating-point comparison, so no flag is touched).
bool vec_update_cannot_fault(const double* y, const double* x, int32_t n, double a);

// y[i] := y[i] + a*x[i] for an update whose operands are proven not to fault,
// under the control state in force, without the bracket: the DAXPY in use
// (the module's own inline; the system BLAS's daxpy_ where the build selects
// it). The caller guarantees that the control bits are 0x1900, that the
// update cannot fault, and clears the flags where the bracket would.
void vec_update_unbracketed(double* y, const double* x, int32_t n, double a);

// The fault the delegated update raises for the MXCSR value it reads after
// the DAXPY: FAULT_FLT_OVERFLOW if the overflow flag is set, else
// FAULT_FLT_DIVIDE_BY_ZERO for the divide-by-zero flag, else
// FAULT_FLT_INVALID_OPERATION for the invalid flag; 0 when none of the three
// is set (no fault).
uint32_t vec_fault_for_flags(uint32_t mxcsr);

// Sum of x[i]*y[i] for 0 <= i < n (callers pass n < 2^31): s = +0, then
// s = s + (x[2j]*y[2j] + x[2j+1]*y[2j+1]) for each pair in increasing order,
// then s = s + x[n-1]*y[n-1] when n is odd. Each product, each pair sum and
// each addition to s is rounded. n <= 0 gives +0.
double vec_dot(const double* x, const double* y, int64_t n);

// Same contract, summed in blocks of four: s = s + ((p0 + p1) + (p2 + p3)),
// then at most one pair s = s + (p0 + p1), then at most one odd element. May
// differ from vec_dot in the last bit. Compiled for AVX (without FMA): call it
// only where the processor and the operating system support AVX.
double vec_dot_avx(const double* x, const double* y, int64_t n);

}  // namespace zbk
