#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "numeric/vec.h"
#include "platform/daxpy.h"
#include "platform/fault.h"
#include "platform/mxcsr.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

const double QNAN = from_bits(0x7FF8000000000000);
const double SNAN = from_bits(0x7FF0000000000001);
const double MISSING = from_bits(0xFFFFD10000000000);  // a negative NaN with a payload
const double INF = from_bits(0x7FF0000000000000);
// alpha = x = 1 + 2^-30: alpha*x = 1 + 2^-29 + 2^-60 exactly. Rounded first,
// y + alpha*x with y = -(1 + 2^-29) is +0; fused, it is 2^-60.
const double ONE_PLUS = from_bits(0x3FF0000000400000);
const double MINUS_ONE_PLUS2 = from_bits(0xBFF0000000800000);

bool same_bits(const double* a, const double* b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

TEST(VecAxpy, EmptyLengthsTouchNothing) {
  // Null arrays: any read or write would crash.
  for (int32_t n : {0, -1, INT32_MIN}) {
    for (double a : {2.0, QNAN}) {
      auto outcome = run_guarded_fn([&] {
        vec_axpy(nullptr, nullptr, nullptr, n, a);
        double z = 0;
        vec_axpy(&z, nullptr, nullptr, n, a);
      });
      EXPECT_FALSE(outcome.faulted) << n;
    }
  }
}

// Zero multipliers: in place nothing changes, out of place z is a bit-for-bit
// copy of y, in both cases without reading x: once x is null, once full of
// signalling NaNs and infinities, whose product with 0 would trap.
TEST(VecAxpy, ZeroMultiplierCopiesOrKeepsTheBitsWithoutReadingX) {
  const double y_bits[16] = {1.5, -0.0,  MISSING, SNAN,  QNAN, INF, -INF, 0.0,
                             3.0, -7.25, 1e-310,  1e300, 2.0,  4.0, -0.0, MISSING};
  std::vector<double> x(16, SNAN);
  x[1] = INF;
  x[2] = -INF;
  for (double a : {0.0, -0.0}) {
    for (int32_t n : {1, 2, 3, 12, 13, 15}) {
      double y[16];
      std::memcpy(y, y_bits, sizeof y);
      double z[16];
      for (double& v : z) v = 99.0;
      auto outcome = run_guarded_fn([&] {
        vec_axpy(z, y, nullptr, n, a);  // out of place
        vec_axpy(y, y, nullptr, n, a);  // in place
        vec_axpy(z, y, x.data(), n, a);
        vec_axpy(y, y, x.data(), n, a);
      });
      ASSERT_FALSE(outcome.faulted) << n;
      EXPECT_TRUE(same_bits(z, y_bits, n)) << "out of place, n = " << n;
      EXPECT_TRUE(same_bits(y, y_bits, 16)) << "in place, n = " << n;
      EXPECT_BITS(z[n], 0x4058C00000000000) << "element past n written, n = " << n;  // 99
    }
  }
}

TEST(VecAxpy, OutOfPlaceNaNMultiplierGivesNaNWithoutAFault) {
  const double x[5] = {1, 2, 3, 4, 5};
  const double y[5] = {-1, 0, 1e300, -0.0, 7};
  for (double a : {QNAN, MISSING}) {
    double z[5] = {};
    auto outcome = run_guarded_fn([&] { vec_axpy(z, y, x, 5, a); });
    ASSERT_FALSE(outcome.faulted);
    // The only NaN operand is the multiplier, so its pattern propagates.
    for (double v : z) EXPECT_BITS(v, as_bits(a));
  }
}

// alpha*x[i] is rounded, then the sum: the 2^-60 of the exact product is lost
// and every element becomes +0.
void expect_product_rounded_first(const char* what, int32_t n, bool in_place) {
  std::vector<double> x(n, ONE_PLUS), y(n, MINUS_ONE_PLUS2), z(n, 5.0);
  double* out = in_place ? y.data() : z.data();
  auto outcome = run_guarded_fn([&] { vec_axpy(out, y.data(), x.data(), n, ONE_PLUS); });
  ASSERT_FALSE(outcome.faulted) << what;
  for (int32_t i = 0; i < n; ++i) EXPECT_BITS(out[i], 0x0000000000000000) << what << " element " << i;
  if (!in_place) {
    for (double v : y) EXPECT_BITS(v, 0xBFF0000000800000) << what << ": y changed";
  }
  for (double v : x) EXPECT_BITS(v, 0x3FF0000000400000) << what << ": x changed";
}

TEST(VecAxpy, InlinePathsRoundTheProductBeforeTheSum) {
  expect_product_rounded_first("out of place n = 1", 1, false);
  expect_product_rounded_first("out of place n = 9", 9, false);
  expect_product_rounded_first("in place n = 1", 1, true);
  expect_product_rounded_first("in place n = 2", 2, true);
}

// The delegated update rounds as the DAXPY in use does: twice for the module's
// own routine and the reference BLAS, once for a fusing BLAS.
TEST(VecAxpy, DelegatedUpdateRoundsTwiceWithATwoRoundingDaxpy) {
  if (platform_daxpy_rounding() == DAXPY_FUSED)
    GTEST_SKIP() << "the DAXPY in use (" << platform_daxpy_name() << ") fuses the multiply and the add";
  expect_product_rounded_first("in place n = 3", 3, true);
  expect_product_rounded_first("in place n = 9", 9, true);
}

TEST(VecAxpy, UpdatesEveryElement) {
  // Exact values, so every rounding mode of the DAXPY gives the same bits.
  const double x[7] = {1, -2, 0.5, 4, -0.0, 8, 3};
  const double y[7] = {10, 20, 30, 40, 50, -60, 0.25};
  const uint64_t want[7] = {
      0x402A000000000000,  // 10 + 3*1 = 13
      0x402C000000000000,  // 20 - 6 = 14
      0x403F800000000000,  // 30 + 1.5 = 31.5
      0x404A000000000000,  // 40 + 12 = 52
      0x4049000000000000,  // 50 + -0 = 50
      0xC042000000000000,  // -60 + 24 = -36
      0x4022800000000000,  // 0.25 + 9 = 9.25
  };
  for (int32_t n : {1, 2, 3, 7}) {
    double in_place[7], out[7];
    std::memcpy(in_place, y, sizeof y);
    auto outcome = run_guarded_fn([&] {
      vec_axpy(out, y, x, n, 3.0);
      vec_axpy(in_place, in_place, x, n, 3.0);
    });
    ASSERT_FALSE(outcome.faulted);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_BITS(out[i], want[i]) << "out of place n = " << n << " element " << i;
      EXPECT_BITS(in_place[i], want[i]) << "in place n = " << n << " element " << i;
    }
    for (int32_t i = n; i < 7; ++i) EXPECT_BITS(in_place[i], as_bits(y[i])) << "past n = " << n;
  }
}

