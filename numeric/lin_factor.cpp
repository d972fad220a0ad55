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

#include "numeric/bits.h"
#include "numeric/lin_solve.h"
#include "numeric/vec.h"
#include "platform/mxcsr.h"
#include "platform/x86.h"

namespace zbk {

lin_work_blocks lin_work_split(void* work, int32_t n) {
  auto* base = static_cast<unsigned char*>(work);
  const int64_t row = 8 * static_cast<int64_t>(n);
  return {reinterpret_cast<double*>(base), reinterpret_cast<double*>(base + row),
          reinterpret_cast<double*>(base + 2 * row), reinterpret_cast<int32_t*>(base + 3 * row)};
}

namespace {

// Bounds of the factorisation's shortcut, as powers of two: |v| <= 2^bound.
// A double whose exponent field is F has |v| < 2^(F - 1022).
inline int32_t magnitude_bound(uint64_t bits) { return static_cast<int32_t>(vec_exponent_field(bits)) - 1022; }

// The largest bound that keeps a rounded result finite: 2^1023 is a double.
constexpr int32_t BOUND_FINITE_MAX = 1023;

// The factorisation. With `shortcut`, the row updates skip the bracket of the
// delegated update while bounds carried through the elimination prove that
// no operation of the elimination can fault. All tests are on exponent
// fields (integers); a double with field F >= 1 has 2^(F-1023) <= |v| <
// 2^(F-1022).
//
//   E  bounds every entry the elimination reads or writes (|v| <= 2^E), from
//      the largest row maximum at the start; S bounds the row scales.
//   The pivot search's products |A[r][k]*s_r| <= 2^(E+S): finite if
//      E + S <= 1023. (The last pivot's scaled product comes after every
//      update, where the state is that of the literal path: see below.)
//   Before the multipliers of column k are formed, one pass over the column:
//      the pivot p is normal (field F_p >= 1; it is nonzero, having passed
//      the test), and every nonzero numerator a is normal with field F_a, so
//      2^(F_a-F_p-1) < |m| < 2^(F_a-F_p+1) = 2^M. With M <= 1023 the
//      division cannot overflow, with F_a - F_p - 1 >= -1074 the quotient is
//      not rounded to zero: m is nonzero exactly where a is, which the pass
//      sees. A zero numerator over a normal pivot raises nothing at all.
//   A row update y + (-m)*x with |x|, |y| <= 2^E: the product is at most
//      2^(M+E) and the sum at most 2^(max(E, M+E)+1) after rounding, both
//      finite when M + E <= 1022 and E <= 1022. After the column every entry
//      is bounded by E' = E + max(0, M_k) + 1, M_k the largest M of the column.
//
// So in shortcut mode nothing traps and no raise happens: no handler can run
// or change the control state, which was read once (after the scales) and
// found to be exactly 0x1900, and no one reads MXCSR before the
// factorisation ends. What the literal path leaves is then the flags raised
// since the start of its last bracket: the last delegated update (a nonzero
// multiplier, length 3 or more) and whatever follows it. Each bracket's write
// of 0x1F80 clears the flags; in shortcut mode one write of 0x1900 before
// the last delegated update of each column does the same for everything up
// to there (the pass found that row), and the divisions after it, zero over
// a normal pivot, raise nothing. The update cannot raise a fault flag, so the
// bracket would raise nothing and end with 0x1900 and the update's own
// flags, as here. Between the columns (pivot searches and tests) the flags
// are therefore those of the literal path too. The first bound that fails
// ends the shortcut before any of the column's multipliers is formed: from there every update takes
// vec_axpy's literal bracket, in the literal order.
int32_t factor(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign, bool shortcut) {
  bool zero_row = false;
  uint64_t largest_bits = 0;
  uint64_t scale_bits = 0;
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
    // Integer maxima of the patterns (non-negative values; an infinity is
    // larger than every finite value and fails the bounds below).
    const uint64_t lb = as_bits(largest);
    const uint64_t sb = as_bits(row_scale[r]);
    largest_bits = lb > largest_bits ? lb : largest_bits;
    scale_bits = sb > scale_bits ? sb : scale_bits;
  }

  int32_t entry_bound = magnitude_bound(largest_bits);
  const int32_t scale_bound = magnitude_bound(scale_bits);
  bool fast = shortcut && (mxcsr_read() & ~MXCSR_FLAGS_ALL) == MXCSR_MODULE_STATE &&
              vec_exponent_field(largest_bits) <= VEC_FIELD_FINITE_MAX &&
              vec_exponent_field(scale_bits) <= VEC_FIELD_FINITE_MAX;

  int32_t sign = 1;
  *perm_sign = sign;
  for (int32_t k = 0; k < n - 1; ++k) {
    if (fast && entry_bound + scale_bound > BOUND_FINITE_MAX) fast = false;
    // Measured with the 24 x 24 EWMAARL systems: a vectorised pivot search
    // was slower than this loop.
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
    // The pass over the column: bounds, and the position of the last row
    // with a nonzero multiplier (-1 for none).
    int32_t multiplier_bound = 0;
    int32_t last_update = -1;
    if (fast) {
      const int32_t pivot_field = static_cast<int32_t>(vec_exponent_field(as_bits(pivot)));
      fast = pivot_field != 0 && entry_bound <= BOUND_FINITE_MAX - 1;
      for (int32_t j = k + 1; fast && j < n; ++j) {
        const uint64_t bits = as_bits(a[row_perm[j] * n + k]) & ~VEC_SIGN_BIT;
        if (bits == 0) continue;
        const int32_t field = static_cast<int32_t>(vec_exponent_field(bits));
        const int32_t bound = field - pivot_field + 1;
        if (field == 0 || bound - 2 < -1074 || bound > BOUND_FINITE_MAX || bound + entry_bound > BOUND_FINITE_MAX - 1) {
          fast = false;
        }
        if (bound > multiplier_bound) multiplier_bound = bound;
        last_update = j;
      }
    }
    for (int32_t j = k + 1; j < n; ++j) {
      const int32_t r = row_perm[j];
      const double m = a[r * n + k] / pivot;
      a[r * n + k] = m;
      double* row_tail = a + (r * n + k + 1);
      if (!fast) {
        vec_axpy_literal(row_tail, row_tail, pivot_tail, tail, -m);
      } else if (tail >= 3) {
        // vec_axpy's own test: a zero multiplier (quiet) updates nothing.
        if (j == last_update) mxcsr_write(MXCSR_MODULE_STATE);
        if (!(m == 0.0)) vec_update_unbracketed(row_tail, pivot_tail, tail, -m);
      } else {
        // Lengths 1 and 2 are inline under the state in force in both paths.
        vec_axpy(row_tail, row_tail, pivot_tail, tail, -m);
      }
    }
    if (fast) entry_bound = entry_bound + multiplier_bound + 1;
  }

  const int32_t last = row_perm[n - 1];
  if (ordered_less(__builtin_fabs(a[last * n + n - 1]) * row_scale[last], LIN_PIVOT_TOL)) return LIN_SMALL_LAST_PIVOT;
  if (zero_row) return LIN_ZERO_ROW;
  return LIN_OK;
}

}  // namespace

int32_t lin_factor(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign) {
  return factor(a, n, row_scale, row_perm, perm_sign, true);
}

int32_t lin_factor_literal(double* a, int32_t n, double* row_scale, int32_t* row_perm, int32_t* perm_sign) {
  return factor(a, n, row_scale, row_perm, perm_sign, false);
}

}  // namespace zbk
