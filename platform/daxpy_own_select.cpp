// The default DAXPY: the module's own routine.
#include "platform/daxpy.h"

namespace zbk {

void platform_daxpy(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy) {
  zbk_daxpy(n, alpha, x, incx, y, incy);
}

const char* platform_daxpy_name() { return "zobekrun"; }

daxpy_rounding platform_daxpy_rounding() { return DAXPY_TWO_ROUNDINGS; }

}  // namespace zbk
