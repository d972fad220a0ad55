// Dense linear solver: Gaussian elimination with scaled (implicit) partial
// pivoting, then a solve for one or more right-hand sides or the determinant.
//
// Matrices are row-major: element (r, c) of the n x n matrix A is A[r*n + c],
// the index formed in signed 32-bit arithmetic, which bounds n at
// LIN_MAX_ORDER = 46340. Rows never move in memory; row_perm[p] is the input
// row at pivot position p. After a successful factorisation the row
// r = row_perm[p] holds the multipliers of the unit lower factor in columns
// c < p and the upper factor in columns c >= p.
//
// B (modes LIN_FACTOR_SOLVE and LIN_SOLVE_ONLY): n x nrhs doubles, row-major,
// element (i, d) at B[i*nrhs + d]; column d is one right-hand side and is
// overwritten by its solution. In LIN_DETERMINANT mode B points to a single
// double that receives the determinant.
//
// Work area (lin_work, 28*n bytes, 8-byte aligned), four consecutive blocks:
//   x_scratch  byte 0     n doubles  the solution being formed
//   rhs_copy   byte 8n    n doubles  the right-hand-side column being solved
//   row_scale  byte 16n   n doubles  1 / largest |A[r][c]| of input row r (0 for a zero row)
//   row_perm   byte 24n   n int32    input row at pivot position p
// A and row_perm carry the factorisation from a factorising call to later
// LIN_SOLVE_ONLY calls.
#pragma once

#include <cstdint>

#include "numeric/fp_limits.h"

namespace zbk {

// Modes. LIN_SOLVE_ONLY is 1 and every value other than 0 and 2.
inline constexpr int32_t LIN_FACTOR_SOLVE = 0;
inline constexpr int32_t LIN_SOLVE_ONLY = 1;
inline constexpr int32_t LIN_DETERMINANT = 2;

// Result codes.
inline constexpr int32_t LIN_OK = 0;                // success (determinant 0.0 by the small-factor rule included)
inline constexpr int32_t LIN_ZERO_ROW = 1;          // pivot tests passed, but an input row was all zeros
inline constexpr int32_t LIN_SMALL_PIVOT = 2;       // at a column k < n-1 the best scaled pivot is below LIN_PIVOT_TOL
inline constexpr int32_t LIN_SMALL_LAST_PIVOT = 3;  // the scaled last pivot is below LIN_PIVOT_TOL
inline constexpr int32_t LIN_DET_OVERFLOW = 100;    // determinant mode: a diagonal factor or the log sum too large
// n outside 1..LIN_MAX_ORDER in a factorising call, or n above LIN_MAX_ORDER
// in a solve-only call. Nothing of A, the work area or (in modes 0 and 1) B
// is read or written; in LIN_DETERMINANT mode B receives 0.0 as for every
// other failure of that mode. No other call returns it.
inline constexpr int32_t LIN_BAD_ORDER = -1;

// The largest order whose element indices r*n + c fit in a signed 32-bit
// integer (46340^2 < 2^31 <= 46341^2).
inline constexpr int32_t LIN_MAX_ORDER = 46340;

// Least admissible scaled pivot: 2^-44 * (1 + 2^-51), two units in the last
// place above 2^-44. A scaled pivot equal to it passes.
inline constexpr double LIN_PIVOT_TOL = 0x1.0000000000002p-44;  // 5.684341886080804e-14 0x3D30000000000002

// Determinant mode cut-offs.
// Largest admissible |diagonal factor|, just above 2^512.
inline constexpr double LIN_DET_FACTOR_MAX = 0x1.0000000000087p+512;  // 1.3407807929943e154 0x5FF0000000000087
// Smallest admissible |diagonal factor|, just above 2^-511.
inline constexpr double LIN_DET_FACTOR_MIN = 0x1.00000002302acp-511;  // 1.491668147e-154 0x20000000002302AC
// Largest admissible sum of the factors' logarithms: log of the largest double.
// A sum equal to it is refused too: its exponential overflows.
inline constexpr double LIN_DET_LOG_MAX = LOG_DBL_LARGEST;  // 709.782712893384 0x40862E42FEFA39EF
// The determinant reported with LIN_DET_OVERFLOW, whatever its sign.
inline constexpr double LIN_DET_OVERFLOW_VALUE = DBL_LARGEST;  // 1.7976931348623157e308 0x7FEFFFFFFFFFFFFF

// Bytes of the work area for order n.
inline constexpr int64_t lin_work_bytes(int32_t n) { return 28 * static_cast<int64_t>(n); }

// Solves A*X = B, or computes det(A), according to mode:
//   LIN_FACTOR_SOLVE (0): factorise A, then solve the nrhs columns of B.
//   LIN_DETERMINANT (2):  factorise A, then write det(A) to *B, formed as
//     sign * exp(sum of log|u_ii|). A factor |u| above LIN_DET_FACTOR_MAX, or
//     a log sum of at least LIN_DET_LOG_MAX, gives LIN_DET_OVERFLOW with
//     LIN_DET_OVERFLOW_VALUE; a factor below LIN_DET_FACTOR_MIN gives LIN_OK
//     with 0.0. The first factor (in pivot order) that trips a test decides.
//     nrhs is ignored.
//   any other value: LIN_SOLVE_ONLY, solve with the factors in A and row_perm
//     left by an earlier successful factorising call (result 0, or 100 in
//     mode 2) of the same n, A and work. No test of the diagonal is made.
// nrhs <= 0 means no right-hand side (mode 0 then factorises only).
// The factorisation checks, in order: small pivot during elimination (2),
// small last pivot (3), zero row (1). On 1, 2 and 3 B is unchanged (mode 2:
// 0.0) and A and the work area hold a partial elimination.
// A solve-only call with n <= 0 or nrhs <= 0 returns LIN_OK and touches nothing.
// Floating-point faults of the arithmetic are not turned into codes: they
// arrive as the module's faults (the row updates through vec_axpy).
int32_t lin_solve(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode);

// lin_solve with the factorisation of lin_factor_literal (every row update
// through the literal bracket): the reference of the shortcut.
int32_t lin_solve_literal(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode);

}  // namespace zbk
