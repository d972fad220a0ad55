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
// Method: each root of P_n in (0, 1) is found by Newton's method in double
// on the recurrences of P_n and P_n', started from Tricomi's approximation
// (1 - 1/(8n^2) + 1/(8n^3)) cos(pi (4i-1)/(4n+2)). At the double x so found
// the recurrences are evaluated once more in double-double arithmetic; that
// gives the last Newton step (below an ulp of x: the node is x minus it,
// rounded once) and P_n'(x), from which the weight 2 / ((1 - r^2) P_n'(r)^2)
// at the exact root r follows to first order in the step (the denominator
// changes by 2 r P_n'(r)^2 per unit of r), rounded once.
// Accuracy: against 60-digit references for n = 2, 3, 7, 24, 64, 101, 256 and
// 1000, every node and weight is the double nearest the exact value. Cost:
// O(n^2), about 30 double-double operations per recurrence step (some
// milliseconds at n = 1000).
// Plain arithmetic on finite values: no floating-point fault can arise.
//
// The orders in GL_TABULATED (the accurate run-length engine's panels,
// ACCURATE_ARL_ORDER = 12, and its whole-interval rules) are copied from a
// table holding the very bits the computation gives, so that the engine's
// rules cost no Newton iterations; num_gauss_legendre_computed always
// computes.
int32_t num_gauss_legendre(int32_t n, double* nodes, double* weights);
int32_t num_gauss_legendre_computed(int32_t n, double* nodes, double* weights);

inline constexpr int32_t GL_TABULATED[] = {8,  10, 12, 14, 16, 18, 20, 22, 24,  26,  28,  30,  34, 38,
                                           42, 46, 52, 58, 64, 72, 80, 90, 100, 112, 126, 140, 160};

}  // namespace zbk
