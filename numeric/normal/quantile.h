// The standard normal quantile.
#pragma once

namespace zbk {

// z with Phi(z) = p. Two rational ranges in t = sqrt(-2 log q) - sqrt(2 ln 2),
// q the smaller of p and 1 - p; a Newton refinement on log Phi for
// 0 < p < 1e-16. Fixed values: p = 0 (also -0) gives NORMAL_QUANTILE_AT_ZERO,
// p = 1 gives NORMAL_QUANTILE_AT_ONE, and a far-tail refinement that fails
// (30 evaluations spent, or the Mills ratio failing) gives
// NORMAL_QUANTILE_TAIL_FAILED. p outside [0, 1] is not screened: its logarithm
// faults (or, resumed, yields a NaN that traps at the next ordered comparison).
double normal_quantile(double p);

// -sqrt(2 * 708.3964185): where e^(-z*z/2) reaches the underflow threshold of num_exp.
inline constexpr double NORMAL_QUANTILE_AT_ZERO = -0x1.2d1f5a274fa04p+5;  // -37.640308673017017 0xC042D1F5A274FA04
// Phi^-1(1 - 1e-15): not the mirror image of the value at 0.
inline constexpr double NORMAL_QUANTILE_AT_ONE = 0x1.fc3f007789669p+2;        // 7.941345326170997   0x401FC3F007789669
inline constexpr double NORMAL_QUANTILE_TAIL_FAILED = -0x1.2c24609f1990ep+5;  // -37.517762415855131 0xC042C24609F1990E

}  // namespace zbk
