// The DAXPY layer: y := y + alpha*x with the BLAS by-reference interface.
#pragma once

namespace zbk {

// The module's own routine (two roundings per element, no fused multiply-add).
extern "C" void zbk_daxpy(const int* n, const double* alpha, const double* x, const int* incx, double* y,
                          const int* incy);

// The DAXPY in use: the module's own by default, the system BLAS's daxpy_ when
// the build selects it.
void platform_daxpy(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);

enum daxpy_rounding { DAXPY_TWO_ROUNDINGS = 0, DAXPY_FUSED = 1 };

// "zobekrun" or "system BLAS daxpy_".
const char* platform_daxpy_name();

// How the DAXPY in use rounds y + alpha*x, found by one update whose two
// results differ. Determined once and cached.
daxpy_rounding platform_daxpy_rounding();

}  // namespace zbk
