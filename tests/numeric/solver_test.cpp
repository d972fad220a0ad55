#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/lin_solve.h"
#include "numeric/solver_support.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using test::det_from_factors;
using test::guarded_array;
using test::work_area;

constexpr int32_t NOT_RETURNED = -12345;

// lin_solve under the module control state (or with everything masked),
// expecting no fault.
int32_t solve(double* a, double* b, int32_t n, int32_t nrhs, void* work, int32_t mode, bool masked = false) {
  int32_t code = NOT_RETURNED;
  auto outcome = host::run_guarded_fn([&] {
    if (masked) mxcsr_write(MXCSR_ALL_MASKED);
    code = lin_solve(a, b, n, nrhs, work, mode);
  });
  EXPECT_FALSE(outcome.faulted) << "fault 0x" << std::hex << outcome.code;
  return code;
}

TEST(LinSolve, ConstantsHaveTheirBitPatterns) {
  EXPECT_BITS(LIN_PIVOT_TOL, 0x3D30000000000002);
  EXPECT_BITS(LIN_DET_FACTOR_MAX, 0x5FF0000000000087);
  EXPECT_BITS(LIN_DET_FACTOR_MIN, 0x20000000002302AC);
  EXPECT_BITS(LIN_DET_LOG_MAX, 0x40862E42FEFA39EF);
  EXPECT_BITS(LIN_DET_OVERFLOW_VALUE, 0x7FEFFFFFFFFFFFFF);
  EXPECT_EQ(lin_work_bytes(24), 672);
}

// The factorisation: pivot order, stored factors and row scales, by exact cases.
TEST(LinSolve, FactorisesWithScaledPivotingAndTheFirstPositionTieBreak) {
  struct factor_case {
    const char* what;
    int32_t n;
    std::vector<double> a;
    int32_t code;
    std::vector<int32_t> perm;
    std::vector<uint64_t> factors;  // A afterwards, row-major
    std::vector<uint64_t> scales;
  } cases[] = {
      // Scales 1 and 0.5 make both candidates 1.0: the first position wins
      // although 2 > 1 unscaled. Multiplier 2 stored in A[1][0].
      {"scaled tie (1, 0), (2, 1)",
       2,
       {1, 0, 2, 1},
       LIN_OK,
       {0, 1},
       {0x3FF0000000000000, 0x0000000000000000, 0x4000000000000000, 0x3FF0000000000000},
       {0x3FF0000000000000, 0x3FE0000000000000}},
      {"permutation (0, 1), (1, 0)",
       2,
       {0, 1, 1, 0},
       LIN_OK,
       {1, 0},
       {0x0000000000000000, 0x3FF0000000000000, 0x3FF0000000000000, 0x0000000000000000},
       {0x3FF0000000000000, 0x3FF0000000000000}},
      // Candidates 0.5 and 0.5: row 0 pivots, the last pivot is 0.
      {"singular (1, 2), (2, 4)",
       2,
       {1, 2, 2, 4},
       LIN_SMALL_LAST_PIVOT,
       {0, 1},
       {0x3FF0000000000000, 0x4000000000000000, 0x4000000000000000, 0x0000000000000000},
       {0x3FE0000000000000, 0x3FD0000000000000}},
      // Exact elimination with an exchange at every column; the first column's
      // row updates have length 3 and go through the delegated update.
      {"exact 4 x 4",
       4,
       test::exact_matrix_4(),
       LIN_OK,
       {2, 3, 1, 0},
       {0x3FD0000000000000, 0xBFE0000000000000, 0x3FF0000000000000, 0xC008000000000000,   // 1/4, -1/2, 1, -3
        0x3FC0000000000000, 0x3FE8000000000000, 0x3FF0000000000000, 0x0000000000000000,   // 1/8, 3/4, 1, 0
        0x4020000000000000, 0x4020000000000000, 0xC010000000000000, 0x4020000000000000,   // 8, 8, -4, 8
        0x3FD0000000000000, 0xC010000000000000, 0x4000000000000000, 0x0000000000000000},  // 1/4, -4, 2, 0
       {0x3FD0000000000000, 0x3FE0000000000000, 0x3FC0000000000000, 0x3FE0000000000000}},
  };
  for (const auto& c : cases) {
    guarded_array a(c.a);
    work_area work(c.n);
    EXPECT_EQ(solve(a.data(), nullptr, c.n, 0, work.data(), LIN_FACTOR_SOLVE), c.code) << c.what;
    EXPECT_EQ(work.perm(), c.perm) << c.what;
    for (int32_t i = 0; i < c.n * c.n; ++i) EXPECT_BITS(a[i], c.factors[i]) << c.what << " element " << i;
    for (int32_t r = 0; r < c.n; ++r) EXPECT_BITS(work.blocks().row_scale[r], c.scales[r]) << c.what << " scale " << r;
    EXPECT_TRUE(a.guards_intact() && work.guards_intact()) << c.what;
    EXPECT_TRUE(work.scratch_untouched()) << c.what << ": no right-hand side, no scratch";
  }
}

