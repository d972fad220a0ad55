// The assembly variants of the Nystrom system (mirror, AVX lanes) and the
// whole EWMAARL computation with every shortcut, each against the reference
// computation in the same build: the same bits, faults and MXCSR afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ewma/ewma_arl.h"
#include "ewma/ewma_assembly.h"
#include "module/ewma_arl_function.h"
#include "numeric/lin_solve.h"
#include "numeric/normal_cdf.h"
#include "support/arl_table.h"
#include "support/call_frame.h"
#include "support/equivalence.h"

namespace zbk {
namespace {

struct design {
  double delta, lambda, k;
};

// Arguments that EWMAARL takes as they stand (no snapping, no domain
// failure) to the Nystrom system.
bool unchanged_by_checks(const design& d) {
  return std::isfinite(d.delta) && std::isfinite(d.k) && (d.delta == 0.0 || d.delta >= ARL_TOL) &&
         d.lambda >= ARL_TOL && 1.0 - d.lambda >= ARL_TOL && d.k >= ARL_TOL;
}

// Designs for the assembly: the committed table's that reach it, random ones
// over the range of design work, and extreme ones (overflowing, tiny weights,
// far shifts, subnormal shifts).
std::vector<design> designs() {
  std::vector<design> out;
  std::string error;
  for (const auto& row : test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error)) {
    const design d{from_bits(row.args[0]), from_bits(row.args[1]), from_bits(row.args[2])};
    if (unchanged_by_checks(d)) out.push_back(d);
  }
  EXPECT_EQ(error, "");
  EXPECT_GT(out.size(), 100u) << "the table should give many designs";
  std::mt19937_64 rng(7);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1p-53; };
  for (int i = 0; i < 150; ++i) {
    const double lambda = std::exp(uniform(std::log(0.03), std::log(0.999)));
    const double delta = (i % 2 == 0) ? 0.0 : uniform(0.0, 4.0);
    out.push_back({delta, lambda, uniform(0.3, 4.5)});
  }
  const design extremes[] = {
      {0.0, 0.5, 1e150},  {1.0, 0.5, 1e300},  {0.0, 1e-10, 3.0},   {0.0, 2e-16, 3.0},     {1e200, 0.1, 3.0},
      {1e-300, 0.1, 3.0}, {4e-320, 0.2, 3.0}, {0.0, 0.1, 1e-10},   {0.0, 0.1, 1e120},     {2.0, 0.05, 1e5},
      {0.0, 0.999, 40.0}, {30.0, 0.3, 2.0},   {0.0, 0x1p-61, 2.0}, {0.0, 0.25, 0x1p+399}, {0.0, 0.25, 0x1p+401},
  };
  out.insert(out.end(), std::begin(extremes), std::end(extremes));
  return out;
}

// The module state, stale flags, all masked, each rounding, FTZ and DAZ.
constexpr uint32_t STATES[] = {0x1900, 0x193F, 0x1F80, 0x3900, 0x5900, 0x7900, 0x9940};

test::observed observe_build(uint32_t entry, const design& d, ewma_assembly variant) {
  std::vector<double> scratch(ARL_SCRATCH_DOUBLES, from_bits(0x5A5A5A5A5A5A5A5A));
  return test::observe(
      entry, false, [&] { ewma_build_system_with(d.delta, d.lambda, d.k, scratch.data(), variant); },
      [&](std::vector<uint64_t>& out) { test::append_bits(out, scratch.data(), scratch.size()); });
}

std::string describe(const design& d) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "delta %a lambda %a k %a", d.delta, d.lambda, d.k);
  return buf;
}

void expect_variant_matches(ewma_assembly variant) {
  for (const design& d : designs()) {
    for (uint32_t entry : STATES) {
      const auto got = observe_build(entry, d, variant);
      const auto want = observe_build(entry, d, EWMA_ASSEMBLY_REFERENCE);
      EXPECT_EQ(test::difference(got, want), "") << describe(d) << ", entry MXCSR " << std::hex << entry;
    }
  }
}

TEST(EwmaAssembly, GenericMatchesTheReference) { expect_variant_matches(EWMA_ASSEMBLY_GENERIC); }

TEST(EwmaAssembly, AvxMatchesTheReference) {
  if (!ewma_assembly_available(EWMA_ASSEMBLY_AVX)) GTEST_SKIP() << "the AVX assembly is not used here";
  expect_variant_matches(EWMA_ASSEMBLY_AVX);
}

TEST(EwmaAssembly, DefaultIsTheBestAvailable) {
  const ewma_assembly chosen = ewma_assembly_default();
  EXPECT_EQ(chosen, ewma_assembly_available(EWMA_ASSEMBLY_AVX) ? EWMA_ASSEMBLY_AVX : EWMA_ASSEMBLY_GENERIC);
  EXPECT_TRUE(ewma_assembly_available(EWMA_ASSEMBLY_GENERIC));
}

