// Exponential and power-of-two scaling.
#pragma once

#include <cstdint>

namespace zbk {

// e^x by Cody and Waite's rational approximation with a one-constant argument
// reduction. Above 709.78271289339 raises FAULT_FLT_OVERFLOW; below
// -708.3964185 returns +0 silently; |x| < 2.710505e-20 returns 1 exactly. A NaN
// traps (invalid operation) at the first, ordered, comparison.
double num_exp(double x);

// x * 2^n by exponent arithmetic on the bit pattern, no multiplication.
// +0 stays +0 for every n. Results below the normal range are flushed to +0;
// an exponent beyond the range overflows at run time (+inf with the overflow
// condition: a trap under the module control state).
double scale_pow2(double x, int32_t n);

}  // namespace zbk
