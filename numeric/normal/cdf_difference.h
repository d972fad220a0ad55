// Difference of standard normal probabilities.
#pragma once

namespace zbk {

// Phi(a) - Phi(b), negative when a < b. c is the interval length a - b as the
// caller knows it, used only by the short-interval series (|a - b| < 1e-4),
// which is trusted to have c = a - b. Both limits positive: the difference of
// the upper tails Phi(-b) - Phi(-a); otherwise Phi(a) - Phi(b).
double normal_cdf_difference(double a, double b, double c);

}  // namespace zbk
