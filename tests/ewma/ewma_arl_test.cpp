#include "ewma/ewma_arl.h"
#include "module/ewma_arl_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ewma/gl24_table.h"
#include "host/fault_guard.h"
#include "numeric/lin_solve.h"
#include "numeric/normal_cdf.h"
#include "platform/fault.h"
#include "support/arl_table.h"
#include "support/bits.h"
#include "support/call_frame.h"

namespace zbk {
namespace {

using host::run_guarded_fn;
using test::patterned_frame;

constexpr uint64_t ONE_MINUS_2_53 = 0x3FEFFFFFFFFFFFFF;  // largest double below 1
constexpr uint64_t ONE_MINUS_2_52 = 0x3FEFFFFFFFFFFFFE;
constexpr uint64_t ONE_PLUS_2_52 = 0x3FF0000000000001;  // smallest double above 1

struct call_outcome {
  host::guarded_outcome guard;
  int64_t rc = -1;
  double result = 0.0;
};

// One call under the module control state, the way a host makes it.
call_outcome call(patterned_frame& f) {
  call_outcome out;
  out.result = from_bits(0x0123456789ABCDEF);  // the call must overwrite it
  out.guard = run_guarded_fn([&] { out.rc = ewma_arl(f.frame(), &out.result); });
  return out;
}

call_outcome call(double delta, double lambda, double k) {
  patterned_frame f(as_bits(delta), as_bits(lambda), as_bits(k));
  return call(f);
}

std::string three_digits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// The run length of step 11 before the check against 1, from the solved system.
double unchecked_run_length(double delta, double lambda, double k, int32_t* solve_result) {
  double scratch[ARL_SCRATCH_DOUBLES];
  ewma_build_system(delta, lambda, k, scratch);
  *solve_result = lin_solve(scratch + ARL_SCRATCH_MATRIX, scratch + ARL_SCRATCH_RHS, ARL_NODES, 1,
                            scratch + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE);
  return ewma_run_length(scratch, delta, lambda);
}

TEST(EwmaArlTable, EveryRowMatchesTheIndependentModelBitForBit) {
  std::string error;
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.describe());
    patterned_frame f(row.args[0], row.args[1], row.args[2]);
    const call_outcome out = call(f);
    if (row.faults) {
      EXPECT_TRUE(out.guard.faulted);
      EXPECT_EQ(out.guard.code, row.fault);
    } else {
      EXPECT_FALSE(out.guard.faulted) << "fault 0x" << std::hex << out.guard.code;
      EXPECT_EQ(out.rc, row.rc);
    }
    EXPECT_BITS(out.result, row.result);
    EXPECT_EQ(f.changes(row.flagged), "");
  }
}

TEST(EwmaArl, MissingArgumentsWinOverInvalidOnesAndLaterSlotsAreNotRead) {
  const uint64_t missing[] = {MISSING_ORDINARY,   0xFFFFBE0000000000, 0xFFFFD20000000000, 0x7FF0000000000000,
                              0xFFF0000000000000, 0x7FF0000000000001, 0x7FF8000000000000};
  for (uint64_t m : missing) {
    SCOPED_TRACE(test::hex(from_bits(m)));
    // Slot 1 missing: slots 2 and 3 point nowhere and must not be read.
    patterned_frame first(m, 0, 0);
    first.set_pointer(2, nullptr);
    first.set_pointer(3, nullptr);
    call_outcome out = call(first);
    EXPECT_FALSE(out.guard.faulted);
    EXPECT_EQ(out.rc, RC_MISSING);
    EXPECT_BITS(out.result, MISSING_ORDINARY);
    EXPECT_EQ(first.changes(0), "");
    // Slot 2 missing after an invalid slot 1, slot 3 unreadable.
    patterned_frame second(as_bits(-1.0), m, 0);
    second.set_pointer(3, nullptr);
    out = call(second);
    EXPECT_EQ(out.rc, RC_MISSING);
    EXPECT_BITS(out.result, MISSING_ORDINARY);
    EXPECT_EQ(second.changes(0), "");
  }
}