// The scaled pivot against LIN_PIVOT_TOL: equal passes, one ulp below fails.
TEST(LinSolve, PivotToleranceBoundary) {
  const double tol = from_bits(0x3D30000000000002);
  const double below = from_bits(0x3D30000000000001);
  const double two_pow_m44 = from_bits(0x3D30000000000000);
  struct tol_case {
    const char* what;
    std::vector<double> a;
    int32_t code;
  } cases[] = {
      // Rows (1, 0), (1, c): a tie in column 0 keeps row 0, the multiplier is
      // 1 and the last pivot is c with scale 1.
      {"last pivot equal to the tolerance", {1, 0, 1, tol}, LIN_OK},
      {"last pivot one ulp below", {1, 0, 1, below}, LIN_SMALL_LAST_PIVOT},
      {"last pivot 2^-44", {1, 0, 1, two_pow_m44}, LIN_SMALL_LAST_PIVOT},
      // Rows (t, 1), (0, 1): the column-0 pivot is t with scale 1.
      {"column pivot equal to the tolerance", {tol, 1, 0, 1}, LIN_OK},
      {"column pivot one ulp below", {below, 1, 0, 1}, LIN_SMALL_PIVOT},
  };
  for (const auto& c : cases) {
    for (int32_t mode : {LIN_FACTOR_SOLVE, LIN_DETERMINANT}) {
      guarded_array a(c.a);
      double b[2] = {7, 7};
      work_area work(2);
      EXPECT_EQ(solve(a.data(), b, 2, 1, work.data(), mode), c.code) << c.what << ", mode " << mode;
    }
  }
}

// Zero rows and the fixed check order: small pivot (2), small last pivot (3),
// zero row (1). A failure leaves B alone in mode 0 and writes +0.0 in mode 2.
TEST(LinSolve, FailuresInTheirCheckOrder) {
  const double nan = from_bits(0x7FF8000000000000);
  struct fail_case {
    const char* what;
    int32_t n;
    std::vector<double> a;
    bool masked;
    int32_t code;
  } cases[] = {
      {"n = 1, a = 0: the last-pivot test comes first", 1, {0}, false, LIN_SMALL_LAST_PIVOT},
      {"one zero row ends at the last position", 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}, false, LIN_SMALL_LAST_PIVOT},
      {"two zero rows", 3, {0, 0, 0, 0, 0, 0, 1, 2, 3}, false, LIN_SMALL_PIVOT},
      {"zero column", 3, {1, 0, 2, 3, 0, 4, 5, 0, 7}, false, LIN_SMALL_PIVOT},
      // With every exception masked a row of NaNs scans as a zero row (no
      // candidate beats 0) and its NaN last pivot fails no ordered test.
      {"a row of NaNs, exceptions masked", 2, {1, 2, nan, nan}, true, LIN_ZERO_ROW},
  };
  for (const auto& c : cases) {
    const std::vector<double> rhs(c.n, 7.0);
    guarded_array a(c.a), b(rhs);
    work_area work(c.n);
    EXPECT_EQ(solve(a.data(), b.data(), c.n, 1, work.data(), LIN_FACTOR_SOLVE, c.masked), c.code) << c.what;
    for (int32_t i = 0; i < c.n; ++i) EXPECT_BITS(b[i], 0x401C000000000000) << c.what << ": B changed";
    EXPECT_TRUE(work.scratch_untouched()) << c.what;

    guarded_array a2(c.a), det({7.0});
    work_area work2(c.n);
    EXPECT_EQ(solve(a2.data(), det.data(), c.n, 1, work2.data(), LIN_DETERMINANT, c.masked), c.code) << c.what;
    EXPECT_BITS(det[0], 0x0000000000000000) << c.what;
    EXPECT_TRUE(a.guards_intact() && b.guards_intact() && work.guards_intact() && det.guards_intact()) << c.what;
  }
}

