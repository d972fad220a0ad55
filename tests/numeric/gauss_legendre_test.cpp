#include "numeric/gauss_legendre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "ewma/gl24_table.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

struct reference_node {
  int j;
  double x;
  double w;
};

// tests/data/gauss_legendre_reference.txt (tools/gauss_legendre_reference.py):
// the positive half of each rule at 60 digits, rounded to doubles.
std::map<int, std::vector<reference_node>> load_reference() {
  std::map<int, std::vector<reference_node>> rules;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/gauss_legendre_reference.txt", "r");
  if (f == nullptr) return rules;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    int n = 0, j = 0;
    unsigned long long x = 0, w = 0;
    if (std::sscanf(line, "%d %d %llx %llx", &n, &j, &x, &w) == 4) rules[n].push_back({j, from_bits(x), from_bits(w)});
  }
  std::fclose(f);
  return rules;
}

TEST(GaussLegendre, TabulatedRulesAreTheComputedBits) {
  for (const int32_t n : GL_TABULATED) {
    std::vector<double> x(n), w(n), cx(n), cw(n);
    ASSERT_EQ(num_gauss_legendre(n, x.data(), w.data()), GL_OK);
    ASSERT_EQ(num_gauss_legendre_computed(n, cx.data(), cw.data()), GL_OK);
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(as_bits(x[j]), as_bits(cx[j])) << "n=" << n << " node " << j;
      EXPECT_EQ(as_bits(w[j]), as_bits(cw[j])) << "n=" << n << " weight " << j;
    }
  }
}

TEST(GaussLegendre, MatchesHighPrecisionRules) {
  const auto rules = load_reference();
  ASSERT_EQ(rules.size(), 8u);
  for (const auto& [n, half] : rules) {
    std::vector<double> x(n), w(n);
    ASSERT_EQ(num_gauss_legendre(n, x.data(), w.data()), GL_OK);
    ASSERT_EQ(static_cast<int>(half.size()), (n + 1) / 2);
    // Every node and weight of these orders is the double nearest the exact
    // value.
    for (const reference_node& r : half) {
      EXPECT_EQ(as_bits(x[r.j]), as_bits(r.x)) << "n=" << n << " node " << r.j;
      EXPECT_EQ(as_bits(w[r.j]), as_bits(r.w)) << "n=" << n << " weight " << r.j;
    }
    // Exact mirror images (the middle node of an odd rule is +0), descending nodes.
    for (int j = 0; j < n; ++j) {
      const uint64_t mirror = 2 * j + 1 == n ? as_bits(0.0) : as_bits(-x[n - 1 - j]);
      EXPECT_EQ(as_bits(x[j]), mirror) << "n=" << n << " j=" << j;
      EXPECT_EQ(as_bits(w[j]), as_bits(w[n - 1 - j])) << "n=" << n << " j=" << j;
      if (j > 0) {
        EXPECT_LT(x[j], x[j - 1]) << "n=" << n << " j=" << j;
      }
    }
  }
}

TEST(GaussLegendre, TwentyFourNodesAgreeWithTheModuleTableToItsDecimals) {
  double x[GL24_COUNT], w[GL24_COUNT];
  ASSERT_EQ(num_gauss_legendre(GL24_COUNT, x, w), GL_OK);
  for (int j = 0; j < GL24_COUNT; ++j) {
    // The table holds the values rounded to 15 decimals: within half a unit
    // of the 15th decimal, plus the doubles' own rounding (node 1, exactly
    // 0.97472855597130949820..., stands in the table as ...310, not ...309:
    // 5.0e-16 away, at the edge of the bound).
    EXPECT_LE(std::fabs(x[j] - GL24_NODES[j]), 5e-16 + 0x1p-53) << j;
    EXPECT_LE(std::fabs(w[j] - GL24_WEIGHTS[j]), 5e-16 + 0x1p-53) << j;
  }
}

TEST(GaussLegendre, SmallOrdersAndTheOrderRange) {
  double x[3] = {7, 7, 7}, w[3] = {7, 7, 7};
  ASSERT_EQ(num_gauss_legendre(1, x, w), GL_OK);
  EXPECT_EQ(as_bits(x[0]), as_bits(0.0));
  EXPECT_EQ(as_bits(w[0]), as_bits(2.0));
  // n = 3: 0 and +-sqrt(3/5) with weights 8/9 and 5/9.
  ASSERT_EQ(num_gauss_legendre(3, x, w), GL_OK);
  EXPECT_EQ(as_bits(x[1]), as_bits(0.0));
  EXPECT_NEAR(x[0], std::sqrt(0.6), 0x1p-52);
  EXPECT_NEAR(w[0], 5.0 / 9.0, 0x1p-52);
  EXPECT_NEAR(w[1], 8.0 / 9.0, 0x1p-52);
  double untouched[2] = {7, 7};
  for (int32_t n : {0, -1, GL_MAX_ORDER + 1}) {
    EXPECT_EQ(num_gauss_legendre(n, untouched, untouched), GL_BAD_ORDER) << n;
  }
  EXPECT_EQ(untouched[0], 7.0);
  EXPECT_EQ(untouched[1], 7.0);
}

}  // namespace
}  // namespace zbk
