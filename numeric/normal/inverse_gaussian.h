// Distribution function of the inverse Gaussian (Wald) distribution.
#pragma once

namespace zbk {

// F(x; s) = Phi(sqrt(s) (sqrt(x) - 1/sqrt(x))) + e^(2s) Phi(-sqrt(s) (sqrt(x) + 1/sqrt(x)))
// for mean 1: x is the point in units of the mean, s the shape divided by the
// mean. The second term never forms e^(2s) on its own where it could
// overflow. x = 0 (also -0) gives +0 before anything else; a negative x or s
// traps (invalid operation) at its square root.
double inverse_gaussian_cdf(double x, double s);

}  // namespace zbk
