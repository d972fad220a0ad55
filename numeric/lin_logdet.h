// Log-determinant: the sign and the natural logarithm of |det(A)|, with no
// overflow or underflow cut-offs.
#pragma once

#include <cstdint>

#include "numeric/lin_solve.h"

namespace zbk {

struct logdet_result {
  double sign;         // +1.0 or -1.0; 0.0 on failure
  double log_abs_det;  // log|det(A)|; on failure the missing value of letter M, 0xFFFFB20000000000
};
static_assert(sizeof(logdet_result) == 16);

// Factorises the n x n row-major A in place with exactly lin_solve's
// factorisation (same pivot rule, tolerance, check order and codes), then sums
// log|u_ii| over the pivots and multiplies the permutation sign by the
// diagonal signs (as integers, converted to double).
//
// Returns LIN_OK, or LIN_ZERO_ROW / LIN_SMALL_PIVOT / LIN_SMALL_LAST_PIVOT from
// the factorisation, with the failure record {0.0, missing M}. For n outside
// 1..LIN_MAX_ORDER returns LIN_BAD_ORDER with the failure record and reads or
// writes nothing of A or the work area.
//
// Of the lin_work area (28*n bytes) only row_scale (from byte 16n) and
// row_perm (from byte 24n) are written; x_scratch and rhs_copy are neither
// read nor written. After LIN_OK, A and row_perm are a factorisation that
// lin_solve can use in its solve-only mode. The log sum is exact relative to
// the platform's logarithm.
int32_t lin_logdet(double* a, logdet_result* result, int32_t n, void* work);

}  // namespace zbk
