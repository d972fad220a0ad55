// The system BLAS's daxpy_ (built with ZOBEKRUN_SYSTEM_BLAS). Whether it rounds
// twice or fuses is the library's own matter; it is found at run time.
#include <atomic>
#include <bit>
#include <cstdint>

#include "platform/daxpy.h"

extern "C" void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);

namespace zbk {

void platform_daxpy(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy) {
  daxpy_(n, alpha, x, incx, y, incy);
}

const char* platform_daxpy_name() { return "system BLAS daxpy_"; }

daxpy_rounding platform_daxpy_rounding() {
  static std::atomic<int> cached{-1};
  int known = cached.load(std::memory_order_relaxed);
  if (known >= 0) return static_cast<daxpy_rounding>(known);
  // alpha = x = 1 + 2^-30: alpha*x = 1 + 2^-29 + 2^-60 exactly. Rounded first,
  // the 2^-60 is lost and y + alpha*x is 0; fused, it survives.
  const double a = std::bit_cast<double>(UINT64_C(0x3FF0000000400000));
  double x[4] = {a, a, a, a};
  double y[4];
  for (double& v : y) v = -std::bit_cast<double>(UINT64_C(0x3FF0000000800000));
  const int n = 4, one = 1;
  daxpy_(&n, &a, x, &one, y, &one);
  int found = (y[0] == 0.0 && y[3] == 0.0) ? DAXPY_TWO_ROUNDINGS : DAXPY_FUSED;
  cached.store(found, std::memory_order_relaxed);
  return static_cast<daxpy_rounding>(found);
}

}  // namespace zbk
