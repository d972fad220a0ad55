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

#include <cstring>

#include "platform/daxpy.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"

namespace zbk {

namespace {

// MXCSR without its six exception masks.
constexpr uint32_t MXCSR_CLEAR_MASKS = 0xFFFFE07F;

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

}  // namespace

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
  delegated_update(z, x, n, a);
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
