// The bracket's shortcut in vec_axpy and the factorisation's tracked bounds,
// each against its literal reference in the same build: for every input and
// every control state at entry, the same values, faults, resumed raises and
// MXCSR afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/bits.h"
#include "numeric/lin_factor.h"
#include "numeric/lin_solve.h"
#include "numeric/vec.h"
#include "support/equivalence.h"

namespace zbk {
namespace {

using test::ENTRY_STATES;

const double INF = from_bits(0x7FF0000000000000);
const double QNAN = from_bits(0x7FF8000000000000);
const double SIGNALLING_NAN = from_bits(0x7FF0000000000001);
const double SUBNORMAL = from_bits(0x000FFFFFFFFFFFFF);
const double TWO_1022 = 0x1p+1022;  // 4.49423283715579e307 0x7FD0000000000000

struct axpy_case {
  const char* what;
  std::vector<double> y;
  std::vector<double> x;
  double a;
};

void expect_axpy_equivalent(const axpy_case& c) {
  const int32_t n = static_cast<int32_t>(c.y.size());
  for (uint32_t entry : ENTRY_STATES) {
    for (bool resume : {false, true}) {
      std::vector<double> y_fast = c.y;
      std::vector<double> y_literal = c.y;
      const auto fast = test::observe(
          entry, resume, [&] { vec_axpy(y_fast.data(), y_fast.data(), c.x.data(), n, c.a); },
          [&](std::vector<uint64_t>& out) { test::append_bits(out, y_fast.data(), y_fast.size()); });
      const auto literal = test::observe(
          entry, resume, [&] { vec_axpy_literal(y_literal.data(), y_literal.data(), c.x.data(), n, c.a); },
          [&](std::vector<uint64_t>& out) { test::append_bits(out, y_literal.data(), y_literal.size()); });
      EXPECT_EQ(test::difference(fast, literal), "")
          << c.what << ", entry MXCSR " << std::hex << entry << (resume ? ", resuming" : "");
    }
  }
}

TEST(BracketShortcut, DelegatedUpdateMatchesTheLiteralBracket) {
  const double big = 0x1.8p+1022;  // field 2045: beyond the summand bound
  std::vector<axpy_case> cases = {
      {"ordinary", {1.0, -2.5, 3.25, 0.1}, {0.3, 0.7, -1.1, 2.0}, 0.37},
      {"exact, no flag", {1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, 1.0},
      {"y at the summand bound", {0x1.fffffffffffffp+1021, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0x1.fffffffffffffp+1021},
      {"y just beyond it, no overflow", {big, 1.0, 1.0}, {1.0, 1.0, 1.0}, 1.0},
      {"y beyond it, overflow", {big, 1.0, 1.0}, {1.0, 1.0, 1.0}, big},
      {"product at the bound", {1.0, 1.0, 1.0}, {0x1.fp+511, 2.0, 3.0}, 0x1.fp+510},
      {"product beyond the bound", {1.0, 1.0, 1.0}, {0x1.fp+512, 2.0, 3.0}, 0x1.fp+510},
      {"product overflows", {1.0, 1.0, 1.0}, {1e300, 2.0, 3.0}, 1e10},
      {"y near the top, a small product overflows it", {0x1.fp+1023, 1.0, 1.0}, {1.0, 1.0, 1.0}, 0x1p+1019},
      {"sum overflows", {TWO_1022 * 3.0, 1.0, 1.0}, {TWO_1022, 1.0, 1.0}, 2.0},
      {"overflow and invalid", {1.0, INF, 1.0}, {1e300, -INF, 1.0}, -1e10},
      {"infinity minus infinity", {INF, 1.0, 1.0}, {INF, 1.0, 1.0}, -1.0},
      {"infinity times zero", {1.0, 1.0, 1.0}, {0.0, 1.0, 1.0}, INF},
      {"infinite y", {INF, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}, 2.0},
      {"quiet NaN in x", {1.0, 2.0, 3.0}, {QNAN, 1.0, 1.0}, 2.0},
      {"signalling NaN in y", {1.0, SIGNALLING_NAN, 3.0}, {1.0, 1.0, 1.0}, 2.0},
      {"NaN multiplier", {1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, QNAN},
      {"subnormal operands", {SUBNORMAL, 1.0, -SUBNORMAL}, {SUBNORMAL, 0x1p-1000, 1.0}, 0x1p-30},
      {"subnormal multiplier", {1.0, 0.0, 0x1p-1022}, {1.0, 2.0, -3.0}, SUBNORMAL},
      {"underflowing products", {0.0, 0x1p-1040, -0.0}, {0x1p-600, 0x1p-500, 0x1p-700}, 0x1p-480},
      {"negative zero results", {-0.0, 0.0, 1.0}, {0.0, -0.0, -1.0}, 1.0},
  };
  // Random updates of the factorisation's lengths, exponents near and far.
  std::mt19937_64 rng(11);
  for (int t = 0; t < 40; ++t) {
    const int n = 3 + static_cast<int>(rng() % 22);
    const int spread = (t % 4 == 0) ? 1020 : (t % 4 == 1 ? 600 : 40);
    axpy_case c{"random", {}, {}, test::random_double(rng, -spread, spread > 1000 ? 1023 : spread)};
    for (int i = 0; i < n; ++i) {
      c.y.push_back(test::random_double(rng, -spread, spread > 1000 ? 1023 : spread));
      c.x.push_back(test::random_double(rng, -spread, spread > 1000 ? 1023 : spread));
    }
    cases.push_back(c);
  }
  for (const auto& c : cases) expect_axpy_equivalent(c);
}

TEST(BracketShortcut, NoFaultProofStopsAtItsBounds) {
  // Fields: F_a + F_x <= 3066, F_y <= 2044, all finite; the last element of
  // each array is the one tested, so every element is looked at.
  struct bound_case {
    const char* what;
    double y_last, x_last, a;
    bool proven;
  } cases[] = {
      {"y field 2044", 0x1.fffffffffffffp+1021, 1.0, 1.0, true},
      {"y field 2045", 0x1p+1022, 1.0, 1.0, false},
      {"fields of a and x 3066", 1.0, 0x1.fffffffffffffp+1020, 0x1.8p+0, true},
      {"fields of a and x 3067", 1.0, 0x1p+1021, 0x1.8p+0, false},
      {"negative values count by magnitude", -0x1p+1022, 1.0, 1.0, false},
      {"infinite x", 1.0, -INF, 0x1p-1000, false},
      {"NaN y", QNAN, 1.0, 1.0, false},
      {"NaN multiplier", 1.0, 1.0, QNAN, false},
      {"infinite multiplier", 1.0, 0x1p-1074, INF, false},
      {"subnormals", SUBNORMAL, SUBNORMAL, SUBNORMAL, true},
  };
  for (const auto& c : cases) {
    const double y[4] = {1.0, 2.0, 3.0, c.y_last};
    const double x[4] = {1.0, 2.0, 3.0, c.x_last};
    EXPECT_EQ(vec_update_cannot_fault(y, x, 4, c.a), c.proven) << c.what;
  }
}

// Observes one factorisation: the matrix, scales, permutation, sign and code.
test::observed observe_factor(uint32_t entry, bool resume, const std::vector<double>& matrix, int32_t n, bool literal) {
  std::vector<double> m = matrix;
  std::vector<double> scale(static_cast<size_t>(n), -7.0);
  std::vector<int32_t> perm(static_cast<size_t>(n), -7);
  int32_t sign = 7;
  int32_t code = -7;
  return test::observe(
      entry, resume,
      [&] {
        code = literal ? lin_factor_literal(m.data(), n, scale.data(), perm.data(), &sign)
                       : lin_factor(m.data(), n, scale.data(), perm.data(), &sign);
      },
      [&](std::vector<uint64_t>& out) {
        test::append_bits(out, m.data(), m.size());
        test::append_bits(out, scale.data(), scale.size());
        for (int32_t p : perm) out.push_back(static_cast<uint32_t>(p));
        out.push_back(static_cast<uint32_t>(sign));
        out.push_back(static_cast<uint32_t>(code));
      });
}

void expect_factor_equivalent(const char* what, const std::vector<double>& matrix, int32_t n) {
  for (uint32_t entry : ENTRY_STATES) {
    for (bool resume : {false, true}) {
      const auto fast = observe_factor(entry, resume, matrix, n, false);
      const auto literal = observe_factor(entry, resume, matrix, n, true);
      EXPECT_EQ(test::difference(fast, literal), "")
          << what << ", n = " << n << ", entry MXCSR " << std::hex << entry << (resume ? ", resuming" : "");
    }
  }
}

std::vector<double> random_matrix(std::mt19937_64& rng, int32_t n, int low, int high) {
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (double& v : m) v = test::random_double(rng, low, high);
  return m;
}

TEST(FactorShortcut, MatchesTheLiteralFactorisation) {
  std::mt19937_64 rng(24);
  // Well scaled, of every small order and the EWMAARL order.
  for (int32_t n : {1, 2, 3, 4, 5, 7, 24, 31}) expect_factor_equivalent("random", random_matrix(rng, n, -3, 3), n);
  // Exponents spread wide: most bounds fail at once or part way.
  for (int32_t n : {4, 12, 24}) {
    expect_factor_equivalent("wide exponents", random_matrix(rng, n, -1000, 1000), n);
    expect_factor_equivalent("large entries", random_matrix(rng, n, 900, 1023), n);
    expect_factor_equivalent("tiny entries", random_matrix(rng, n, -1022, -900), n);
  }
  // Rows scaled by far powers of two: scales, multipliers and pivots extreme.
  for (int32_t n : {6, 24}) {
    auto m = random_matrix(rng, n, -2, 2);
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c) m[r * n + c] = std::ldexp(m[r * n + c], (r % 3 - 1) * 500);
    expect_factor_equivalent("rows scaled by 2^-500, 1, 2^500", m, n);
  }
}

// The growth matrix: 1 on the diagonal and in the last column, -1 below the
// diagonal. Every elimination step doubles the last column, so the bound of
// the shortcut grows by one binade a column and the last steps overflow when
// the entries start near the top of the range.
std::vector<double> growth_matrix(int32_t n, double unit) {
  std::vector<double> m(static_cast<size_t>(n) * n, 0.0);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      if (c == r || c == n - 1) m[r * n + c] = unit;
      if (c < r) m[r * n + c] = -unit;
    }
  }
  return m;
}

TEST(FactorShortcut, MatchesWhereTheEliminationOverflowsOrMeetsNonFiniteEntries) {
  expect_factor_equivalent("growth, unit 1", growth_matrix(24, 1.0), 24);
  expect_factor_equivalent("growth, overflows late", growth_matrix(24, 0x1p+1004), 24);
  expect_factor_equivalent("growth, bound fails before any overflow", growth_matrix(24, 0x1p+990), 24);
  expect_factor_equivalent("growth, overflows at once", growth_matrix(5, 0x1p+1023), 5);
  std::mt19937_64 rng(3);
  const double specials[] = {INF, -INF, QNAN, SIGNALLING_NAN, SUBNORMAL, -0.0};
  for (double special : specials) {
    for (int32_t position : {0, 13, 29, 35}) {
      auto m = random_matrix(rng, 6, -2, 2);
      m[static_cast<size_t>(position)] = special;
      expect_factor_equivalent("a special entry", m, 6);
    }
  }
  // Block diagonal (a random 20 x 20 block, then the identity): the
  // multipliers of the last columns are zero, so the last delegated update
  // comes columns before the end; and one with tiny entries in the block,
  // whose updates underflow in some columns only.
  for (int low : {-3, -1022}) {
    auto block = std::vector<double>(24 * 24, 0.0);
    const auto inner = random_matrix(rng, 20, low, low + 6);
    for (int32_t r = 0; r < 24; ++r)
      for (int32_t c = 0; c < 24; ++c)
        block[r * 24 + c] = (r < 20 && c < 20) ? inner[r * 20 + c] : (r == c ? 1.0 : 0.0);
    expect_factor_equivalent("block diagonal", block, 24);
  }
  // A zero row, a zero column (small pivot) and a singular last pivot.
  auto zero_row = random_matrix(rng, 5, -1, 1);
  for (int32_t c = 0; c < 5; ++c) zero_row[2 * 5 + c] = 0.0;
  expect_factor_equivalent("zero row", zero_row, 5);
  auto zero_column = random_matrix(rng, 5, -1, 1);
  for (int32_t r = 0; r < 5; ++r) zero_column[r * 5 + 1] = 0.0;
  expect_factor_equivalent("zero column", zero_column, 5);
  std::vector<double> rank_one(16);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) rank_one[r * 4 + c] = (r + 1.0) * (c + 2.0);
  expect_factor_equivalent("rank one", rank_one, 4);
}

}  // namespace
}  // namespace zbk