// Determinants: exp of the summed logarithms, the per-factor cut-offs in
// pivot order (overflow first), and the cut-off of the sum.
TEST(LinSolve, DeterminantFromSummedLogarithmsAndItsCutOffs) {
  const double max_factor = from_bits(0x5FF0000000000087);
  const double above_max = from_bits(0x5FF0000000000088);
  const double min_factor = from_bits(0x20000000002302AC);
  const double below_min = from_bits(0x20000000002302AB);
  struct det_case {
    const char* what;
    int32_t n;
    std::vector<double> a;
    int32_t code;
    double det;
  } cases[] = {
      {"permutation matrix", 2, {0, 1, 1, 0}, LIN_OK, from_bits(0xBFF0000000000000)},  // -1
      {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, LIN_OK, from_bits(0x3FF0000000000000)},
      {"n = 1, a = -3", 1, {-3}, LIN_OK, det_from_factors({-3}, -1)},
      // One exchange and a negative factor: the signs cancel.
      {"(0, 2), (-3, 0)", 2, {0, 2, -3, 0}, LIN_OK, det_from_factors({-3, 2}, +1)},
      {"exact 4 x 4 (three exchanges, two negative factors)", 4, test::exact_matrix_4(), LIN_OK,
       det_from_factors({8, -4, 1, -3}, -1)},
      {"diag(1e200, 1e-200): the first factor is too large",
       2,
       {1e200, 0, 0, 1e-200},
       LIN_DET_OVERFLOW,
       from_bits(0x7FEFFFFFFFFFFFFF)},
      {"diag(-1e200, 1e-200): the overflow value is positive",
       2,
       {-1e200, 0, 0, 1e-200},
       LIN_DET_OVERFLOW,
       from_bits(0x7FEFFFFFFFFFFFFF)},
      {"diag(1e-200, 1e200): the first factor is too small",
       2,
       {1e-200, 0, 0, 1e200},
       LIN_OK,
       from_bits(0x0000000000000000)},
      {"diag(-below min, 1): +0.0", 2, {-below_min, 0, 0, 1}, LIN_OK, from_bits(0x0000000000000000)},
      {"largest admissible factor", 2, {max_factor, 0, 0, 1}, LIN_OK, det_from_factors({max_factor, 1}, 1)},
      {"one ulp above it", 2, {above_max, 0, 0, 1}, LIN_DET_OVERFLOW, from_bits(0x7FEFFFFFFFFFFFFF)},
      {"smallest admissible factor", 2, {1, 0, 0, -min_factor}, LIN_OK, det_from_factors({1, -min_factor}, -1)},
      {"one ulp below it", 2, {1, 0, 0, below_min}, LIN_OK, from_bits(0x0000000000000000)},
      // log sum about -1727: the exponential underflows to +0 silently.
      {"diag(1e-150) of order 5",
       5,
       {1e-150, 0, 0, 0, 0, 0, 1e-150, 0, 0, 0, 0, 0, 1e-150, 0, 0, 0, 0, 0, 1e-150, 0, 0, 0, 0, 0, 1e-150},
       LIN_OK,
       from_bits(0x0000000000000000)},
  };
  for (const auto& c : cases) {
    guarded_array a(c.a), det({7.0});
    work_area work(c.n);
    // nrhs is ignored in this mode.
    EXPECT_EQ(solve(a.data(), det.data(), c.n, -3, work.data(), LIN_DETERMINANT), c.code) << c.what;
    EXPECT_BITS(det[0], as_bits(c.det)) << c.what;
    EXPECT_TRUE(a.guards_intact() && det.guards_intact() && work.guards_intact()) << c.what;
    EXPECT_TRUE(work.scratch_untouched()) << c.what;
  }
}

