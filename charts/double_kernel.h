// One row of the accurate engine's kernel in double (charts/rl_arl.cpp): the
// entries exp(-z_j^2/2) w_j, z_j = (y_j - c) inv_b - delta, for j < n, 0
// where -z_j^2/2 < KERNEL_EXP_FLOOR (|z| > 10). Each entry is the same fixed
// sequence of rounded double operations (kernel_exp for the exponential;
// the vector forms take it of every lane, the argument clamped to the floor,
// and mask the cut lanes to 0), whether four are
// formed at once with AVX or one at a time: the two forms give the same
// bits, and double_kernel_row takes the AVX-512 form (eight at once) or the
// AVX form where the processor and the operating system have them. Not
// installed.
#pragma once

#include <cstdint>

namespace zbk {

void double_kernel_row(double c, double inv_b, double delta, int64_t n, const double* y, const double* w, double* row);

// The forms, for their equivalence test: the AVX forms only where the
// processor has them.
void double_kernel_row_generic(double c, double inv_b, double delta, int64_t n, const double* y, const double* w,
                               double* row);
void double_kernel_row_avx(double c, double inv_b, double delta, int64_t n, const double* y, const double* w,
                           double* row);
void double_kernel_row_avx512(double c, double inv_b, double delta, int64_t n, const double* y, const double* w,
                              double* row);

// One entry, as both forms form it.
double double_kernel_entry(double c, double inv_b, double delta, double y, double w);

}  // namespace zbk
