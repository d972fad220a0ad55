// The module's own DAXPY with the BLAS by-reference interface:
// y[i*incy] := y[i*incy] + alpha*x[i*incx], the product rounded, then the sum.
// Negative increments start from the far end, as in the reference BLAS.
#include "platform/daxpy.h"

namespace zbk {

extern "C" void zbk_daxpy(const int* n, const double* alpha, const double* x, const int* incx, double* y,
                          const int* incy) {
  const int count = *n;
  if (count <= 0) return;
  const double a = *alpha;
  if (a == 0.0) return;
  const long sx = *incx;
  const long sy = *incy;
  if (sx == 1 && sy == 1) {
    for (int i = 0; i < count; ++i) {
      double product = a * x[i];
      y[i] = y[i] + product;
    }
    return;
  }
  long ix = sx < 0 ? (1 - static_cast<long>(count)) * sx : 0;
  long iy = sy < 0 ? (1 - static_cast<long>(count)) * sy : 0;
  for (int i = 0; i < count; ++i) {
    double product = a * x[ix];
    y[iy] = y[iy] + product;
    ix += sx;
    iy += sy;
  }
}

}  // namespace zbk