// diag(2^512, 2^512): each factor passes its test, and the log sum is exactly
// the log of the largest double, whose exponential overflows. The sum's test
// refuses it as too large rather than letting the overflow trap.
TEST(LinSolve, DeterminantRefusesALogSumEqualToTheBound) {
  const double p512 = from_bits(0x5FF0000000000000);        // 2^512
  const double just_below = from_bits(0x5FEFFFFFFFFFF800);  // 2^512 (1 - 2^-42)
  const double sum = test::log_sum_of({p512, p512});
  if (as_bits(sum) != as_bits(LIN_DET_LOG_MAX))
    GTEST_SKIP() << "the platform log gives 2 log(2^512) = " << test::hex(sum) << ", not the bound";
  guarded_array a({p512, 0, 0, p512}), det({7.0});
  work_area work(2);
  EXPECT_EQ(solve(a.data(), det.data(), 2, 1, work.data(), LIN_DETERMINANT), LIN_DET_OVERFLOW);
  EXPECT_BITS(det[0], 0x7FEFFFFFFFFFFFFF);

  // A sum a few ulps lower is admitted and gives a finite determinant.
  ASSERT_LT(test::log_sum_of({p512, just_below}), LIN_DET_LOG_MAX);
  guarded_array b({p512, 0, 0, just_below});
  EXPECT_EQ(solve(b.data(), det.data(), 2, 1, work.data(), LIN_DETERMINANT), LIN_OK);
  EXPECT_BITS(det[0], as_bits(det_from_factors({p512, just_below}, 1)));
  EXPECT_TRUE(std::isfinite(det[0]));
}

// Several right-hand sides in one row-major B, each column in place.
TEST(LinSolve, SolvesSeveralRightHandSides) {
  // Columns: b = A (1, -2, 3, 1/2) and b = A (-1/4, 5, 2, -1); all exact.
  guarded_array a(test::exact_matrix_4());
  guarded_array b({-9.5, 18.5,   //
                   11.5, -7.25,  //
                   -16, 22,      //
                   10, -10.5});
  work_area work(4);
  ASSERT_EQ(solve(a.data(), b.data(), 4, 2, work.data(), LIN_FACTOR_SOLVE), LIN_OK);
  const uint64_t want[8] = {0x3FF0000000000000, 0xBFD0000000000000,   // 1, -1/4
                            0xC000000000000000, 0x4014000000000000,   // -2, 5
                            0x4008000000000000, 0x4000000000000000,   // 3, 2
                            0x3FE0000000000000, 0xBFF0000000000000};  // 1/2, -1
  for (int i = 0; i < 8; ++i) EXPECT_BITS(b[i], want[i]) << "element " << i;
  // The scratch blocks hold the last column's solution and right-hand side.
  const lin_work_blocks w = work.blocks();
  const uint64_t x_last[4] = {0xBFD0000000000000, 0x4014000000000000, 0x4000000000000000, 0xBFF0000000000000};
  const uint64_t rhs_last[4] = {0x4032800000000000, 0xC01D000000000000, 0x4036000000000000, 0xC025000000000000};
  for (int i = 0; i < 4; ++i) {
    EXPECT_BITS(w.x_scratch[i], x_last[i]) << i;
    EXPECT_BITS(w.rhs_copy[i], rhs_last[i]) << i;
  }
  EXPECT_TRUE(a.guards_intact() && b.guards_intact() && work.guards_intact());
}

// A column's solution does not depend on the other columns: rounding and all,
// three columns at once give the bits of three single solves.
TEST(LinSolve, ColumnsAreSolvedIndependently) {
  const std::vector<double> matrix = {3,   1,  -2, 1,    //
                                      0.7, 5,  1,  2,    //
                                      -1,  2,  6,  0.3,  //
                                      2,   -3, 1,  7};
  const std::vector<double> columns[3] = {{1, 2, 3, 4}, {0.1, -0.2, 0.3, 1e-3}, {-7, 11, 13, 1e5}};
  std::vector<double> together(12);
  for (int i = 0; i < 4; ++i)
    for (int d = 0; d < 3; ++d) together[i * 3 + d] = columns[d][i];
  guarded_array a(matrix), b(together);
  work_area work(4);
  ASSERT_EQ(solve(a.data(), b.data(), 4, 3, work.data(), LIN_FACTOR_SOLVE), LIN_OK);
  for (int d = 0; d < 3; ++d) {
    guarded_array a1(matrix), b1(columns[d]);
    work_area work1(4);
    ASSERT_EQ(solve(a1.data(), b1.data(), 4, 1, work1.data(), LIN_FACTOR_SOLVE), LIN_OK);
    for (int i = 0; i < 4; ++i) EXPECT_BITS(b[i * 3 + d], as_bits(b1[i])) << "column " << d << " row " << i;
  }
}

