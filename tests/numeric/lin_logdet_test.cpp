/*
 * Calls lin_logdet on small matrices and compares the return code, the sign and log|det| bit for
 * bit with expected values. Matrices and work areas sit in guarded buffers, so a test can check
 * after the call that nothing beyond them was written. The call factorises the matrix in place and
 * leaves the permutation and row scales in the work area, so each case needs its own copies. Later
 * tests compare those leftovers with the solver's and pass them on to its solve-only mode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/fault_guard.h"
#include "module/contract/call_contract.h"
#include "numeric/lin_logdet.h"
#include "numeric/lin_solve.h"
#include "numeric/solver_support.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using test::guarded_array;
using test::log_sum_of;
using test::work_area;

// The pattern is a NaN, which is unequal even to itself, so the tests compare its bits.
constexpr uint64_t FAILURE_LOG = 0xFFFFB20000000000;  // missing value of letter M

// Runs lin_logdet under the fault guard. A fault is reported here and also leaves -12345 in code,
// so the caller's comparison with the expected code fails too.
int32_t logdet(double* a, logdet_result* result, int32_t n, void* work) {
  int32_t code = -12345;
  auto outcome = host::run_guarded_fn([&] { code = lin_logdet(a, result, n, work); });
  EXPECT_FALSE(outcome.faulted) << "fault 0x" << std::hex << outcome.code;
  return code;
}

TEST(LinLogdet, FailureValueIsTheMissingValueOfM) { EXPECT_EQ(missing_value_for('M'), FAILURE_LOG); }

// The sign and log|det|; the logarithm is exact relative to the platform's
// log, so the expectation is formed with it in pivot order.
TEST(LinLogdet, SignAndLogarithmOfTheDeterminant) {
  // The permutation case shows how the two results separate: one row exchange gives pivots 1 and
  // 1, so the logarithms sum to 0 while the exchange alone makes the sign -1. The 1e300 case has
  // the determinant 1e900, which no double holds, yet its logarithm is only about 2072.3.
  struct logdet_case {
    const char* what;
    int32_t n;
    std::vector<double> a;
    // Bit pattern of the expected sign: 0x3FF0000000000000 is +1, 0xBFF0000000000000 is -1.
    uint64_t sign;
    double log_abs_det;
  } cases[] = {
      {"n = 1, a = -3", 1, {-3}, 0xBFF0000000000000, log_sum_of({3})},
      {"identity of order 1", 1, {1}, 0x3FF0000000000000, 0.0},
      {"identity of order 5",
       5,
       {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
       0x3FF0000000000000,
       0.0},
      {"permutation (0, 1), (1, 0)", 2, {0, 1, 1, 0}, 0xBFF0000000000000, 0.0},
      // No cut-offs: the determinant mode of the solver would answer 100.
      {"diag(1e200, 1e-200)", 2, {1e200, 0, 0, 1e-200}, 0x3FF0000000000000, log_sum_of({1e200, 1e-200})},
      {"diag(1e300, 1e300, 1e300), far beyond the largest double",
       3,
       {1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300},
       0x3FF0000000000000,
       log_sum_of({1e300, 1e300, 1e300})},
      {"diag(-1e-300, 1e-300), far below the smallest",
       2,
       {-1e-300, 0, 0, 1e-300},
       0xBFF0000000000000,
       log_sum_of({1e-300, 1e-300})},
      // Three exchanges, factors 8, -4, 1, -3: det = -96.
      {"exact 4 x 4", 4, test::exact_matrix_4(), 0xBFF0000000000000, log_sum_of({8, 4, 1, 3})},
  };
  for (const auto& c : cases) {
    guarded_array a(c.a);
    work_area work(c.n);
    // Both fields start at 7.0, which no case expects, so a field left unwritten fails its
    // comparison.
    logdet_result result{7.0, 7.0};
    EXPECT_EQ(logdet(a.data(), &result, c.n, work.data()), LIN_OK) << c.what;
    EXPECT_BITS(result.sign, c.sign) << c.what;
    EXPECT_BITS(result.log_abs_det, as_bits(c.log_abs_det)) << c.what;
    EXPECT_TRUE(work.scratch_untouched()) << c.what;
    EXPECT_TRUE(a.guards_intact() && work.guards_intact()) << c.what;
  }
}

TEST(LinLogdet, FailuresGiveTheFailureRecord) {
  struct fail_case {
    const char* what;
    int32_t n;
    std::vector<double> a;
    // The code depends on where elimination stops. One zero row of three still allows two good
    // pivots and fails at the last; two zero rows leave nothing to pivot on at the second step,
    // which is not the last. In the tolerance case the off-diagonal zero leaves the corner entry
    // unchanged, so the last pivot is exactly that value, about 5.7e-14.
    int32_t code;
  } cases[] = {
      {"singular (1, 2), (2, 4)", 2, {1, 2, 2, 4}, LIN_SMALL_LAST_PIVOT},
      {"n = 1, a = 0", 1, {0}, LIN_SMALL_LAST_PIVOT},
      {"one zero row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}, LIN_SMALL_LAST_PIVOT},
      {"two zero rows", 3, {0, 0, 0, 1, 2, 3, 0, 0, 0}, LIN_SMALL_PIVOT},
      {"last pivot one ulp below the tolerance", 2, {1, 0, 1, from_bits(0x3D30000000000001)}, LIN_SMALL_LAST_PIVOT},
  };
  for (const auto& c : cases) {
    guarded_array a(c.a);
    work_area work(c.n);
    logdet_result result{7.0, 7.0};
    EXPECT_EQ(logdet(a.data(), &result, c.n, work.data()), c.code) << c.what;
    EXPECT_BITS(result.sign, 0x0000000000000000) << c.what;
    EXPECT_BITS(result.log_abs_det, FAILURE_LOG) << c.what;
    EXPECT_TRUE(work.scratch_untouched()) << c.what;
    EXPECT_TRUE(a.guards_intact() && work.guards_intact()) << c.what;
  }

  // Masked exceptions: a row of NaNs scans as a zero row (code 1).
  guarded_array a({1, 2, from_bits(0x7FF8000000000000), from_bits(0x7FF8000000000000)});
  work_area work(2);
  logdet_result result{7.0, 7.0};
  int32_t code = -12345;
  // Called directly because the exception mask must be set inside the guarded function, just
  // before the call, and the logdet helper has no place for that.
  host::run_guarded_fn([&] {
    mxcsr_write(MXCSR_ALL_MASKED);
    code = lin_logdet(a.data(), &result, 2, work.data());
  });
  EXPECT_EQ(code, LIN_ZERO_ROW);
  EXPECT_BITS(result.sign, 0x0000000000000000);
  EXPECT_BITS(result.log_abs_det, FAILURE_LOG);
}

// Orders outside 1..46340: LIN_BAD_ORDER and the failure record, with A and
// the work area never touched (null here).
TEST(LinLogdet, RefusesOrdersOutsideItsRange) {
  // The limit keeps n * n within int32_t: 46340 squared is 2147395600, while 46341 squared is
  // 2147488281, above INT32_MAX.
  for (int32_t n : {0, -1, INT32_MIN, LIN_MAX_ORDER + 1, INT32_MAX}) {
    logdet_result result{7.0, 7.0};
    EXPECT_EQ(logdet(nullptr, &result, n, nullptr), LIN_BAD_ORDER) << n;
    EXPECT_BITS(result.sign, 0x0000000000000000) << n;
    EXPECT_BITS(result.log_abs_det, FAILURE_LOG) << n;
  }
}

// The same factorisation as the solver's: the same factors, permutation and
// scales, bit for bit; the solver's determinant is sign * exp(log_abs_det);
// and the solver's solve-only mode accepts the factors.
TEST(LinLogdet, SharesTheSolversFactorisation) {
  const std::vector<double> matrix = {3,   1,  -2, 1,   0.5,    //
                                      0.7, 5,  1,  2,   -1,     //
                                      -1,  2,  6,  0.3, 2,      //
                                      2,   -3, 1,  7,   0.125,  //
                                      9,   1,  1,  -1,  3};
  // Two copies of one matrix, since each routine overwrites its input with the factors.
  guarded_array a_log(matrix), a_det(matrix);
  work_area work_log(5), work_det(5);
  logdet_result result{};
  double det = 0.0;
  ASSERT_EQ(logdet(a_log.data(), &result, 5, work_log.data()), LIN_OK);
  int32_t code = -1;
  // In determinant mode the second argument receives the determinant instead of holding a
  // right-hand side.
  host::run_guarded_fn([&] { code = lin_solve(a_det.data(), &det, 5, 1, work_det.data(), LIN_DETERMINANT); });
  ASSERT_EQ(code, LIN_OK);
  // memcmp compares bit patterns, so even +0 against -0 would count as a difference.
  EXPECT_TRUE(std::memcmp(a_log.values().data(), a_det.values().data(), 25 * sizeof(double)) == 0);
  EXPECT_EQ(work_log.perm(), work_det.perm());
  EXPECT_TRUE(std::memcmp(work_log.blocks().row_scale, work_det.blocks().row_scale, 5 * sizeof(double)) == 0);
  double expected_det = 0.0;
  // The exponential is evaluated under the guard as well, like the solver's own run, because the
  // comparison below allows no rounding difference.
  host::run_guarded_fn([&] { expected_det = result.sign * num_exp(result.log_abs_det); });
  EXPECT_BITS(det, as_bits(expected_det));

  guarded_array b({1, 2, 3, 4, 5}), b_ref({1, 2, 3, 4, 5});
  // Solve-only mode takes the factors together with the work area of the call that produced them,
  // so each matrix stays paired with its own work area.
  host::run_guarded_fn([&] {
    code = lin_solve(a_log.data(), b.data(), 5, 1, work_log.data(), LIN_SOLVE_ONLY);
    lin_solve(a_det.data(), b_ref.data(), 5, 1, work_det.data(), LIN_SOLVE_ONLY);
  });
  EXPECT_EQ(code, LIN_OK);
  EXPECT_TRUE(std::memcmp(b.values().data(), b_ref.values().data(), 5 * sizeof(double)) == 0);
}

// Whatever the entries hold, nothing outside A and the work area is read or
// written, and x_scratch and rhs_copy are never touched.
TEST(LinLogdet, NonFiniteEntriesStayInsideTheArrays) {
  // Infinity of either sign, a quiet NaN, a value whose products soon overflow, and zero.
  const double specials[] = {from_bits(0x7FF0000000000000), from_bits(0xFFF0000000000000),
                             from_bits(0x7FF8000000000000), 1e308, 0.0};
  uint64_t state = 777;
  for (int32_t n = 1; n <= 5; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> matrix(n * n);
      for (double& v : matrix) {
        // A fixed seed and unsigned wrap-around modulo 2^64 give the same matrices on every run.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 24 bits, so the cast cannot go negative; the remainder 0..8 becomes an
        // integer from -4 to 4.
        v = static_cast<double>(static_cast<int32_t>(state >> 40) % 9) - 4.0;
      }
      state = state * 6364136223846793005u + 1442695040888963407u;
      // One random entry is replaced by a special value. The shifts skip the lowest bits of the
      // state, which repeat with short periods in such a generator.
      matrix[(state >> 33) % matrix.size()] = specials[(state >> 20) % 5];
      guarded_array a(matrix);
      work_area work(n);
      logdet_result result{};
      // The return code and result are not compared, since they vary with the matrix; only the
      // memory checks below matter.
      host::run_guarded_fn([&] {
        mxcsr_write(MXCSR_ALL_MASKED);
        lin_logdet(a.data(), &result, n, work.data());
      });
      EXPECT_TRUE(a.guards_intact() && work.guards_intact()) << "n = " << n << " trial " << trial;
      EXPECT_TRUE(work.scratch_untouched()) << "n = " << n << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace zbk