TEST(EwmaArl, FailureCasesFlagAtMostOneSlot) {
  struct row {
    double delta, lambda, k;
    int64_t rc;
    int flagged;
  };
  const row rows[] = {
      {-1e-10, 0.1, 3.0, RC_INVALID_ARG, 1}, {-1.0, 2.0, -1.0, RC_INVALID_ARG, 1},
      {1.0, 2.0, -1.0, RC_INVALID_ARG, 2},   {0.0, from_bits(ONE_PLUS_2_52), 3.0, RC_INVALID_ARG, 2},
      {0.0, 1e-17, 3.0, RC_INVALID_ARG, 2},                                         // snapped to 0
      {0.0, -0.0, 3.0, RC_INVALID_ARG, 2},   {0.0, 0.1, 1e-17, RC_INVALID_ARG, 3},  // snapped to 0
      {0.0, 0.1, -0.0, RC_INVALID_ARG, 3},   {0.0, 1.0, 9.0, RC_MISSING, 0},        // Shewhart with Phi(9) = 1: D = 0
      {0.0, 0.1, 5.0, RC_MISSING, 0},                                               // beyond the reach of 24 nodes
      {0.0, 0.01, 3.0, RC_MISSING, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.delta << ", " << r.lambda << ", " << r.k << ")");
    patterned_frame f(as_bits(r.delta), as_bits(r.lambda), as_bits(r.k));
    const call_outcome out = call(f);
    EXPECT_FALSE(out.guard.faulted);
    EXPECT_EQ(out.rc, r.rc);
    EXPECT_BITS(out.result, MISSING_ORDINARY);
    EXPECT_EQ(f.changes(r.flagged), "");
  }
}

TEST(EwmaArl, InvalidBitIsOredIntoTheFlagByteNeverCleared) {
  for (uint8_t flags : {uint8_t{0x00}, uint8_t{0xFE}, uint8_t{0xFF}, uint8_t{0x80}}) {
    patterned_frame f(as_bits(0.0), as_bits(2.0), as_bits(3.0), flags);
    const call_outcome out = call(f);
    EXPECT_EQ(out.rc, RC_INVALID_ARG);
    EXPECT_EQ(f.bytes[57], static_cast<uint8_t>(flags | ARG_INVALID));
    EXPECT_EQ(f.bytes[41], flags);
    EXPECT_EQ(f.bytes[73], flags);
    EXPECT_EQ(f.changes(2), "");
  }
  // A successful call leaves a set bit set.
  patterned_frame ok(as_bits(0.0), as_bits(0.5), as_bits(3.0), 0xFF);
  EXPECT_EQ(call(ok).rc, RC_OK);
  EXPECT_EQ(ok.changes(0), "");
}

TEST(EwmaArl, SnappedArgumentsComputeAsTheirSnappedValues) {
  // delta = -1e-17 computes as delta = 0 (about 842 for lambda 0.1, k 3).
  const call_outcome snapped = call(-1e-17, 0.1, 3.0);
  const call_outcome zero = call(0.0, 0.1, 3.0);
  EXPECT_EQ(snapped.rc, RC_OK);
  EXPECT_BITS(snapped.result, as_bits(zero.result));
  EXPECT_EQ(three_digits(snapped.result), "842");
  // The largest double below 1 is the Shewhart chart itself.
  const call_outcome below_one = call(0.0, from_bits(ONE_MINUS_2_53), 3.0);
  const call_outcome shewhart = call(0.0, 1.0, 3.0);
  EXPECT_EQ(below_one.rc, RC_OK);
  EXPECT_BITS(below_one.result, as_bits(shewhart.result));
  // Two ulps below 1 takes the integral equation and agrees to about twelve digits.
  const call_outcome integral = call(0.0, from_bits(ONE_MINUS_2_52), 3.0);
  EXPECT_EQ(integral.rc, RC_OK);
  EXPECT_NE(as_bits(integral.result), as_bits(shewhart.result));
  EXPECT_NEAR(integral.result / shewhart.result, 1.0, 1e-11);
}

