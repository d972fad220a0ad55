// Exponential and power-of-two scaling.
#pragma once

#include <cstdint>

#include "numeric/fp_limits.h"

namespace zbk {

// e^x by Cody and Waite's rational approximation with a one-constant argument
// reduction. Above 709.78271289339 raises FAULT_FLT_OVERFLOW (continuable: if
// a handler resumes, the scaling step overflows: a processor trap under the
// module control state, +inf where overflow is masked); from 709.782712893384
// up to 709.78271289339 the scaling step overflows without a raise; below
// -708.3964185 returns +0 silently; |x| < 2.710505e-20 returns 1 exactly. A
// NaN traps (invalid operation) at the first, ordered, comparison; where
// invalid operations are masked the result is a NaN.
double num_exp(double x);

// x * 2^n by exponent arithmetic on the bit pattern, no multiplication.
// +0 stays +0 for every n. The exponent sum is formed in 32-bit wrap-around
// arithmetic. Results below the normal range are flushed to +0 (whatever the
// sign of x); an exponent beyond the range overflows at run time (+inf with
// the overflow condition: a trap under the module control state). Domain: +0
// and finite doubles with a nonzero exponent field, and subnormals with n < 0.
double scale_pow2(double x, int32_t n);

// The thresholds of num_exp, by bit pattern. The underflow bound
// EXP_UNDERFLOW_BOUND and LOG_DBL_LARGEST, 53 ulps below EXP_OVERFLOW_BOUND,
// are shared with other routines and live in numeric/fp_limits.h.
inline constexpr double EXP_OVERFLOW_BOUND = 0x1.62e42fefa3a24p+9;  // 709.78271289339     0x40862E42FEFA3A24
inline constexpr double EXP_TINY = 0x1.fffffaa96dd5bp-66;           // 2.710505e-20        0x3BDFFFFFAA96DD5B

}  // namespace zbk
