// The numerical library of zobekrun for C++ programs: exponential and
// power-of-two scaling, error functions and the normal distribution function,
// the power function, the vector kernels, Gauss-Legendre rules, the dense
// linear solver and the log-determinant. Link zobekrun::numeric (CMake) or -lzobekrun (pkg-config).
//
// Declarations only: every routine is compiled once, in the library, with the
// options that make each result a fixed sequence of rounded double operations
// (no fused multiply-add, no fast-math), whatever options the including
// program uses.
//
// The floating-point fault convention. The routines are written for the
// module's control state, MXCSR 0x1900: invalid operation, division by zero
// and overflow unmasked. An argument that faults there raises SIGFPE (Linux)
// or a structured exception (Windows) instead of returning; under the default
// control state 0x1F80 the same call gives the IEEE result (an infinity or a
// NaN) instead. vec_axpy and lin_solve, which updates through it, leave the
// calling thread's MXCSR with the module's masks (0x1900) after an update of
// three or more elements: a caller that needs its own state back restores it.
#pragma once

#include <cstdint>

namespace zbk {

// ---------------------------------------------------------------------------
// Exponential and scaling.

// e^x (Cody and Waite's rational approximation). Above 709.78271289339 the
// result overflows (a fault under the module state); below -708.3964185 it is
// +0; a NaN is an invalid operation.
double num_exp(double x);
// x * 2^n by exponent arithmetic; results below the normal range are +0, an
// exponent beyond the range overflows.
double scale_pow2(double x, int32_t n);

// ---------------------------------------------------------------------------
// Error functions and the normal distribution (Cody's approximations).

double num_erf(double x);     // erf(x), in [-1, 1]
double num_erfc(double x);    // erfc(x) = 1 - erf(x), in [0, 2]
double normal_cdf(double x);  // Phi(x), in [0, 1]

// ---------------------------------------------------------------------------
// Power function.

// x^y: whole exponents by repeated squaring, others through log2 x; a
// negative base with a fractional exponent raises the module's fault
// 0xE0000001; an overflow of the general case gives the host's ordinary
// missing value (zobekrun/missing_value.h).
double num_pow(double x, double y);

// ---------------------------------------------------------------------------
// Vector kernels on contiguous arrays (owned by the caller).

// z[i] = y[i] + a*x[i] for 0 <= i < n; z is y itself or overlaps neither.
// An in-place update of three or more elements runs with all exceptions
// masked and raises at most one fault afterwards (overflow, then division by
// zero, then invalid operation), then sets MXCSR's masks to 0x1900.
void vec_axpy(double* z, const double* y, const double* x, int32_t n, double a);
// The sum of x[i]*y[i] in pairs, in increasing order; n <= 0 gives +0.
double vec_dot(const double* x, const double* y, int64_t n);

// ---------------------------------------------------------------------------
// Gauss-Legendre rules on [-1, 1].

inline constexpr int32_t GL_OK = 0;
inline constexpr int32_t GL_BAD_ORDER = 1;  // n outside 1..GL_MAX_ORDER; nothing is written
inline constexpr int32_t GL_MAX_ORDER = 8192;
// The n nodes (descending, exact mirror images) and weights of the n-point
// rule, each the double nearest its exact value.
int32_t num_gauss_legendre(int32_t n, double* nodes, double* weights);

// ---------------------------------------------------------------------------
// Dense linear solver: Gaussian elimination with scaled partial pivoting.
// Matrices are row-major (element (r, c) of an n x n matrix at r*n + c); the
// work area of order n is 28*n bytes, 8-byte aligned.

inline constexpr int32_t LIN_FACTOR_SOLVE = 0;  // factorise A, then solve the columns of B
inline constexpr int32_t LIN_SOLVE_ONLY = 1;    // solve with the factors of an earlier call (any other mode value too)
inline constexpr int32_t LIN_DETERMINANT = 2;   // factorise A, then det(A) into *B

inline constexpr int32_t LIN_OK = 0;
inline constexpr int32_t LIN_ZERO_ROW = 1;          // an input row was all zeros
inline constexpr int32_t LIN_SMALL_PIVOT = 2;       // a scaled pivot below LIN_PIVOT_TOL before the last column
inline constexpr int32_t LIN_SMALL_LAST_PIVOT = 3;  // the scaled last pivot below LIN_PIVOT_TOL
inline constexpr int32_t LIN_DET_OVERFLOW = 100;    // determinant mode: the determinant is out of range
inline constexpr int32_t LIN_BAD_ORDER = -1;        // n outside 1..LIN_MAX_ORDER; nothing read or written

inline constexpr int32_t LIN_MAX_ORDER = 46340;                 // the largest n whose indices fit in 32 bits
inline constexpr int32_t LIN_WORK_BYTES_PER_ORDER = 28;         // the work area holds 28*n bytes
inline constexpr double LIN_PIVOT_TOL = 0x1.0000000000002p-44;  // 5.684341886080804e-14, least scaled pivot

// Solves A*X = B (B: n x nrhs, row-major, overwritten by the solution) or
// computes det(A), according to mode. A is overwritten by its factors.
int32_t lin_solve(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode);

// The sign and log|det(A)| of the n x n row-major A (factorised in place as
// by lin_solve). On failure {0.0, the host's missing value .M}.
struct logdet_result {
  double sign;         // +1.0 or -1.0; 0.0 on failure
  double log_abs_det;  // log|det(A)|
};
int32_t lin_logdet(double* a, logdet_result* result, int32_t n, void* work);

}  // namespace zbk