// The range check that lets the lanes run in any order: strict at 2^400 and
// 2^-60, by magnitude.
TEST(EwmaAssembly, LanesRunOnlyWhereNothingCanOverflow) {
  struct range_case {
    double delta, lambda, h;
    bool in_range;
  } cases[] = {
      {0.0, 0.5, 3.0, true},        {0.0, 0.5, 0x1.fffffffffffffp+399, true},
      {0.0, 0.5, 0x1p+400, false},  {0x1p+400, 0.5, 3.0, false},
      {0.0, 0x1p-60, 3.0, true},    {0.0, 0x1.fffffffffffffp-61, 3.0, false},
      {0.0, 0.5, -0x1p+400, false}, {0.0, 0.5, std::nan(""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ewma_avx_range(c.delta, c.lambda, c.h), c.in_range) << c.delta << " " << c.lambda << " " << c.h;
  }
}

// The lanes against the scalar steps where the range matters: with c = 0,
// lambda = 1/2 and delta = 0 the density argument of entry j is 2*y_j, so the
// test chooses it. Groups of four: all lanes in range, none, and mixed, with
// arguments at the edges of the range (e = -707, the density cut-off at
// about z = 37.64 where num_exp's scaling would reach the subnormals, the
// tiny arguments whose exponential is 1), zeros, subnormals; the first four
// rows put the diagonal in each lane.
TEST(EwmaAssembly, LanesFollowTheScalarStepsAtTheEdgesOfTheirRange) {
  if (!ewma_assembly_available(EWMA_ASSEMBLY_AVX)) GTEST_SKIP() << "the AVX assembly is not used here";
  const double z_edge = std::sqrt(2.0 * 707.0);
  const double z[ARL_NODES] = {
      0.5,    -1.25,
      3.0,    7.5,  // in range
      40.0,   1e-12,
      0.0,    -0.0,  // none in range
      z_edge, std::nextafter(z_edge, 50.0),
      37.63,  -37.6,  // around e = -707 and the cut-off
      37.64,  37.65,
      2.0,    4e-310,  // mixed: cut-off, subnormal
      1e-9,   2.3e-10,
      -3.0,   36.0,  // tiny e, in range
      -0.3,   0.75,
      1e5,    1e-300,  // far beyond: k would not fit
  };
  double y[ARL_NODES], v[ARL_NODES];
  for (int j = 0; j < ARL_NODES; ++j) {
    y[j] = z[j] * 0.5;
    v[j] = 0.0625 * (j + 1);
  }
  constexpr int ROWS = 4;
  std::vector<double> got(ROWS * ARL_NODES), want(ROWS * ARL_NODES);
  const auto lanes = test::observe(
      0x1900, false, [&] { ewma_rows_avx(y, v, 0.0, 0.5, 2.0, 0.0, got.data(), ROWS); },
      [&](std::vector<uint64_t>& out) { test::append_bits(out, got.data(), got.size()); });
  const auto scalar = test::observe(
      0x1900, false,
      [&] {
        for (int i = 0; i < ROWS; ++i) {
          for (int j = 0; j < ARL_NODES; ++j) {
            const double f = normal_density(((y[j] - 0.0 * y[i]) / 0.5) - 0.0);
            want[i * ARL_NODES + j] = j != i ? (f * 2.0) * v[j] : ((f / 0.5) * v[j]) - 1.0;
          }
        }
      },
      [&](std::vector<uint64_t>& out) { test::append_bits(out, want.data(), want.size()); });
  EXPECT_EQ(test::difference(lanes, scalar), "");
}

// Steps 7 to 12 of EWMAARL the reference way (both tests of step 12): the row-by-row assembly, every
// row update through the literal bracket, all 24 densities of the final sum.
int64_t reference_arl(const design& d, double* result) {
  *result = from_bits(MISSING_ORDINARY);
  double scratch[ARL_SCRATCH_DOUBLES];
  ewma_build_system_with(d.delta, d.lambda, d.k, scratch, EWMA_ASSEMBLY_REFERENCE);
  if (lin_solve_literal(scratch + ARL_SCRATCH_MATRIX, scratch + ARL_SCRATCH_RHS, ARL_NODES, 1,
                        scratch + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE) != LIN_OK) {
    return RC_MISSING;
  }
  const double arl = ewma_run_length_with(scratch, d.delta, d.lambda, EWMA_ASSEMBLY_REFERENCE);
  if (arl < 1.0) return RC_MISSING;
  // A run length below 1 + p/2 where the first point stays inside with p >= 1/64.
  const double h = d.k * std::sqrt(d.lambda / (2.0 - d.lambda));
  const double u = h / d.lambda;
  const double p = normal_cdf(u - d.delta) - normal_cdf(-u - d.delta);
  if (p >= 0x1p-6 && arl < 1.0 + 0.5 * p) return RC_MISSING;
  *result = arl;
  return RC_OK;
}

TEST(EwmaArlShortcuts, CatalogueFunctionMatchesTheReferenceComputation) {
  for (const design& d : designs()) {
    if (!unchanged_by_checks(d)) continue;
    for (uint32_t entry : {0x1900u, 0x193Fu}) {
      for (bool resume : {false, true}) {
        int64_t rc_fast = -9, rc_reference = -9;
        double fast_result = 0.0, reference_result = 0.0;
        test::patterned_frame frame(as_bits(d.delta), as_bits(d.lambda), as_bits(d.k));
        const auto fast = test::observe(
            entry, resume, [&] { rc_fast = ewma_arl(frame.frame(), &fast_result); },
            [&](std::vector<uint64_t>& out) {
              out.push_back(static_cast<uint64_t>(rc_fast));
              out.push_back(as_bits(fast_result));
            });
        const auto reference = test::observe(
            entry, resume, [&] { rc_reference = reference_arl(d, &reference_result); },
            [&](std::vector<uint64_t>& out) {
              out.push_back(static_cast<uint64_t>(rc_reference));
              out.push_back(as_bits(reference_result));
            });
        EXPECT_EQ(test::difference(fast, reference), "")
            << describe(d) << ", entry MXCSR " << std::hex << entry << (resume ? ", resuming" : "");
      }
    }
  }
}

}  // namespace
}  // namespace zbk