TEST(EwmaArl, KnownRunLengthsToThreeSignificantDigits) {
  struct row {
    double delta, lambda, k;
    const char* arl;
  };
  const row rows[] = {
      {0.0, 1.0, 3.0, "370"},  {1.0, 1.0, 3.0, "43.9"},  // Shewhart: 1/(2 - 2 Phi(3)) and its shift
      {0.0, 0.1, 2.81, "494"}, {1.0, 0.1, 2.81, "10.3"}, {0.0, 0.2, 3.0, "560"},
      {2.0, 0.2, 3.0, "3.8"},  {0.0, 0.5, 3.0, "397"},   {0.0, 0.05, 2.62, "506"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.delta << ", " << r.lambda << ", " << r.k << ")");
    const call_outcome out = call(r.delta, r.lambda, r.k);
    EXPECT_FALSE(out.guard.faulted);
    EXPECT_EQ(out.rc, RC_OK);
    EXPECT_EQ(three_digits(out.result), r.arl);
  }
}

TEST(EwmaArl, RunLengthBelowOneIsMissing) {
  // Where the 24-node rule is too coarse the unchecked run length falls below
  // 1 (even below 0); no run length is shorter than one observation.
  struct row {
    double delta, lambda, k, low, high;
  };
  const row rows[] = {
      {0.0, 0.02, 3.9, 0.49, 0.50},
      {0.0, 0.1, 20.0, 0.0, 1.0},
      {0.0, 0.1, 5.0, -1e300, 0.0},
      {0.0, 0.01, 3.0, -1e300, 0.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.delta << ", " << r.lambda << ", " << r.k << ")");
    int32_t solved = -1;
    const double raw = unchecked_run_length(r.delta, r.lambda, r.k, &solved);
    EXPECT_EQ(solved, LIN_OK);
    EXPECT_GT(raw, r.low);
    EXPECT_LT(raw, r.high);
    const call_outcome out = call(r.delta, r.lambda, r.k);
    EXPECT_EQ(out.rc, RC_MISSING);
    EXPECT_BITS(out.result, MISSING_ORDINARY);
  }
}

TEST(EwmaArl, RunLengthBelowOnePlusHalfTheInsideProbabilityIsMissing) {
  // Every density of the final sum is below the rounding of 1, so step 11
  // gives exactly 1. A chart whose first point stays inside with probability
  // p has a run length of at least 1 + p: with p about 1 (very wide limits, a
  // tiny weight) the value is impossible; with p about 0 (a large shift) it
  // is right. Below p = 1/64 a value under 1 + p/2 is kept: 1 + 1.55e-14
  // against about 1 + 3.2e-14.
  struct row {
    double delta, lambda, k;
    uint64_t raw;  // the run length of step 11
    int64_t rc;
  };
  const row rows[] = {
      {0.0, 1e-15, 3.0, 0x3FF0000000000000, RC_MISSING}, {0.0, ARL_TOL, 3.0, 0x3FF0000000000000, RC_MISSING},
      {0.0, 0.01, 20.0, 0x3FF0000000000000, RC_MISSING}, {0.0, 0.1, 60.0, 0x3FF0000000000000, RC_MISSING},
      {0.0, 0.3, 100.0, 0x3FF0000000000000, RC_MISSING}, {0.0, 0.5, 1000.0, 0x3FF0000000000000, RC_MISSING},
      {0.0, 0.05, 1e10, 0x3FF0000000000000, RC_MISSING}, {50.0, 0.1, 3.0, 0x3FF0000000000000, RC_OK},
      {100.0, 0.5, 3.0, 0x3FF0000000000000, RC_OK},      {78.39, 0.01, 10.0, 0x3FF0000000000045, RC_OK},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "(" << r.delta << ", " << r.lambda << ", " << r.k << ")");
    int32_t solved = -1;
    EXPECT_BITS(unchecked_run_length(r.delta, r.lambda, r.k, &solved), r.raw);
    EXPECT_EQ(solved, LIN_OK);
    const call_outcome out = call(r.delta, r.lambda, r.k);
    EXPECT_FALSE(out.guard.faulted);
    EXPECT_EQ(out.rc, r.rc);
    EXPECT_BITS(out.result, r.rc == RC_OK ? r.raw : MISSING_ORDINARY);
  }
}

