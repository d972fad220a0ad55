// The standard normal distribution function.
#pragma once

namespace zbk {

// Phi(x), in [0, 1], from the error functions' ranges (numeric/erf.h) with
// y = x / sqrt(2): (1 + erf(y)) / 2 above 0, (1 - erf(-y)) / 2 or erfc(-y) / 2
// at or below it. The halving goes through scale_pow2, so results below the
// smallest normal double are +0. A NaN traps (invalid operation) at the
// first, ordered, comparison x > 0; where invalid operations are masked the
// result is a NaN. No finite or infinite argument faults.
double normal_cdf(double x);

}  // namespace zbk
