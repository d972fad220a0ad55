// Gauss-Legendre rules on [-1, 1] of any order from 1 to GL_MAX_ORDER.
#pragma once

#include <cstdint>

namespace zbk {

inline constexpr int32_t GL_OK = 0;
inline constexpr int32_t GL_BAD_ORDER = 1;  // n outside 1..GL_MAX_ORDER; nothing is written
inline constexpr int32_t GL_MAX_ORDER = 8192;

// Writes the n nodes of the n-point Gauss-Legendre rule in descending order
// (nodes[0] nearest +1) and their weights. Node j and node n-1-j are exact
// mirror images (x_j = -x_(n-1-j), w_j = w_(n-1-j)), and for odd n the middle
// node is 0.
//
// Method: each root of P_n in (0, 1) is found by Newton's method on the
// recurrences of P_n and P_n', started from
// Tricomi's approximation (1 - 1/(8n^2) + 1/(8n^3)) cos(pi (4i-1)/(4n+2)).
// The weight is 2 / ((1 - x^2) P_n'(x)^2), with 1 - x^2 formed as
// (1 - x)(1 + x) and corrected to first order by the residual Newton step
// left at the rounded root (the weight changes fast with x near the ends of
// the interval, 2x P_n'^2 per unit of x in the denominator), so the weight
// belongs to the exact root rather than to its rounded value.
// Accuracy (measured against 60-digit references for n = 2 ... 1000): nodes
// within one unit of 2^-53 absolute (a few ulps relative for the nodes
// nearest 0); weights within a few ulps for n up to about 10, and within about
// 5n ulps relative beyond (1e-12 at n = 1000), the rounding of the recurrence
// growing with the order.
// Plain arithmetic on finite values: no floating-point fault can arise.
int32_t num_gauss_legendre(int32_t n, double* nodes, double* weights);

}  // namespace zbk
