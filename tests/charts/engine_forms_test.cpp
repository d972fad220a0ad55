// The accurate engine's double kernel and its factorisation in their two
// forms (one entry at a time, and four wide with AVX): the same bits for
// every entry, multiplier, row exchange and bound; and the kernel's
// exponential against the long double one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/arl_engine_solvers.h"
#include "charts/double_kernel.h"
#include "charts/extended.h"
#include "charts/kernel_exp.h"
#include "charts/run_length.h"
#include "numeric/bits.h"
#include "numeric/gauss_legendre.h"
#include "platform/cpu_features.h"
#include "platform/x87.h"

namespace zbk {
namespace {

bool have_avx() { return (cpu_features() & CPU_FEATURE_AVX) != 0; }
bool have_avx512() { return (cpu_features() & CPU_FEATURE_AVX512F) != 0; }

TEST(KernelExp, WithinFourAndAHalfUnitsOfTheLongDoubleExponential) {
  // A dense grid of [-50, 0] and the points where n changes (x log2(e) - 1/2
  // whole): the relative error against ext_exp (a few units of 2^-64).
  const x87_extended_scope extended;
  double worst = 0.0;
  const auto check = [&](double x) {
    const long double want = ext_exp(static_cast<long double>(x));
    const double got = kernel_exp(x);
    const auto error = static_cast<double>(std::fabs((static_cast<long double>(got) - want) / want));
    worst = error > worst ? error : worst;
    EXPECT_LE(error, 4.5 * 0x1p-53) << x;
  };
  for (int32_t i = 0; i <= 200000; ++i) check(-50.0 * static_cast<double>(i) / 200000.0);
  for (int32_t n = 0; n <= 73; ++n) {
    const double x = -(static_cast<double>(n) - 0.5) / 1.4426950408889634;
    if (x >= KERNEL_EXP_FLOOR && x <= 0.0) {
      check(x);
      check(std::nextafter(x, 0.0));
      check(std::nextafter(x, -1.0));
    }
  }
  check(KERNEL_EXP_FLOOR);
  check(-0.0);
  EXPECT_GT(worst, 0.0);  // the grid is not all exact points
}

TEST(DoubleKernel, TheAvxRowsAreTheScalarEntries) {
  // The AVX and (where the processor has it) the AVX-512 form. Rows of K for several charts' rules: weights from 0.001 to 1, shifts,
  // states near and far (entries cut to 0 beyond |z| = 10), every length
  // from 1 to 41 so that each tail after the blocks of four and eight is
  // reached.
  if (!have_avx()) GTEST_SKIP() << "the AVX form not checked: the processor or system lacks AVX";
  double base[24];
  num_gauss_legendre(12, base, base + 12);
  int64_t entries = 0;
  int64_t cut = 0;
  for (const double lambda : {0.001, 0.05, 0.3, 1.0}) {
    for (const double delta : {0.0, 1.0, -2.5}) {
      const double h = 3.0 * std::sqrt(lambda / (2.0 - lambda));
      for (int32_t n = 1; n <= 41; ++n) {
        std::vector<double> y(n), w(n), avx(n, -1.0), scalar(n, -1.0), wide(n, -1.0);
        for (int32_t j = 0; j < n; ++j) {
          y[j] = h - 2.0 * h * (static_cast<double>(j) + 0.5 * (1.0 + base[j % 12])) / static_cast<double>(n);
          w[j] = 2.0 * h * base[12 + j % 12] / (static_cast<double>(n) * lambda * 2.5066282746310002);
        }
        for (const double state : {-h, -0.3 * h, 0.0, 0.7 * h, h}) {
          const double c = (1.0 - lambda) * state;
          double_kernel_row_avx(c, 1.0 / lambda, delta, n, y.data(), w.data(), avx.data());
          double_kernel_row_generic(c, 1.0 / lambda, delta, n, y.data(), w.data(), scalar.data());
          if (have_avx512()) {
            double_kernel_row_avx512(c, 1.0 / lambda, delta, n, y.data(), w.data(), wide.data());
          } else {
            wide = scalar;
          }
          for (int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(as_bits(avx[j]), as_bits(scalar[j])) << lambda << " " << delta << " " << n << " " << j;
            ASSERT_EQ(as_bits(wide[j]), as_bits(scalar[j])) << lambda << " " << delta << " " << n << " " << j;
            ASSERT_EQ(as_bits(scalar[j]), as_bits(double_kernel_entry(c, 1.0 / lambda, delta, y[j], w[j])));
            ++entries;
            cut += scalar[j] == 0.0 ? 1 : 0;
          }
        }
      }
    }
  }
  EXPECT_GT(cut, 1000);  // the cut is reached, in blocks and in tails
  EXPECT_GT(entries - cut, 10000);
}

TEST(EngineFactor, TheAvxFormIsTheGenericForm) {
  // I - K of several rules (banded for small weights) and general matrices
  // that need row exchanges: factors, row numbers, last columns, bounds and
  // the status the same in both forms, bit for bit.
  if (!have_avx()) GTEST_SKIP() << "the AVX form not checked: the processor or system lacks AVX";
  std::vector<std::vector<double>> matrices;
  std::vector<int32_t> sizes;
  for (const double lambda : {0.005, 0.1, 0.7}) {
    for (const int32_t n : {5, 24, 37, 60}) {
      const int32_t order = n < 12 ? n : 12;
      const int32_t panels = n / 12 + 1;
      const int32_t m = panels * order;
      std::vector<double> k(static_cast<size_t>(m) * m), start(m), x(m), base(2 * order + m);  // weights after the base rule
      ASSERT_EQ(ewma_chart_kernel(0.5, lambda, 3.0, ewma_chart_options{}, panels, order, k.data(), start.data(),
                                  x.data(), base.data()),
                ARL_ENGINE_OK);
      for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < m; ++j) k[i * m + j] = (i == j ? 1.0 : 0.0) - k[i * m + j];
      }
      matrices.push_back(k);
      sizes.push_back(m);
    }
  }
  uint64_t seed = 12345;
  const auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(seed >> 11) * 0x1p-53 - 0.5;
  };
  for (const int32_t m : {3, 9, 30}) {
    std::vector<double> a(static_cast<size_t>(m) * m);
    for (double& v : a) v = next();
    matrices.push_back(a);
    sizes.push_back(m);
  }
  for (size_t t = 0; t < matrices.size(); ++t) {
    const int32_t m = sizes[t];
    std::vector<double> a = matrices[t], b = matrices[t];
    std::vector<double> carry_a(m), carry_b(m), scratch_a(2 * m), scratch_b(2 * m);
    for (int32_t i = 0; i < m; ++i) carry_a[i] = carry_b[i] = static_cast<double>(i);
    double big_a = 0.0;
    double big_b = 0.0;
    const int32_t st_a = arl_engine_factor_generic(a.data(), m, carry_a.data(), scratch_a.data(), &big_a);
    const int32_t st_b = arl_engine_factor_avx(b.data(), m, carry_b.data(), scratch_b.data(), &big_b);
    ASSERT_EQ(st_a, ARL_ENGINE_OK) << t;
    ASSERT_EQ(st_b, st_a) << t;
    EXPECT_EQ(as_bits(big_a), as_bits(big_b)) << t;
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(as_bits(a[i]), as_bits(b[i])) << t << " " << i;
    for (int32_t i = 0; i < m; ++i) ASSERT_EQ(carry_a[i], carry_b[i]) << t << " " << i;
    for (int32_t i = 0; i < 2 * m; ++i) ASSERT_EQ(as_bits(scratch_a[i]), as_bits(scratch_b[i])) << t << " " << i;
  }
}

}  // namespace
}  // namespace zbk