// The factors of a factorising call serve any number of solve-only calls
// (mode 1 and every value other than 0 and 2), which change neither A nor
// row_perm. After result 100 of mode 2 the factors are complete too.
TEST(LinSolve, SolveOnlyReusesTheFactors) {
  guarded_array a(test::exact_matrix_4()), det({0.0});
  work_area work(4);
  ASSERT_EQ(solve(a.data(), det.data(), 4, 1, work.data(), LIN_DETERMINANT), LIN_OK);
  const std::vector<double> factors = a.values();
  const std::vector<int32_t> perm = work.perm();
  for (int32_t mode : {LIN_SOLVE_ONLY, 3, 7, -1, INT32_MIN, INT32_MAX}) {
    guarded_array b({18.5, -7.25, 22, -10.5});
    ASSERT_EQ(solve(a.data(), b.data(), 4, 1, work.data(), mode), LIN_OK) << mode;
    const uint64_t want[4] = {0xBFD0000000000000, 0x4014000000000000, 0x4000000000000000, 0xBFF0000000000000};
    for (int i = 0; i < 4; ++i) EXPECT_BITS(b[i], want[i]) << "mode " << mode << " row " << i;
    EXPECT_TRUE(std::memcmp(a.values().data(), factors.data(), 16 * sizeof(double)) == 0) << mode;
    EXPECT_EQ(work.perm(), perm) << mode;
  }

  // diag(1e200, 1e-200) ends mode 2 with 100 and complete factors.
  guarded_array d({1e200, 0, 0, 1e-200});
  work_area work_d(2);
  ASSERT_EQ(solve(d.data(), det.data(), 2, 1, work_d.data(), LIN_DETERMINANT), LIN_DET_OVERFLOW);
  guarded_array b({1e200, 1e-200});
  ASSERT_EQ(solve(d.data(), b.data(), 2, 1, work_d.data(), LIN_SOLVE_ONLY), LIN_OK);
  EXPECT_BITS(b[0], 0x3FF0000000000000);
  EXPECT_BITS(b[1], 0x3FF0000000000000);
}

// nrhs <= 0 means none: mode 0 factorises only, B is never touched (null).
// A solve-only call with n <= 0 or nrhs <= 0 touches nothing at all.
TEST(LinSolve, NoRightHandSides) {
  for (int32_t nrhs : {0, -1, INT32_MIN}) {
    guarded_array a({0, 1, 1, 0});
    work_area work(2);
    EXPECT_EQ(solve(a.data(), nullptr, 2, nrhs, work.data(), LIN_FACTOR_SOLVE), LIN_OK) << nrhs;
    EXPECT_EQ(work.perm(), (std::vector<int32_t>{1, 0})) << nrhs;
    EXPECT_TRUE(work.scratch_untouched()) << nrhs;
    EXPECT_EQ(solve(a.data(), nullptr, 2, nrhs, work.data(), LIN_SOLVE_ONLY), LIN_OK) << nrhs;
  }
  for (int32_t n : {0, -1, INT32_MIN})
    for (int32_t nrhs : {1, 0, -4})
      EXPECT_EQ(solve(nullptr, nullptr, n, nrhs, nullptr, LIN_SOLVE_ONLY), LIN_OK) << n << " " << nrhs;
}

// An order no factorisation can have (n < 1), or whose indices r*n + c leave
// the signed 32-bit range (n > 46340), is refused with LIN_BAD_ORDER before
// any array is touched (null here); mode 2 reports the determinant as 0.0.
TEST(LinSolve, RefusesOrdersOutsideItsRange) {
  for (int32_t n : {0, -1, INT32_MIN, LIN_MAX_ORDER + 1, INT32_MAX}) {
    EXPECT_EQ(solve(nullptr, nullptr, n, 1, nullptr, LIN_FACTOR_SOLVE), LIN_BAD_ORDER) << n;
    EXPECT_EQ(solve(nullptr, nullptr, n, 0, nullptr, LIN_FACTOR_SOLVE), LIN_BAD_ORDER) << n;
    double det = 7.0;
    EXPECT_EQ(solve(nullptr, &det, n, 1, nullptr, LIN_DETERMINANT), LIN_BAD_ORDER) << n;
    EXPECT_BITS(det, 0x0000000000000000) << n;
  }
  for (int32_t n : {LIN_MAX_ORDER + 1, INT32_MAX})
    EXPECT_EQ(solve(nullptr, nullptr, n, 1, nullptr, LIN_SOLVE_ONLY), LIN_BAD_ORDER) << n;
}

