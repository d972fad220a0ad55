// Test helpers for the dense solver and the log-determinant: guarded arrays
// and work areas, so that every test also sees a read or write outside them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "numeric/bits.h"
#include "numeric/exp.h"
#include "numeric/lin_factor.h"
#include "numeric/lin_solve.h"
#include "platform/log.h"

namespace zbk::test {

// The pattern of every byte that no call may touch.
inline constexpr uint64_t GUARD_BITS = UINT64_C(0x5A5A5A5A5A5A5A5A);
inline constexpr size_t GUARD = 4;  // doubles on each side

// An array of doubles with guard cells on both sides.
class guarded_array {
 public:
  guarded_array(std::initializer_list<double> values) : guarded_array(std::vector<double>(values)) {}
  explicit guarded_array(const std::vector<double>& values) : n_(values.size()), cells_(values.size() + 2 * GUARD) {
    std::fill(cells_.begin(), cells_.end(), from_bits(GUARD_BITS));
    std::copy(values.begin(), values.end(), cells_.begin() + GUARD);
  }
  double* data() { return cells_.data() + GUARD; }
  double operator[](size_t i) const { return cells_[GUARD + i]; }
  size_t size() const { return n_; }
  std::vector<double> values() const { return {cells_.begin() + GUARD, cells_.begin() + GUARD + n_}; }
  bool guards_intact() const {
    for (size_t i = 0; i < GUARD; ++i)
      if (as_bits(cells_[i]) != GUARD_BITS || as_bits(cells_[GUARD + n_ + i]) != GUARD_BITS) return false;
    return true;
  }

 private:
  size_t n_;
  std::vector<double> cells_;
};

// A lin_work area of order n: 28*n bytes, 8-byte aligned, every byte of it and
// of the guards around it set to the guard pattern before the call.
class work_area {
 public:
  explicit work_area(int32_t n)
      : n_(n), bytes_(static_cast<size_t>(lin_work_bytes(n))), cells_((bytes_ + 7) / 8 + 2 * GUARD) {
    std::fill(cells_.begin(), cells_.end(), from_bits(GUARD_BITS));
  }
  void* data() { return cells_.data() + GUARD; }
  lin_work_blocks blocks() { return lin_work_split(data(), n_); }
  std::vector<int32_t> perm() { return {blocks().row_perm, blocks().row_perm + n_}; }
  // True when the bytes [from, to) of the area still hold the guard pattern.
  bool untouched(size_t from, size_t to) const {
    const auto* base = reinterpret_cast<const unsigned char*>(cells_.data() + GUARD);
    for (size_t i = from; i < to; ++i)
      if (base[i] != 0x5A) return false;
    return true;
  }
  bool guards_intact() const {
    const auto* all = reinterpret_cast<const unsigned char*>(cells_.data());
    const size_t total = cells_.size() * sizeof(double);
    for (size_t i = 0; i < GUARD * sizeof(double); ++i)
      if (all[i] != 0x5A) return false;
    for (size_t i = GUARD * sizeof(double) + bytes_; i < total; ++i)
      if (all[i] != 0x5A) return false;
    return true;
  }
  // x_scratch and rhs_copy: the first 16*n bytes.
  bool scratch_untouched() const { return untouched(0, 16 * static_cast<size_t>(n_)); }

 private:
  int32_t n_;
  size_t bytes_;
  std::vector<double> cells_;
};

inline bool is_permutation_of_order(const std::vector<int32_t>& perm) {
  std::vector<int32_t> sorted = perm;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<int32_t>(i)) return false;
  return true;
}

// sign * exp(sum of log|u|) over the factors in pivot order, with the
// platform's logarithm of this processor: the determinant is exact relative
// to it, not across processors.
inline double det_from_factors(std::initializer_list<double> factors, int sign) {
  double sum = 0.0;
  for (double u : factors) sum = sum + platform_log(__builtin_fabs(u));
  return static_cast<double>(sign) * num_exp(sum);
}

inline double log_sum_of(std::initializer_list<double> factors) {
  double sum = 0.0;
  for (double u : factors) sum = sum + platform_log(__builtin_fabs(u));
  return sum;
}

// The 4 x 4 matrix whose elimination is exact in doubles and exchanges rows at
// every column: pivot order (2, 3, 1, 0), three exchanges, det = -96.
inline std::vector<double> exact_matrix_4() {
  return {2, 4,  -1, -1,  //
          1, -2, 2,  1,   //
          8, 8,  -4, 8,   //
          2, -2, 1,  2};
}

}  // namespace zbk::test
