// normal_cdf, num_erf, num_erfc: the coefficient sets against the published
// data, the exact values, the range edges and the NaN fault. Bit-exact values
// across the ranges are in kernel_refs_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>

#include "host/fault_guard.h"
#include "numeric/erf.h"
#include "numeric/erf_ranges.h"
#include "numeric/erf_data.h"
#include "numeric/normal_cdf.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

constexpr uint64_t SMALLEST_NORMAL = 0x0010000000000000;
constexpr uint64_t BELOW_ONE = 0x3FEFFFFFFFFFFFFF;
constexpr uint64_t BELOW_TWO = 0x3FFFFFFFFFFFFFFF;

TEST(ErfConstants, MatchTheirBitPatterns) {
  EXPECT_BITS(ERF_SMALL_BOUND, 0x3FDE000000000000);       // 0.46875
  EXPECT_BITS(ERF_MIDDLE_BOUND, 0x4010000000000000);      // 4.0
  EXPECT_BITS(ERF_LARGE_CUT, 0x408F5E46537AB907);         // 1003.7843389117924
  EXPECT_BITS(ERF_INV_SQRT2, 0x3FE6A09E667F3BCD);         // 0.7071067811865476
  EXPECT_BITS(ERF_INV_SQRT_PI, 0x3FE20DD750429B6D);       // 0.5641895835477563
  EXPECT_BITS(ERF_EXP_GUARD, 0xC086232BDD76683C);         // -708.3964185
  EXPECT_BITS(erf_data::SMALL_TINY, 0x3CBE43A1EC3CF706);  // 4.2e-16
}

// Every coefficient of the four sets equals the bit pattern of the published
// table; the table's own decimals read back to the same patterns.
TEST(ErfCoefficients, EqualThePublishedSets) {
  const std::map<std::string, std::span<const double>> sets = {
      {"A", erf_data::A}, {"B", erf_data::B}, {"C", erf_data::C},
      {"D", erf_data::D}, {"P", erf_data::P}, {"Q", erf_data::Q},
  };
  std::map<std::string, uint64_t> seen;  // bit mask of the indices found per set
  std::ifstream in(std::string(ZBK_TEST_DATA_DIR) + "/calerf_coefficients.txt");
  ASSERT_TRUE(in) << "tests/data/calerf_coefficients.txt";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string set, published, repr, bits_text;
    int index = -1;
    ASSERT_TRUE(fields >> set >> index >> published >> repr >> bits_text) << line;
    const uint64_t bits = std::strtoull(bits_text.c_str(), nullptr, 16);
    ASSERT_EQ(sets.count(set), 1u) << line;
    const auto values = sets.at(set);
    ASSERT_GE(index, 0) << line;
    ASSERT_LT(static_cast<size_t>(index), values.size()) << line;
    EXPECT_BITS(values[index], bits) << set << index;
    for (char& ch : published)
      if (ch == 'D') ch = 'E';
    EXPECT_BITS(std::strtod(published.c_str(), nullptr), bits) << set << index << " published decimal";
    EXPECT_BITS(std::strtod(repr.c_str(), nullptr), bits) << set << index << " shortest decimal";
    seen[set] |= uint64_t{1} << index;
  }
  for (const auto& [name, values] : sets)
    EXPECT_EQ(seen[name], (uint64_t{1} << values.size()) - 1) << "set " << name << " is not complete in the file";
}

// The orientation values: the leading numerator coefficients and the
// constant terms, as quoted in decimal.
TEST(ErfCoefficients, OrientationValues) {
  struct {
    double coefficient;
    const char* quoted;
    const char* name;
  } cases[] = {
      {erf_data::A[4], "0.18577770618460315", "A4"},   {erf_data::C[8], "2.1531153547440383e-08", "C8"},
      {erf_data::P[5], "0.016315387137302097", "P5"},  {erf_data::A[3], "3209.3775891384694", "A3"},
      {erf_data::B[3], "2844.236833439171", "B3"},     {erf_data::C[7], "1230.3393547979972", "C7"},
      {erf_data::D[7], "1230.3393548037495", "D7"},    {erf_data::P[4], "0.0006587491615298378", "P4"},
      {erf_data::Q[4], "0.0023352049762686918", "Q4"},
  };
  for (const auto& c : cases) EXPECT_BITS(c.coefficient, as_bits(std::strtod(c.quoted, nullptr))) << c.name;
}

