// The module's power function.
#pragma once

namespace zbk {

// x^y. Settles a zero base, exponents beyond the signed 32-bit range, whole
// exponents and negative bases itself; the general case takes log2 x in two
// parts, multiplies by y and rebuilds 2^z.
//   x = 0 (also -0): 1 if y = 0, else +0, whatever y (even a NaN).
//   |y| > 2147483647: a negative x raises FAULT_POW_DOMAIN; otherwise
//     z = log(x) * y, above 709.78271289338397 FAULT_FLT_OVERFLOW is raised,
//     below -708.3964185 the result is +0, else num_exp(z).
//   whole y: repeated squaring (1/x first for y < 0); an overflow there is the
//     processor's trap.
//   other y, x < 0: FAULT_POW_DOMAIN.
//   other y, x > 0: y = 0.5 gives sqrt(x); x = 1 gives 1; x = +inf gives +inf
//     (y > 0) or +0 (y < 0); otherwise the general case, whose overflow gives
//     the ordinary missing value (no fault) and whose underflow gives +0 or a
//     gradually underflowed result.
// After a raised fault that a handler resumes, the result is DBL_MAX.
double num_pow(double x, double y);

}  // namespace zbk