TEST(LinSolve, OrderOne) {
  struct one_case {
    double a, b;
    int32_t code;
    uint64_t x;
  } cases[] = {
      {4, 2, LIN_OK, 0x3FE0000000000000},                // 0.5
      {3, 1, LIN_OK, 0x3FD5555555555555},                // 1/3 rounded
      {-0.5, 3, LIN_OK, 0xC018000000000000},             // -6
      {1e-300, 1e-300, LIN_OK, 0x3FF0000000000000},      // scaled pivot 1e-300 * 1e300, about 1
      {0, 5, LIN_SMALL_LAST_PIVOT, 0x4014000000000000},  // B unchanged
  };
  for (const auto& c : cases) {
    guarded_array a({c.a}), b({c.b});
    work_area work(1);
    EXPECT_EQ(solve(a.data(), b.data(), 1, 1, work.data(), LIN_FACTOR_SOLVE), c.code) << c.a;
    EXPECT_BITS(b[0], c.x) << c.a;
    EXPECT_TRUE(a.guards_intact() && b.guards_intact() && work.guards_intact());
  }
}

// No provision is made for infinite or NaN entries, but whatever they hold,
// every read and write stays inside A, B and the work area, and row_perm
// stays a permutation. The calls start with every exception masked; from
// order 4 on the first delegated row update restores the module's masks, so a
// later NaN comparison may trap and end the call, which is fine here too.
TEST(LinSolve, NonFiniteEntriesStayInsideTheArrays) {
  const double specials[] = {from_bits(0x7FF0000000000000),
                             from_bits(0xFFF0000000000000),
                             from_bits(0x7FF8000000000000),
                             from_bits(0xFFFFD10000000000),
                             1e308,
                             0.0};
  uint64_t state = 12345;
  for (int32_t n = 1; n <= 6; ++n) {
    for (int trial = 0; trial < 24; ++trial) {
      std::vector<double> matrix(n * n);
      for (double& v : matrix) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        v = static_cast<double>(static_cast<int32_t>(state >> 40) % 17) - 8.0;
      }
      for (int k = 0; k <= trial % 3; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        matrix[(state >> 33) % matrix.size()] = specials[(state >> 20) % 6];
      }
      for (int32_t mode : {LIN_FACTOR_SOLVE, LIN_DETERMINANT}) {
        guarded_array a(matrix), b(std::vector<double>(2 * n, 1.0));
        work_area work(n);
        int32_t code = NOT_RETURNED;
        auto outcome = host::run_guarded_fn([&] {
          mxcsr_write(MXCSR_ALL_MASKED);
          code = lin_solve(a.data(), b.data(), n, 2, work.data(), mode);
          mxcsr_write(MXCSR_ALL_MASKED);
          lin_solve(a.data(), b.data(), n, 2, work.data(), LIN_SOLVE_ONLY);
        });
        if (n <= 3) {
          EXPECT_FALSE(outcome.faulted) << "n = " << n << " trial " << trial;
        }
        if (code != NOT_RETURNED) {
          EXPECT_TRUE(code == LIN_OK || code == LIN_ZERO_ROW || code == LIN_SMALL_PIVOT ||
                      code == LIN_SMALL_LAST_PIVOT || code == LIN_DET_OVERFLOW)
              << code;
          EXPECT_TRUE(test::is_permutation_of_order(work.perm())) << "n = " << n << " trial " << trial;
        }
        EXPECT_TRUE(a.guards_intact() && b.guards_intact() && work.guards_intact())
            << "n = " << n << " trial " << trial << " mode " << mode;
      }
    }
  }
}

// Under the module control state a NaN entry meets an ordered comparison in
// the row scan and traps as an invalid operation.
TEST(LinSolve, NaNEntryTrapsUnderTheModuleState) {
  double a[4] = {1, from_bits(0x7FF8000000000000), 3, 4};
  double b[2] = {1, 1};
  work_area work(2);
  auto outcome = host::run_guarded_fn([&] { lin_solve(a, b, 2, 1, work.data(), LIN_FACTOR_SOLVE); });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION);
}

}  // namespace
}  // namespace zbk
