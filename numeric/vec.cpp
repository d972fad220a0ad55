// vec_axpy and vec_dot: the scaled update and the dot product of the dense
// linear algebra.
//
// vec_axpy hands in-place updates of length 3 and more to the platform's DAXPY
// with every exception masked, then turns the status flags the update left
// into one fault, so faults inside the library reach the host as the same
// codes as faults of the module's own arithmetic. All other paths run under
// the control state in force. vec_dot fixes its summation order (pairs), on
// which the bit-exact results of the solver rest.
#include "numeric/vec.h"

#include <emmintrin.h>
#include <cstring>

#include "numeric/bits.h"
#include "platform/daxpy.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

namespace zbk {

namespace {

// MXCSR without its six exception masks.
constexpr uint32_t MXCSR_CLEAR_MASKS = 0xFFFFE07F;

// MXCSR without its six status flags: masks, rounding, DAZ and FTZ.
constexpr uint32_t MXCSR_CONTROL = ~MXCSR_FLAGS_ALL;

// The literal bracket: every exception masked around the DAXPY, one fault for
// the flags it leaves, the module masks afterwards.
void delegated_update(double* y, const double* x, int32_t n, double a) {
  mxcsr_write(MXCSR_ALL_MASKED);
  const int length = n;
  const int unit = 1;
  platform_daxpy(&length, &a, x, &unit, y, &unit);
  const uint32_t fault = vec_fault_for_flags(mxcsr_read());
  if (fault != 0) fault_raise(fault);
  // Read again: a handler that resumed may have left its own state.
  mxcsr_write((mxcsr_read() & MXCSR_CLEAR_MASKS) | MXCSR_MODULE_STATE);
}

// Largest |v| of an array as a bit pattern (sign cleared): for finite
// non-negative doubles the integer order of the patterns is the order of the
// values, and an infinity or NaN has a larger pattern than every finite value.
inline uint64_t largest_magnitude_bits(const double* v, int32_t n) {
  uint64_t largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t bits = as_bits(v[i]) & ~VEC_SIGN_BIT;
    largest = bits > largest ? bits : largest;
  }
  return largest;
}

}  // namespace

bool vec_update_cannot_fault(const double* y, const double* x, int32_t n, double a) {
  const uint32_t field_a = vec_exponent_field(as_bits(a));
  const uint32_t field_x = vec_exponent_field(largest_magnitude_bits(x, n));
  const uint32_t field_y = vec_exponent_field(largest_magnitude_bits(y, n));
  return field_a <= VEC_FIELD_FINITE_MAX && field_x <= VEC_FIELD_FINITE_MAX && field_y <= VEC_FIELD_SUMMAND_MAX &&
         field_a + field_x <= VEC_FIELD_PRODUCT_MAX;
}

void vec_update_unbracketed(double* y, const double* x, int32_t n, double a) {
#if defined(ZOBEKRUN_SYSTEM_BLAS)
  const int length = n;
  const int unit = 1;
  platform_daxpy(&length, &a, x, &unit, y, &unit);
#else
  // The module's own DAXPY, inline, two elements per packed operation: each
  // product rounded, then each sum, as element by element.
  const __m128d alpha = _mm_set1_pd(a);
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d product = _mm_mul_pd(alpha, _mm_loadu_pd(x + i));
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), product));
  }
  if (i < n) {
    const double product = a * x[i];
    y[i] = y[i] + product;
  }
#endif
}

uint32_t vec_fault_for_flags(uint32_t mxcsr) {
  const uint32_t flags = mxcsr & MXCSR_FAULT_FLAGS;
  if (flags == 0) return 0;
  if (flags & MXCSR_FLAG_OVERFLOW) return FAULT_FLT_OVERFLOW;
  if (flags & MXCSR_FLAG_DIVZERO) return FAULT_FLT_DIVIDE_BY_ZERO;
  return FAULT_FLT_INVALID_OPERATION;
}

void vec_axpy(double* z, const double* y, const double* x, int32_t n, double a) {
  if (n < 1) return;
  // Quiet test: == compiles to ucomisd, so a NaN multiplier passes silently.
  const bool zero_multiplier = (a == 0.0);
  if (z != y) {
    if (zero_multiplier) {
      // A copy of the bit patterns: NaN payloads and signed zeros survive,
      // and x is never read.
      if (n <= VEC_INLINE_COPY_MAX) {
        for (int32_t i = 0; i < n; ++i) std::memcpy(z + i, y + i, sizeof(double));
      } else {
        std::memcpy(z, y, sizeof(double) * static_cast<size_t>(n));
      }
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      const double product = a * x[i];
      z[i] = product + y[i];
    }
    return;
  }
  if (zero_multiplier) return;
  if (n == 1) {
    z[0] = x[0] * a + z[0];
    return;
  }
  if (n == 2) {
    z[0] = x[0] * a + z[0];
    z[1] = x[1] * a + z[1];
    return;
  }
  // The bracket at its cost. Where the control bits are already the module
  // state and the operands' bit patterns prove that the update can raise
  // neither invalid operation, division by zero nor overflow, the literal
  // bracket would leave exactly what this leaves: its write of 0x1F80 clears
  // the flags (done here only if one is set) and masks the three fault
  // exceptions, which cannot occur; underflow, denormal and precision are
  // masked in both states, so the update's values and flags are the same;
  // no fault is raised, and the masks are put back to 0x1900, which they
  // already are. Rounding, DAZ and FTZ are those of 0x1900 in both.
  const uint32_t state = mxcsr_read();
  if ((state & MXCSR_CONTROL) == MXCSR_MODULE_STATE && vec_update_cannot_fault(z, x, n, a)) {
    if ((state & MXCSR_FLAGS_ALL) != 0) mxcsr_write(MXCSR_MODULE_STATE);
    const int length = n;
    const int unit = 1;
    platform_daxpy(&length, &a, x, &unit, z, &unit);
    return;
  }
  delegated_update(z, x, n, a);
}

void vec_axpy_literal(double* z, const double* y, const double* x, int32_t n, double a) {
  if (z == y && n >= 3 && !(a == 0.0)) {
    delegated_update(z, x, n, a);
    return;
  }
  vec_axpy(z, y, x, n, a);
}

double vec_dot(const double* x, const double* y, int64_t n) {
  double s = 0.0;
  int64_t i = 0;
  // Each pair is added to s on its own, in increasing order; taking eight
  // elements per step changes nothing in the result.
  for (; i + 8 <= n; i += 8) {
    s = s + (x[i] * y[i] + x[i + 1] * y[i + 1]);
    s = s + (x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3]);
    s = s + (x[i + 4] * y[i + 4] + x[i + 5] * y[i + 5]);
    s = s + (x[i + 6] * y[i + 6] + x[i + 7] * y[i + 7]);
  }
  for (; i + 2 <= n; i += 2) s = s + (x[i] * y[i] + x[i + 1] * y[i + 1]);
  if (i < n) s = s + x[i] * y[i];
  return s;
}

}  // namespace zbk
