// Error functions (Cody's rational Chebyshev approximations, three ranges).
// Their ranges and evaluation pieces, which the normal distribution function
// and other routines share, are in numeric/erf_ranges.h.
#pragma once

namespace zbk {

// erf(x), in [-1, 1].
double num_erf(double x);
// erfc(x) = 1 - erf(x), in [0, 2]; not flushed (subnormal results stay).
double num_erfc(double x);
// Both: a NaN traps (invalid operation) at the first, ordered, comparison
// (the cut); where invalid operations are masked the result is a NaN. No
// finite or infinite argument faults.

}  // namespace zbk