// The delegated update runs with everything masked, then raises one fault for
// what its flags show (overflow before invalid), and leaves the masks of the
// module control state with the flags of the update still set.
// Under the resuming guard the raise returns with the status flags the
// update set cleared (so that none of them names a later trap): afterwards
// MXCSR is the module state exactly.
TEST(VecAxpy, DelegatedUpdateRaisesOneFaultAndLeavesTheModuleMasks) {
  struct fault_case {
    const char* what;
    double x[3];
    double y[3];
    double a;
    bool raises;
    uint32_t code;
    uint64_t result[3];
    uint32_t mxcsr_after;
  } cases[] = {
      {"one product overflows",
       {1, 1e300, 1},
       {1, 2, 3},
       1e10,
       true,
       FAULT_FLT_OVERFLOW,
       {0x4202A05F20080000, 0x7FF0000000000000, 0x4202A05F20180000},  // 1e10 + 1, +inf, 1e10 + 3
       0x1900},
      {"an overflow and an invalid operation (inf - inf)",
       {1, 1e300, INF},
       {1, 2, -INF},
       1e10,
       true,
       FAULT_FLT_OVERFLOW,
       {0x4202A05F20080000, 0x7FF0000000000000, 0xFFF8000000000000},
       0x1900},
      {"an invalid operation alone",
       {1, 1, INF},
       {1, 2, -INF},
       2.0,
       true,
       FAULT_FLT_INVALID_OPERATION,
       {0x4008000000000000, 0x4010000000000000, 0xFFF8000000000000},  // 3, 4, default NaN
       0x1900},
      // A quiet NaN multiplier passes the quiet zero test and signals nothing.
      {"NaN multiplier",
       {1, 2, 3},
       {1, 2, 3},
       from_bits(0x7FF8000000000000),
       false,
       0,
       {0x7FF8000000000000, 0x7FF8000000000000, 0x7FF8000000000000},
       0x1900},
      {"exact values",
       {1, 2, 3},
       {1, 2, 3},
       2.0,
       false,
       0,
       {0x4008000000000000, 0x4018000000000000, 0x4022000000000000},  // 3, 6, 9
       0x1900},
  };
  for (const auto& c : cases) {
    double y[3] = {c.y[0], c.y[1], c.y[2]};
    auto outcome = run_guarded_fn([&] { vec_axpy(y, y, c.x, 3, c.a); }, true);
    const uint32_t after = host::last_guarded_mxcsr();
    EXPECT_FALSE(outcome.faulted) << c.what;
    ASSERT_EQ(outcome.resumed, c.raises ? 1 : 0) << c.what;
    if (c.raises) {
      EXPECT_EQ(outcome.resumed_codes[0], c.code) << c.what;
    }
    for (int i = 0; i < 3; ++i) EXPECT_BITS(y[i], c.result[i]) << c.what << " element " << i;
    EXPECT_EQ(after, c.mxcsr_after) << c.what;
  }
}

