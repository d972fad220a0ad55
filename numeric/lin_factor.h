// The factorisation shared by lin_solve and lin_logdet: row scales, Gaussian
// elimination with scaled partial pivoting (first-position tie-break), the
// last-pivot test and the zero-row flag. Written once; both routines call it.
#pragma once

#include <cstdint>

namespace zbk {

// The threshold comparisons of the factorisation and the determinant are the
// ordered (comisd) ones of platform/x86.h: ordered_greater,
// ordered_greater_equal, ordered_less.

// The four blocks of a lin_work area of order n (see numeric/lin_solve.h).
struct lin_work_blocks {
  double* x_scratch;  // byte 0
  double* rhs_copy;   // byte 8n
  double* row_scale;  // byte 16n
  int32_t* row_perm;  // byte 24n
};

lin_work_blocks lin_work_split(void* work, int32_t n);

// Factorises the n x n row-major A in place (1 <= n <= LIN_MAX_ORDER, checked
// by the callers). Writes row_scale and row_perm, and nothing of the work area
// besides. Returns LIN_OK, LIN_SMALL_PIVOT, LIN_SMALL_LAST_PIVOT or
// LIN_ZERO_ROW (checked in that order); *perm_sign receives the sign of the
// permutation (+1 or -1, negated at every exchange) on every return.
// The row updates skip the bracket of the delegated update while tracked
// bounds prove that the elimination cannot fault (see lin_factor.cpp); the
// results, faults and MXCSR afterwards are those of lin_factor_literal.
int32_t lin_factor(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign);

// The same with every row update through vec_axpy's literal bracket: the
// reference of the shortcut.
int32_t lin_factor_literal(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign);

}  // namespace zbk
