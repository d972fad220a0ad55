// The standard normal distribution function and density.
#pragma once

namespace zbk {

// sqrt(2 pi), rounded: the density's divisor.
inline constexpr double NORMAL_SQRT_2PI = 0x1.40d931ff62706p+1;  // 2.5066282746310007 0x40040D931FF62706

// The standard normal density with a cut-off: e = (-0.5*z)*z; 0 when e is
// below the exponential's underflow bound (EXP_UNDERFLOW_BOUND), otherwise
// num_exp(e) / NORMAL_SQRT_2PI, each a rounded double operation. The run
// lengths' kernels (the module's 24-node rule and the engine) are built on it.
double normal_density(double z);

// Phi(x), in [0, 1], from the error functions' ranges (numeric/erf.h) with
// y = x / sqrt(2): (1 + erf(y)) / 2 above 0, (1 - erf(-y)) / 2 or erfc(-y) / 2
// at or below it. The halving goes through scale_pow2, so results below the
// smallest normal double are +0. A NaN traps (invalid operation) at the
// first, ordered, comparison x > 0; where invalid operations are masked the
// result is a NaN. No finite or infinite argument faults.
double normal_cdf(double x);

}  // namespace zbk