TEST(EwmaArl, TheInsideProbabilityAddsNoFaultAtTheOverflowEdge) {
  // For a wide k or a large shift the densities overflow in (-0.5*z)*z. At the
  // last argument before that, steps 7 to 11 run without a fault; the whole
  // call, which goes on to Phi(h/lambda - delta) - Phi(-h/lambda - delta),
  // must not fault either.
  struct edge {
    const char* name;
    double delta, lambda, k;
    bool moves_k;  // k is bisected from its value up to 1e300, otherwise delta
    double& moving() { return moves_k ? k : delta; }
  };
  edge edges[] = {
      {"k, lambda 0.5", 0.0, 0.5, 3.0, true},          {"k, lambda 0.999", 0.0, 0.999, 3.0, true},
      {"k, lambda 1e-3", 0.0, 1e-3, 3.0, true},        {"delta, lambda 0.5", 1.0, 0.5, 3.0, false},
      {"delta, lambda 0.999", 1.0, 0.999, 3.0, false},
  };
  for (edge& e : edges) {
    SCOPED_TRACE(e.name);
    auto steps_fault = [&](double v) {
      e.moving() = v;
      int32_t solved = -1;
      return run_guarded_fn([&] { (void)unchecked_run_length(e.delta, e.lambda, e.k, &solved); }).faulted;
    };
    uint64_t lo = as_bits(e.moving()), hi = as_bits(1e300);
    ASSERT_FALSE(steps_fault(from_bits(lo)));
    ASSERT_TRUE(steps_fault(from_bits(hi)));
    while (hi - lo > 1) {
      const uint64_t mid = lo + (hi - lo) / 2;
      (steps_fault(from_bits(mid)) ? hi : lo) = mid;
    }
    e.moving() = from_bits(lo);
    int32_t solved = -1;
    const double raw = unchecked_run_length(e.delta, e.lambda, e.k, &solved);
    EXPECT_EQ(solved, LIN_OK);  // so that the call reaches the new test
    EXPECT_GE(raw, 1.0);
    const call_outcome out = call(e.delta, e.lambda, e.k);
    EXPECT_FALSE(out.guard.faulted) << "at " << e.moving() << ": fault 0x" << std::hex << out.guard.code;
    e.moving() = from_bits(hi);
    EXPECT_TRUE(call(e.delta, e.lambda, e.k).guard.faulted) << "at " << e.moving();
  }
}

TEST(EwmaArl, SolverFailureIsMissing) {
  // Next to a pole of the 24-node system the solver's scaled last pivot falls
  // below its tolerance.
  const double k = from_bits(0x3FFF427637AC18F6);  // 1.9537260222146506
  int32_t solved = -1;
  (void)unchecked_run_length(0.0, 0.01, k, &solved);
  EXPECT_EQ(solved, LIN_SMALL_LAST_PIVOT);
  const call_outcome out = call(0.0, 0.01, k);
  EXPECT_EQ(out.rc, RC_MISSING);
  EXPECT_BITS(out.result, MISSING_ORDINARY);
}

TEST(EwmaArl, OverflowReachesTheCallerAndTheNextCallWorks) {
  for (double k : {1e155, 1e300}) {
    double result = 0.0;
    patterned_frame f(as_bits(0.0), as_bits(0.5), as_bits(k));
    const auto outcome = run_guarded_fn([&] { ewma_arl(f.frame(), &result); });
    EXPECT_TRUE(outcome.faulted);
    EXPECT_EQ(outcome.code, FAULT_FLT_OVERFLOW);
    EXPECT_BITS(result, MISSING_ORDINARY);
    const call_outcome next = call(0.0, 0.5, 3.0);
    EXPECT_FALSE(next.guard.faulted);
    EXPECT_EQ(three_digits(next.result), "397");
  }
}