TEST(NormalAndErrorFunctions, ExactValues) {
  const double inf = INFINITY;
  struct {
    double (*f)(double);
    const char* name;
    double x;
    uint64_t expected;
  } cases[] = {
      {normal_cdf, "normal_cdf", 0.0, 0x3FE0000000000000},    {normal_cdf, "normal_cdf", -0.0, 0x3FE0000000000000},
      {normal_cdf, "normal_cdf", 40.0, 0x3FF0000000000000},   {normal_cdf, "normal_cdf", -40.0, 0x0000000000000000},
      {normal_cdf, "normal_cdf", 1003.8, 0x3FF0000000000000}, {normal_cdf, "normal_cdf", -1003.8, 0x0000000000000000},
      {normal_cdf, "normal_cdf", 1500.0, 0x3FF0000000000000}, {normal_cdf, "normal_cdf", -1500.0, 0x0000000000000000},
      {normal_cdf, "normal_cdf", inf, 0x3FF0000000000000},    {normal_cdf, "normal_cdf", -inf, 0x0000000000000000},
      {num_erf, "num_erf", 0.0, 0x0000000000000000},          {num_erf, "num_erf", -0.0, 0x8000000000000000},
      {num_erf, "num_erf", inf, 0x3FF0000000000000},          {num_erf, "num_erf", -inf, 0xBFF0000000000000},
      {num_erf, "num_erf", 10.0, 0x3FF0000000000000},         {num_erf, "num_erf", -10.0, 0xBFF0000000000000},
      {num_erfc, "num_erfc", 0.0, 0x3FF0000000000000},        {num_erfc, "num_erfc", -0.0, 0x3FF0000000000000},
      {num_erfc, "num_erfc", inf, 0x0000000000000000},        {num_erfc, "num_erfc", -inf, 0x4000000000000000},
      {num_erfc, "num_erfc", 27.0, 0x0000000000000000},       {num_erfc, "num_erfc", -27.0, 0x4000000000000000},
  };
  for (const auto& c : cases) {
    double r = 0.5;
    auto outcome = host::run_guarded_fn([&] { r = c.f(c.x); });
    EXPECT_FALSE(outcome.faulted) << c.name << "(" << c.x << ")";
    EXPECT_BITS(r, c.expected) << c.name << "(" << c.x << ")";
  }
}

// The edges the ranges and the rounding create, at the doubles where they
// fall (found by bisection in tools/gen_kernel_refs.py).
TEST(NormalAndErrorFunctions, RangeEdges) {
  // normal_cdf: the largest x with 0.7071067811865476 * x <= 0.46875 is still
  // in the small range; the next double up is in the middle range, and the
  // two approximations give different last bits there.
  const double small_last = from_bits(0x3FE536948017480F);  // 0.6629126073623882
  const double middle_first = std::nextafter(small_last, 1.0);
  ASSERT_LE(ERF_INV_SQRT2 * small_last, ERF_SMALL_BOUND);
  ASSERT_GT(ERF_INV_SQRT2 * middle_first, ERF_SMALL_BOUND);
  EXPECT_BITS(normal_cdf(small_last), 0x3FE7E1BEAA50A3E7);
  EXPECT_BITS(normal_cdf(middle_first), 0x3FE7E1BEAA50A3E8);

  // normal_cdf is exactly 1 from 8.244009839272804 on; just before, the
  // largest double below 1.
  const double cdf_one = from_bits(0x40207CEEDB8F2867);
  EXPECT_BITS(normal_cdf(cdf_one), 0x3FF0000000000000);
  EXPECT_BITS(normal_cdf(std::nextafter(cdf_one, 0.0)), BELOW_ONE);

  // normal_cdf is +0 from -37.5193793471445 down; the smallest nonzero
  // results are normal numbers (the halving flushes).
  const double cdf_zero = from_bits(0xC042C27B05BF1A0B);
  EXPECT_BITS(normal_cdf(cdf_zero), 0x0000000000000000);
  const double smallest = normal_cdf(std::nextafter(cdf_zero, 0.0));
  EXPECT_GE(as_bits(smallest), SMALLEST_NORMAL);
  EXPECT_LT(as_bits(smallest), SMALLEST_NORMAL + 0x1000);

  // num_erf is exactly 1 from 5.921587195794507 on.
  const double erf_one = from_bits(0x4017AFB48DC96627);
  EXPECT_BITS(num_erf(erf_one), 0x3FF0000000000000);
  EXPECT_BITS(num_erf(std::nextafter(erf_one, 0.0)), BELOW_ONE);

  // num_erfc is exactly 2 from -5.863584748755168 down.
  const double erfc_two = from_bits(0xC017744F8F74E94B);
  EXPECT_BITS(num_erfc(erfc_two), 0x4000000000000000);
  EXPECT_BITS(num_erfc(std::nextafter(erfc_two, 0.0)), BELOW_TWO);

  // num_erfc is +0 from the exponential guard on (26.61571750864515, the
  // first a with a*a above 708.3964185); just below it the result is a
  // subnormal number, not flushed.
  const double guard = from_bits(0x403A9D9FA9A3349D);
  ASSERT_LT(-(guard * guard), ERF_EXP_GUARD);
  const double before_guard = std::nextafter(guard, 0.0);
  ASSERT_GE(-(before_guard * before_guard), ERF_EXP_GUARD);
  EXPECT_BITS(num_erfc(guard), 0x0000000000000000);
  const double sub = num_erfc(before_guard);
  EXPECT_GT(as_bits(sub), 0u);
  EXPECT_LT(as_bits(sub), SMALLEST_NORMAL);
}