// One fault for any combination of flags, in the priority overflow,
// divide-by-zero, invalid; the other bits of MXCSR play no part.
TEST(VecAxpy, OneFaultForTheFlagsInPriorityOrder) {
  struct flags_case {
    uint32_t mxcsr;
    uint32_t fault;
  } cases[] = {
      {0x1900, 0},
      {0x1F80 | MXCSR_FLAG_DENORMAL | MXCSR_FLAG_UNDERFLOW | MXCSR_FLAG_PRECISION, 0},
      {0x1F81, FAULT_FLT_INVALID_OPERATION},
      {0x1F84, FAULT_FLT_DIVIDE_BY_ZERO},
      {0x1F85, FAULT_FLT_DIVIDE_BY_ZERO},
      {0x1F88, FAULT_FLT_OVERFLOW},
      {0x1F89, FAULT_FLT_OVERFLOW},
      {0x1F8C, FAULT_FLT_OVERFLOW},
      {0x1FBF, FAULT_FLT_OVERFLOW},
      {0xFFFF, FAULT_FLT_OVERFLOW},
  };
  for (const auto& c : cases) EXPECT_EQ(vec_fault_for_flags(c.mxcsr), c.fault) << std::hex << c.mxcsr;
}

TEST(VecAxpy, DelegatedUpdateKeepsNothingOfThePreviousControlState) {
  // Everything masked, all flags set, round toward zero, DAZ and FTZ on: the
  // bracket starts from 0x1F80, so afterwards only the masks 0x1900 remain.
  double x[4] = {1, 2, 3, 4};
  double y[4] = {4, 3, 2, 1};
  auto outcome = run_guarded_fn([&] {
    mxcsr_write(0xFFFF);
    vec_axpy(y, y, x, 4, 1.0);
  });
  ASSERT_FALSE(outcome.faulted);
  EXPECT_EQ(host::last_guarded_mxcsr(), MXCSR_MODULE_STATE);
  for (double v : y) EXPECT_BITS(v, 0x4014000000000000);  // 5
}

// Outside the delegated update the arithmetic runs under the control state in
// force: under the module state an overflow is the processor's trap, which
// ends the call (a raise would have been resumed).
TEST(VecAxpy, InlineOverflowTrapsAtOnce) {
  struct trap_case {
    const char* what;
    bool in_place;
    int32_t n;
  } cases[] = {{"in place n = 2", true, 2}, {"in place n = 1", true, 1}, {"out of place n = 3", false, 3}};
  for (const auto& c : cases) {
    double x[3] = {1e300, 1e300, 1e300};
    double y[3] = {1, 2, 3};
    double z[3] = {};
    auto outcome = run_guarded_fn([&] { vec_axpy(c.in_place ? y : z, y, x, c.n, 1e10); }, true);
    EXPECT_TRUE(outcome.faulted) << c.what;
    EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW) << c.what;
    EXPECT_EQ(outcome.resumed, 0) << c.what;
  }
}

