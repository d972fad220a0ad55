// Gaussian elimination with implicit (scaled) partial pivoting.
//
// 1. Row scales from the input matrix: row_scale[r] = 1 / max_c |A[r][c]|, or
//    0 with the zero-row flag for a row without a nonzero entry; row_perm[r] = r.
// 2. For each column k < n-1: the candidate at position p is
//    |A[row_perm[p]][k] * row_scale[row_perm[p]]|; the best starts at 0 and
//    is replaced only by a strictly larger candidate, so the pivot is the
//    first position holding the largest value. Below LIN_PIVOT_TOL: result 2.
//    The pivot's entry of row_perm is exchanged into position k, and every
//    later row r gets its multiplier m = A[r][k] / pivot, stored in A[r][k],
//    and the tail update A[r][k+1..] += -m * A[q][k+1..] by vec_axpy in place.
// 3. The scaled last pivot below LIN_PIVOT_TOL: result 3.
// 4. The zero-row flag: result 1.
//
// The scales are never updated during elimination. Rows never move: every row
// access goes through row_perm, which only ever has two entries exchanged, so
// it stays a permutation of 0..n-1 and every index stays inside A whatever
// the entries hold (infinities and NaNs included).
#include "numeric/lin_factor.h"

#include "numeric/lin_solve.h"
#include "numeric/vec.h"
#include "platform/x86.h"

namespace zbk {

lin_work_blocks lin_work_split(void* work, int32_t n) {
  auto* base = static_cast<unsigned char*>(work);
  const int64_t row = 8 * static_cast<int64_t>(n);
  return {reinterpret_cast<double*>(base), reinterpret_cast<double*>(base + row),
          reinterpret_cast<double*>(base + 2 * row), reinterpret_cast<int32_t*>(base + 3 * row)};
}

int32_t lin_factor(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign) {
  bool zero_row = false;
  for (int32_t r = 0; r < n; ++r) {
    row_perm[r] = r;
    const double* row = a + r * n;
    double largest = 0.0;
    for (int32_t c = 0; c < n; ++c) {
      const double v = __builtin_fabs(row[c]);
      if (ordered_greater(v, largest)) largest = v;
    }
    if (largest != 0.0) {
      row_scale[r] = 1.0 / largest;
    } else {
      row_scale[r] = 0.0;
      zero_row = true;
    }
  }

  int32_t sign = 1;
  *perm_sign = sign;
  for (int32_t k = 0; k < n - 1; ++k) {
    double best = 0.0;
    int32_t best_pos = k;
    for (int32_t p = k; p < n; ++p) {
      const int32_t r = row_perm[p];
      const double v = __builtin_fabs(a[r * n + k] * row_scale[r]);
      if (ordered_greater(v, best)) {
        best = v;
        best_pos = p;
      }
    }
    if (ordered_less(best, LIN_PIVOT_TOL)) return LIN_SMALL_PIVOT;
    if (best_pos != k) {
      const int32_t held = row_perm[k];
      row_perm[k] = row_perm[best_pos];
      row_perm[best_pos] = held;
      sign = -sign;
      *perm_sign = sign;
    }
    const int32_t q = row_perm[k];
    const double pivot = a[q * n + k];
    const double* pivot_tail = a + (q * n + k + 1);
    const int32_t tail = n - k - 1;
    for (int32_t j = k + 1; j < n; ++j) {
      const int32_t r = row_perm[j];
      const double m = a[r * n + k] / pivot;
      a[r * n + k] = m;
      double* row_tail = a + (r * n + k + 1);
      vec_axpy(row_tail, row_tail, pivot_tail, tail, -m);
    }
  }

  const int32_t last = row_perm[n - 1];
  if (ordered_less(__builtin_fabs(a[last * n + n - 1]) * row_scale[last], LIN_PIVOT_TOL)) return LIN_SMALL_LAST_PIVOT;
  if (zero_row) return LIN_ZERO_ROW;
  return LIN_OK;
}

}  // namespace zbk
