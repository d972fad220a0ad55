// The body of the engine's dense factorisation (arl_engine_factor, see
// charts/arl_engine_solvers.h), compiled twice: as it is in
// charts/arl_engine.cpp (FORM 0) and for AVX in charts/arl_engine_avx.cpp
// (FORM 1), where the row updates are four wide. Each entry takes the same
// rounded operations in the same order in both, so they give the same bits;
// arl_engine_factor takes the AVX form where the processor and the
// operating system have AVX. Not installed.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "charts/arl_engine.h"
#include "charts/rl_internal.h"
#include "numeric/bits.h"

namespace zbk::engine_factor {

inline constexpr uint64_t MAGNITUDE_BITS = 0x7FFFFFFFFFFFFFFF;
inline constexpr uint64_t INFINITY_BITS = 0x7FF0000000000000;
inline constexpr double PIVOT_FLOOR = 0x1p-48;  // 3.55e-15: a pivot below this fraction of the largest entry is negligible

// Inlined into each form (always_inline), so that it is compiled for the
// form's target: FORM only keeps the two instances apart.
template <int FORM>
[[gnu::always_inline]] inline int32_t factor(double* a, int32_t n, double* carry, double* scratch, double* big_out) {
  if (n < 1) return ARL_ENGINE_BAD_NODES;
  const int64_t m = n;
  // Growth guard: bound[r] is an upper bound of |entries| of row r. An update
  // x - f*y with |f| <= 1 and |x|, |y| within bounds of at most 2^900 stays
  // finite; the bound of the updated row grows by |f| times the pivot row's,
  // and is recomputed from the row itself when it passes 2^600, so a loose
  // bound never refuses a sound system.
  // The last nonzero column of each row (rows of the Nystrom matrix for small
  // weights are banded: the density is cut to 0 far from the diagonal) limits
  // each update to the pivot row's extent. Column numbers are whole numbers
  // held in doubles, exact below 2^53.
  double* const last = scratch;
  double* const bound = scratch + m;
  double big = 0.0;
  for (int64_t r = 0; r < m; ++r) {
    const double* const row = a + r * m;
    // On the bit patterns, so that no entry reaches a floating-point
    // comparison before it is known to be finite (a NaN would fault there,
    // an infinity in an update: refused), and the loop has no branch: the
    // magnitudes' patterns order as the magnitudes do, and one at or above
    // the infinity's is not finite.
    uint64_t row_bits = 0;
    uint64_t not_finite = 0;
    for (int64_t c = 0; c < m; ++c) {
      const uint64_t u = as_bits(row[c]) & MAGNITUDE_BITS;
      not_finite |= u >= INFINITY_BITS ? 1u : 0u;
      row_bits = u > row_bits ? u : row_bits;
    }
    if (not_finite != 0) return ARL_ENGINE_BAD_ARGUMENT;
    const double row_big = from_bits(row_bits);
    int64_t row_last = m - 1;
    while (row_last >= 0 && row[row_last] == 0.0) --row_last;
    last[r] = static_cast<double>(row_last);
    bound[r] = row_big;
    if (row_big > big) big = row_big;
  }
  if (!(big <= rl_internal::GROWTH_LIMIT)) return ARL_ENGINE_SINGULAR;
  for (int64_t col = 0; col < m; ++col) {
    int64_t best = col;
    double best_abs = std::fabs(a[col * m + col]);
    for (int64_t r = col + 1; r < m; ++r) {
      const double v = std::fabs(a[r * m + col]);
      if (v > best_abs) {
        best = r;
        best_abs = v;
      }
    }
    if (best_abs < PIVOT_FLOOR * big || best_abs == 0.0) return ARL_ENGINE_SINGULAR;
    if (best != col) {
      double* const p = a + best * m;
      double* const q = a + col * m;
      for (int64_t c = 0; c < m; ++c) {  // the multipliers move with their rows
        const double t = p[c];
        p[c] = q[c];
        q[c] = t;
      }
      if (carry != nullptr) std::swap(carry[best], carry[col]);
      std::swap(last[best], last[col]);
      std::swap(bound[best], bound[col]);
    }
    const double* const pivot_row = a + col * m;
    const double pivot = pivot_row[col];
    const int64_t pivot_last = static_cast<int64_t>(last[col]);
    const double pivot_bound = bound[col];
    for (int64_t r = col + 1; r < m; ++r) {
      double* const row = a + r * m;
      if (row[col] == 0.0) continue;
      const double f = row[col] / pivot;  // |f| <= 1 by the choice of pivot
      row[col] = f;
      for (int64_t c = col + 1; c <= pivot_last; ++c) row[c] = row[c] - f * pivot_row[c];
      if (static_cast<double>(pivot_last) > last[r]) last[r] = static_cast<double>(pivot_last);
      double row_bound = bound[r] + std::fabs(f) * pivot_bound;
      if (row_bound > 0x1p+600) {
        row_bound = 0.0;
        for (int64_t c = col + 1; c < m; ++c) {
          const double v = std::fabs(row[c]);
          if (v > row_bound) row_bound = v;
        }
        if (!(row_bound <= rl_internal::GROWTH_LIMIT)) return ARL_ENGINE_SINGULAR;
      }
      bound[r] = row_bound;
      if (row_bound > big) big = row_bound;
    }
  }
  *big_out = big;
  return ARL_ENGINE_OK;
}

}  // namespace zbk::engine_factor
