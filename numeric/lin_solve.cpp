// lin_solve: factorise (lin_factor), then solve for the right-hand sides or
// form the determinant; or solve with the factors of an earlier call.
//
// Determinant: for each pivot position i in order, u = A[row_perm[i]][i];
// |u| > LIN_DET_FACTOR_MAX ends with LIN_DET_OVERFLOW, |u| < LIN_DET_FACTOR_MIN
// with 0.0 and LIN_OK (overflow tested first); otherwise L += log|u| and the
// diagonal sign flips for u < 0. A sum L >= LIN_DET_LOG_MAX ends with
// LIN_DET_OVERFLOW: exp of the log of the largest double itself overflows.
// Otherwise det = (permutation sign * diagonal sign, an integer product
// converted to double) * num_exp(L). Never a running product.
//
// Solution, column d at a time: copy the column into rhs_copy; forward
// substitution x[i] = rhs[row_perm[i]] - dot(x[0..i), L row); back
// substitution x[i] = (x[i] - dot(x(i..n), U row)) / u_ii; write x back.
#include "numeric/lin_solve.h"

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/lin_factor.h"
#include "numeric/vec.h"
#include "platform/log.h"
#include "platform/x86.h"

namespace zbk {

static_assert(as_bits(LIN_PIVOT_TOL) == UINT64_C(0x3D30000000000002));
static_assert(as_bits(LIN_DET_FACTOR_MAX) == UINT64_C(0x5FF0000000000087));
static_assert(as_bits(LIN_DET_FACTOR_MIN) == UINT64_C(0x20000000002302AC));
static_assert(as_bits(LIN_DET_LOG_MAX) == UINT64_C(0x40862E42FEFA39EF));
static_assert(as_bits(LIN_DET_OVERFLOW_VALUE) == UINT64_C(0x7FEFFFFFFFFFFFFF));
static_assert(static_cast<int64_t>(LIN_MAX_ORDER) * LIN_MAX_ORDER <= INT32_MAX);
static_assert(static_cast<int64_t>(LIN_MAX_ORDER + 1) * (LIN_MAX_ORDER + 1) > INT32_MAX);

namespace {

int32_t determinant(const double* a, int32_t n, const int32_t* row_perm, int32_t perm_sign, double* det) {
  int32_t diagonal_sign = 1;
  double log_sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double u = a[row_perm[i] * n + i];
    const double magnitude = __builtin_fabs(u);
    if (ordered_greater(magnitude, LIN_DET_FACTOR_MAX)) {
      *det = LIN_DET_OVERFLOW_VALUE;
      return LIN_DET_OVERFLOW;
    }
    if (ordered_less(magnitude, LIN_DET_FACTOR_MIN)) {
      *det = 0.0;
      return LIN_OK;
    }
    log_sum = log_sum + platform_log(magnitude);
    if (ordered_less(u, 0.0)) diagonal_sign = -diagonal_sign;
  }
  if (ordered_greater_equal(log_sum, LIN_DET_LOG_MAX)) {
    *det = LIN_DET_OVERFLOW_VALUE;
    return LIN_DET_OVERFLOW;
  }
  *det = static_cast<double>(perm_sign * diagonal_sign) * num_exp(log_sum);
  return LIN_OK;
}

// The dot products stay calls of vec_dot: inlined into the substitutions
// they were measured slower.
void solve(const double* a, double* b, int32_t n, int32_t nrhs, const lin_work_blocks& w) {
  double* x = w.x_scratch;
  double* rhs = w.rhs_copy;
  const int32_t* perm = w.row_perm;
  // B's index i*nrhs + d in 64 bits: n*nrhs is not bounded by the order.
  const int64_t stride = nrhs;
  for (int32_t d = 0; d < nrhs; ++d) {
    for (int32_t i = 0; i < n; ++i) rhs[i] = b[i * stride + d];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t r = perm[i];
      x[i] = rhs[r] - vec_dot(x, a + r * n, i);
    }
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t r = perm[i];
      x[i] = (x[i] - vec_dot(x + (i + 1), a + (r * n + i + 1), n - i - 1)) / a[r * n + i];
    }
    for (int32_t i = 0; i < n; ++i) b[i * stride + d] = x[i];
  }
}

int32_t solve_with(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode, bool literal) {
  const bool factorise = (mode == LIN_FACTOR_SOLVE || mode == LIN_DETERMINANT);
  if (n > LIN_MAX_ORDER || (factorise && n < 1)) {
    if (mode == LIN_DETERMINANT) *b = 0.0;
    return LIN_BAD_ORDER;
  }
  if (n < 1) return LIN_OK;  // solve only: nothing to do
  const lin_work_blocks w = lin_work_split(work, n);
  if (factorise) {
    int32_t perm_sign = 1;
    const int32_t code = literal ? lin_factor_literal(a, n, w.row_scale, w.row_perm, &perm_sign)
                                 : lin_factor(a, n, w.row_scale, w.row_perm, &perm_sign);
    if (code != LIN_OK) {
      if (mode == LIN_DETERMINANT) *b = 0.0;
      return code;
    }
    if (mode == LIN_DETERMINANT) return determinant(a, n, w.row_perm, perm_sign, b);
  }
  if (nrhs > 0) solve(a, b, n, nrhs, w);
  return LIN_OK;
}

}  // namespace

int32_t lin_solve(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode) {
  return solve_with(a, b, n, nrhs, work, mode, false);
}

int32_t lin_solve_literal(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode) {
  return solve_with(a, b, n, nrhs, work, mode, true);
}

}  // namespace zbk
