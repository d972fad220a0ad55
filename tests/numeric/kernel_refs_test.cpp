// The exponential and the normal distribution kernels against the committed
// reference table tests/data/kernel_refs.txt (tools/gen_kernel_refs.py): every
// case bit for bit against the evaluation steps, and the accuracy statements
// against the correctly rounded values of an independent high-precision
// calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"
#include "support/bits.h"

namespace zbk {
namespace {

struct ref_case {
  std::string function;
  uint64_t x;
  bool has_reference;
  uint64_t reference;  // nearest double to the exact value
  uint64_t steps;      // the evaluation sequence
  std::string note;
};

uint64_t parse_hex(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 16); }

const std::vector<ref_case>& ref_cases() {
  static const std::vector<ref_case> cases = [] {
    std::vector<ref_case> out;
    std::ifstream in(std::string(ZBK_TEST_DATA_DIR) + "/kernel_refs.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::string note;
      const auto hash = line.find('#');
      if (hash != std::string::npos) {
        note = line.substr(hash + 1);
        line.erase(hash);
      }
      std::istringstream fields(line);
      std::string function, x, reference, steps;
      if (!(fields >> function >> x >> reference >> steps)) continue;
      out.push_back({function, parse_hex(x), reference != "-", reference != "-" ? parse_hex(reference) : 0,
                     parse_hex(steps), note});
    }
    return out;
  }();
  return cases;
}

double (*function_named(const std::string& name))(double) {
  if (name == "num_exp") return num_exp;
  if (name == "normal_cdf") return normal_cdf;
  if (name == "num_erf") return num_erf;
  if (name == "num_erfc") return num_erfc;
  return nullptr;
}

// The reference case of `function` at the argument `x`.
const ref_case* find_case(const char* function, double x) {
  for (const auto& c : ref_cases())
    if (c.function == function && c.x == as_bits(x)) return &c;
  return nullptr;
}

// Signed distance in ulps between two finite doubles of the same sign.
int64_t ulps_between(double from, double to) {
  const int64_t a = static_cast<int64_t>(as_bits(from)), b = static_cast<int64_t>(as_bits(to));
  return from < 0.0 ? a - b : b - a;
}

TEST(KernelRefs, EveryCaseFollowsTheEvaluationStepsBitForBit) {
  ASSERT_FALSE(ref_cases().empty()) << "tests/data/kernel_refs.txt is missing or empty";
  for (const auto& c : ref_cases()) {
    auto* f = function_named(c.function);
    ASSERT_NE(f, nullptr) << c.function;
    double r = 0.0;
    // Under the module control state: no argument in the table faults.
    auto outcome = host::run_guarded_fn([&] { r = f(from_bits(c.x)); });
    EXPECT_FALSE(outcome.faulted) << c.function << "(" << test::hex(from_bits(c.x)) << ")" << c.note;
    EXPECT_BITS(r, c.steps) << c.function << "(" << test::hex(from_bits(c.x)) << ")" << c.note;
  }
}

TEST(KernelRefs, AccuracyStatements) {
  struct {
    const char* function;
    double x;
    int64_t ulps_from_nearest;  // the exact distance from the correctly rounded value
    int64_t max_ulps;           // or, with ulps_from_nearest = INT64_MIN, a bound
  } cases[] = {
      {"num_exp", -1.0, 0, 0},          // correctly rounded
      {"num_exp", 0.5, 0, 0},           // correctly rounded
      {"num_exp", 1.0, 1, 1},           // one ulp above
      {"num_exp", 10.0, INT64_MIN, 4},  // a few ulps: the one-constant reduction
      {"num_exp", 100.0, INT64_MIN, 10},
      {"normal_cdf", 1.0, INT64_MIN, 3},
      {"normal_cdf", -1.0, INT64_MIN, 3},
      {"normal_cdf", 3.0, INT64_MIN, 3},
      {"num_erf", 1.0, INT64_MIN, 2},
      {"num_erfc", 1.0, INT64_MIN, 2},
      {"num_erfc", -1.0, INT64_MIN, 2},
  };
  for (const auto& c : cases) {
    const ref_case* ref = find_case(c.function, c.x);
    ASSERT_NE(ref, nullptr) << c.function << "(" << c.x << ") is not in the reference table";
    ASSERT_TRUE(ref->has_reference);
    const double r = function_named(c.function)(c.x);
    const int64_t d = ulps_between(from_bits(ref->reference), r);
    if (c.ulps_from_nearest != INT64_MIN) {
      EXPECT_EQ(d, c.ulps_from_nearest) << c.function << "(" << c.x << ")";
    } else {
      EXPECT_LE(std::llabs(d), c.max_ulps) << c.function << "(" << c.x << ")";
    }
  }
}

// In the lower tail the relative error grows with x^2 because x/sqrt(2) is
// rounded before it is squared (at -10 the steps give about 8e-15).
TEST(KernelRefs, NormalCdfRelativeErrorInTheLowerTail) {
  const ref_case* ref = find_case("normal_cdf", -10.0);
  ASSERT_NE(ref, nullptr);
  ASSERT_TRUE(ref->has_reference);
  const double exact = from_bits(ref->reference);
  const double r = normal_cdf(-10.0);
  EXPECT_LT(std::fabs(r - exact) / exact, 1e-14);
}

// num_erfc(4) is the last point of the middle range and the next double the
// first of the large range: two different approximations that agree to
// about 14 significant digits.
TEST(KernelRefs, MiddleAndLargeRangesMeetAtFour) {
  const double middle = num_erfc(4.0);
  const double large = num_erfc(std::nextafter(4.0, 5.0));
  EXPECT_NE(as_bits(middle), as_bits(large));
  EXPECT_LT(std::fabs(middle - large) / middle, 1e-13);
}

}  // namespace
}  // namespace zbk
