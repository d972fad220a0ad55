// Dense linear solver: Gaussian elimination with scaled partial pivoting.
#pragma once

#include <cstdint>

namespace zbk {

inline constexpr int32_t LIN_FACTOR_SOLVE = 0;
inline constexpr int32_t LIN_SOLVE_ONLY = 1;
inline constexpr int32_t LIN_DETERMINANT = 2;

inline constexpr int32_t LIN_OK = 0;
inline constexpr int32_t LIN_ZERO_ROW = 1;
inline constexpr int32_t LIN_SMALL_PIVOT = 2;
inline constexpr int32_t LIN_SMALL_LAST_PIVOT = 3;
inline constexpr int32_t LIN_DET_OVERFLOW = 100;

// Bytes of the work area for order n: x_scratch, rhs_copy, row_scale (n doubles
// each) and row_perm (n 32-bit integers).
inline constexpr int64_t lin_work_bytes(int32_t n) { return 28 * static_cast<int64_t>(n); }

int32_t lin_solve(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode);

}  // namespace zbk