TEST(EwmaSystem, DiagonalDividesByLambdaAndOtherEntriesMultiplyByItsInverse) {
  const double delta = 0.5, lambda = 0.3, k = 2.5;
  double s[ARL_SCRATCH_DOUBLES];
  ewma_build_system(delta, lambda, k, s);
  const double h = k * std::sqrt(lambda / (2.0 - lambda));
  const double r = 1.0 / lambda;
  for (int i = 0; i < ARL_NODES; ++i) {
    EXPECT_BITS(s[ARL_SCRATCH_NODES + i], as_bits(GL24_NODES[i] * h));
    EXPECT_BITS(s[ARL_SCRATCH_WEIGHTS + i], as_bits(GL24_WEIGHTS[i] * h));
    EXPECT_BITS(s[ARL_SCRATCH_RHS + i], as_bits(-1.0));
  }
  // Entries (3, 3) and (3, 4) by hand.
  const double y3 = s[ARL_SCRATCH_NODES + 3], y4 = s[ARL_SCRATCH_NODES + 4];
  const double c3 = (1.0 - lambda) * y3;
  const double f33 = normal_density(((y3 - c3) / lambda) - delta);
  const double f34 = normal_density(((y4 - c3) / lambda) - delta);
  EXPECT_BITS(s[3 * 24 + 3], as_bits(((f33 / lambda) * s[ARL_SCRATCH_WEIGHTS + 3]) - 1.0));
  EXPECT_BITS(s[3 * 24 + 4], as_bits((f34 * r) * s[ARL_SCRATCH_WEIGHTS + 4]));
}

TEST(EwmaSystem, NoShiftMakesTheSystemMirrorSymmetric) {
  const double designs[][2] = {{0.1, 2.81}, {0.5, 3.0}, {0.05, 2.62}, {0.9, 1.0}};
  for (const auto& d : designs) {
    SCOPED_TRACE(testing::Message() << "lambda " << d[0] << ", k " << d[1]);
    double s[ARL_SCRATCH_DOUBLES];
    ewma_build_system(0.0, d[0], d[1], s);
    for (int i = 0; i < 24; ++i) {
      for (int j = 0; j < 24; ++j) {
        ASSERT_EQ(as_bits(s[(23 - i) * 24 + (23 - j)]), as_bits(s[i * 24 + j])) << "i " << i << " j " << j;
      }
    }
    ASSERT_EQ(lin_solve(s, s + ARL_SCRATCH_RHS, 24, 1, s + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE), LIN_OK);
    const double* l = s + ARL_SCRATCH_RHS;
    for (int j = 0; j < 12; ++j) EXPECT_NEAR(l[23 - j] / l[j], 1.0, 1e-12) << "j " << j;
  }
  // A shift breaks the symmetry.
  double s[ARL_SCRATCH_DOUBLES];
  ewma_build_system(1.0, 0.1, 2.81, s);
  EXPECT_NE(as_bits(s[0]), as_bits(s[23 * 24 + 23]));
}

TEST(Gl24Table, DecimalsAsGivenAndTheMirroredHalf) {
  // The doubles nearest the 15-place decimals, nodes then weights.
  const uint64_t nodes[12] = {0x3FEFD892DE69197F, 0x3FEF30F9F0CBF87B, 0x3FEE06585A70AA4F, 0x3FEC5D841864D0F4,
                              0x3FEA3D74CE0D3700, 0x3FE7AF18EDB9DDD3, 0x3FE4BD2EE5FA108A, 0x3FE17417BAC4D72F,
                              0x3FDBC345D81E24B3, 0x3FD429A8C588E909, 0x3FC8769542B94F82, 0x3FB0660853EDA303};
  const uint64_t weights[12] = {0x3F89465BD311218F, 0x3F9D375514486F7E, 0x3FA6AB884F57C995, 0x3FAE5C6255D25EF9,
                                0x3FB2C6D5C2EFF04E, 0x3FB6108EF5044626, 0x3FB8FD8936444B1E, 0x3FBB8177BA4A68F6,
                                0x3FBD91C78ACB1B4A, 0x3FBF25CBCE1D1FDA, 0x3FC01B7117CF8BCD, 0x3FC060475E763730};
  for (int j = 0; j < 12; ++j) {
    EXPECT_BITS(GL24_NODES[j], nodes[j]);
    EXPECT_BITS(GL24_WEIGHTS[j], weights[j]);
    EXPECT_BITS(GL24_NODES[23 - j], nodes[j] | UINT64_C(0x8000000000000000));
    EXPECT_BITS(GL24_WEIGHTS[23 - j], weights[j]);
  }
}

}  // namespace
}  // namespace zbk