TEST(NormalAndErrorFunctions, RangeOfBoundaryValuesIsTheLowerOne) {
  struct {
    double a;
    erf_range expected;
  } cases[] = {
      {0.0, erf_range::SMALL},
      {ERF_SMALL_BOUND, erf_range::SMALL},
      {std::nextafter(ERF_SMALL_BOUND, 1.0), erf_range::MIDDLE},
      {ERF_MIDDLE_BOUND, erf_range::MIDDLE},
      {std::nextafter(ERF_MIDDLE_BOUND, 5.0), erf_range::LARGE},
      {ERF_LARGE_CUT, erf_range::LARGE},
      {std::nextafter(ERF_LARGE_CUT, 2000.0), erf_range::BEYOND},
      {INFINITY, erf_range::BEYOND},
  };
  for (const auto& c : cases) EXPECT_EQ(erf_range_of(c.a), c.expected) << c.a;
}

TEST(NormalAndErrorFunctions, NanTrapsInvalidOperation) {
  const uint64_t nans[] = {0x7FF8000000000000, 0xFFF8000000000000, 0xFFFFD10000000000 /* host missing value */,
                           0x7FF0000000000001 /* signalling */};
  struct {
    double (*f)(double);
    const char* name;
  } functions[] = {{normal_cdf, "normal_cdf"}, {num_erf, "num_erf"}, {num_erfc, "num_erfc"}};
  for (const auto& fn : functions) {
    for (uint64_t nan : nans) {
      auto outcome = host::run_guarded_fn(
          [&] {
            volatile double r = fn.f(from_bits(nan));
            (void)r;
          },
          true);
      EXPECT_TRUE(outcome.faulted) << fn.name << " " << test::hex(from_bits(nan));
      EXPECT_EQ(outcome.code, FAULT_FLT_INVALID_OPERATION) << fn.name << " " << test::hex(from_bits(nan));
      EXPECT_EQ(outcome.resumed, 0) << fn.name;
    }
  }
}

// Where invalid operations do not trap, a NaN argument gives a NaN (for
// normal_cdf the halving alone would make a finite number of it).
TEST(NormalAndErrorFunctions, NanWhereInvalidIsMasked) {
  struct {
    double (*f)(double);
    const char* name;
  } functions[] = {{normal_cdf, "normal_cdf"}, {num_erf, "num_erf"}, {num_erfc, "num_erfc"}};
  for (const auto& fn : functions) {
    for (uint64_t nan : {UINT64_C(0x7FF8000000000000), UINT64_C(0xFFFFD10000000000)}) {
      double r = 0.0;
      auto outcome = host::run_guarded_fn([&] {
        mxcsr_write(MXCSR_MODULE_STATE | MXCSR_MASK_INVALID);
        r = fn.f(from_bits(nan));
      });
      EXPECT_FALSE(outcome.faulted) << fn.name;
      EXPECT_TRUE(std::isnan(r)) << fn.name << "(" << test::hex(from_bits(nan)) << ") gave " << test::hex(r);
    }
  }
}

}  // namespace
}  // namespace zbk
