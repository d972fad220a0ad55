// Vector kernels on contiguous arrays of doubles.
#pragma once

#include <cstdint>

namespace zbk {

// z[i] = y[i] + a*x[i] for 0 <= i < n. z is either y itself (in place; x must
// not overlap y) or an array that overlaps neither.
void vec_axpy(double* z, const double* y, const double* x, int32_t n, double a);

// Sum of x[i]*y[i], added in pairs in increasing order, then the odd element.
double vec_dot(const double* x, const double* y, int64_t n);

// Same contract, summed in blocks of four ((p0 + p1) + (p2 + p3)).
double vec_dot_avx(const double* x, const double* y, int64_t n);

}  // namespace zbk