// vec_dot: s = +0, then each pair sum added to s in increasing order, then
// the odd element. p = 1, t = 2^-53 (half an ulp of 1): 1 + t rounds to 1,
// t + t = 2^-52 survives, so each grouping gives its own bits.
TEST(VecDot, SumsPairsInIncreasingOrder) {
  const double t = from_bits(0x3CA0000000000000);  // 2^-53
  struct dot_case {
    const char* what;
    std::vector<double> x;
    uint64_t dot;  // vec_dot
    uint64_t avx;  // vec_dot_avx
  } cases[] = {
      {"n = 0", {}, 0x0000000000000000, 0x0000000000000000},
      {"n = 1, product -0 gives +0", {-0.0}, 0x0000000000000000, 0x0000000000000000},
      {"n = 2, products -0 give +0", {-0.0, -0.0}, 0x0000000000000000, 0x0000000000000000},
      // (0 + (1 + t)) + t = 1; grouped from the right it would be 1 + 2^-52.
      {"n = 3", {1, t, t}, 0x3FF0000000000000, 0x3FF0000000000000},
      // (0 + (1 + 0)) + (t + t) = 1 + 2^-52; one by one it would be 1.
      {"n = 4", {1, 0, t, t}, 0x3FF0000000000001, 0x3FF0000000000001},
      // ((0 + (1 + 0)) + (t + 0)) + t = 1
      {"n = 5", {1, 0, t, 0, t}, 0x3FF0000000000000, 0x3FF0000000000000},
      // dot: (((1 + 0) + (0 + 0)) + (t + 0)) + (t + 0) = 1
      // avx: (0 + ((1 + 0) + (0 + 0))) + ((t + 0) + (t + 0)) = 1 + 2^-52
      {"n = 8, four pairs against two blocks", {1, 0, 0, 0, t, 0, t, 0}, 0x3FF0000000000000, 0x3FF0000000000001},
      // dot: as n = 8, then + t: 1. avx: block, block, one pair: (1 + 2t) + (t + 0) = 1 + 2^-51
      {"n = 10", {1, 0, 0, 0, t, 0, t, 0, t, 0}, 0x3FF0000000000000, 0x3FF0000000000002},
      // the odd element after a block and a pair: 1 + 2^-52
      {"n = 7, block, pair, odd", {1, 0, 0, 0, 0, 0, 2 * t}, 0x3FF0000000000001, 0x3FF0000000000001},
  };
  const bool avx = __builtin_cpu_supports("avx");
  for (const auto& c : cases) {
    const int64_t n = static_cast<int64_t>(c.x.size());
    const std::vector<double> ones(c.x.size(), 1.0);
    EXPECT_BITS(vec_dot(c.x.data(), ones.data(), n), c.dot) << c.what;
    EXPECT_BITS(vec_dot(ones.data(), c.x.data(), n), c.dot) << c.what << " (swapped)";
    if (avx) {
      EXPECT_BITS(vec_dot_avx(c.x.data(), ones.data(), n), c.avx) << c.what;
    }
  }
  if (!avx) GTEST_SKIP() << "vec_dot_avx not checked: the processor or system lacks AVX";
}

// Long vectors against the pair and block definitions themselves, over every
// length up to 40, so that each unrolled tail is reached.
TEST(VecDot, LongVectorsFollowTheirDefinitions) {
  std::vector<double> x(40), y(40);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (size_t i = 0; i < x.size(); ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    x[i] = static_cast<double>(static_cast<int64_t>(state >> 11)) * 0x1p-40 - 1000.0;
    state = state * 6364136223846793005u + 1442695040888963407u;
    y[i] = static_cast<double>(static_cast<int64_t>(state >> 11)) * 0x1p-52;
  }
  const bool avx = __builtin_cpu_supports("avx");
  for (int64_t n = 0; n <= 40; ++n) {
    double pairs = 0.0;
    int64_t i = 0;
    for (; i + 1 < n; i += 2) pairs = pairs + (x[i] * y[i] + x[i + 1] * y[i + 1]);
    if (i < n) pairs = pairs + x[i] * y[i];
    EXPECT_BITS(vec_dot(x.data(), y.data(), n), as_bits(pairs)) << "n = " << n;
    if (!avx) continue;
    double blocks = 0.0;
    i = 0;
    for (; i + 3 < n; i += 4)
      blocks = blocks + ((x[i] * y[i] + x[i + 1] * y[i + 1]) + (x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3]));
    if (i + 1 < n) {
      blocks = blocks + (x[i] * y[i] + x[i + 1] * y[i + 1]);
      i += 2;
    }
    if (i < n) blocks = blocks + x[i] * y[i];
    EXPECT_BITS(vec_dot_avx(x.data(), y.data(), n), as_bits(blocks)) << "avx, n = " << n;
  }
}

TEST(VecDot, OverflowTrapsUnderTheModuleState) {
  const double x[3] = {1, 1e200, 1};
  auto outcome = run_guarded_fn([&] {
    volatile double s = vec_dot(x, x, 3);
    (void)s;
  });
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW);
}

}  // namespace
}  // namespace zbk
