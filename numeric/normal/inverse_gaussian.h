// Distribution function of the inverse Gaussian (Wald) distribution.
#pragma once

namespace zbk {

// F(x; s) = Phi(sqrt(s) (sqrt(x) - 1/sqrt(x))) + e^(2s) Phi(-sqrt(s) (sqrt(x) + 1/sqrt(x)))
// for mean 1: x is the point in units of the mean, s the shape divided by the
// mean. The second term never forms e^(2s) on its own where it could
// overflow; wherever d*d < 4s its exponent 2s - d*d is taken as -w*w/2 with
// w = (sqrt(x) - 1/sqrt(x)) sqrt(s), so that it does not cancel for x near 1
// and a large s. The result lies in [0, 1]. x = 0 (also -0) gives +0 before
// anything else; a negative x or s traps (invalid operation) at its square
// root, and so does a NaN (at the first comparison), x = +inf with s = 0
// (inf * 0) and s = +inf (inf - inf).
// No finite argument overflows: where d = (sqrt(x) + 1/sqrt(x)) sqrt(s/2)
// reaches 2^512 (x near 0 or near the largest double, or s above about
// 9e307) the second term is taken as 0 (it is below 2.1e-155 there and never
// shows next to the first), and a first term's argument beyond the largest
// double is taken as that signed infinity.
double inverse_gaussian_cdf(double x, double s);

}  // namespace zbk
