// The run-length computation on plain values, against the committed table of
// the catalogue function: the value's status is what the function's return
// code and flagged slot say, its run length is the function's result bit for
// bit, and a fault is the same fault.
#include "ewma/ewma_arl.h"

#include <gtest/gtest.h>

#include <string>

#include "host/fault_guard.h"
#include "support/arl_table.h"
#include "support/bits.h"
#include "zobekrun/host_abi.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

// Sentinel for an untouched run length.
constexpr uint64_t UNTOUCHED = 0x0123456789ABCDEF;

// Pairs what the guard saw with what the call wrote. arl starts at the sentinel so that a test can
// tell "left alone" from "written". status starts at EWMA_ARL_OK, so it means something only once
// guard.faulted is known to be false.
struct value_outcome {
  host::guarded_outcome guard;
  ewma_arl_status status = EWMA_ARL_OK;
  double arl = from_bits(UNTOUCHED);
};

// Takes bit patterns rather than doubles, so a NaN's payload or a value one step above 1 is
// spelled exactly.
value_outcome compute(uint64_t delta, uint64_t lambda, uint64_t k) {
  value_outcome out;
  out.guard =
      run_guarded_fn([&] { out.status = ewma_arl_value(from_bits(delta), from_bits(lambda), from_bits(k), &out.arl); });
  return out;
}

TEST(EwmaArlValue, AgreesWithEveryRowOfTheCatalogueFunctionsTable) {
  std::string error;
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  // Both checks stop an unreadable or empty table from passing with no row compared.
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.describe());
    const value_outcome out = compute(row.args[0], row.args[1], row.args[2]);
    // A faulting call returned no status, so only the fault code is compared.
    if (row.faults) {
      EXPECT_TRUE(out.guard.faulted);
      EXPECT_EQ(out.guard.code, row.fault);
      continue;
    }
    ASSERT_FALSE(out.guard.faulted) << "fault 0x" << std::hex << out.guard.code;
    if (row.rc == RC_OK) {
      EXPECT_EQ(out.status, EWMA_ARL_OK);
      EXPECT_BITS(out.arl, row.result);
    } else if (row.rc == RC_INVALID_ARG) {
      // flagged counts arguments from 1, so the invalid statuses must be consecutive in argument
      // order: flagged 2, lambda, expects EWMA_ARL_INVALID_DELTA + 1.
      EXPECT_EQ(out.status, EWMA_ARL_INVALID_DELTA + (row.flagged - 1));
      EXPECT_BITS(out.arl, UNTOUCHED);
    } else {
      // The table has one missing code where the value function has five statuses, so any of the
      // five passes here. The next test pins each to its own arguments.
      EXPECT_EQ(row.rc, RC_MISSING);
      EXPECT_TRUE(out.status == EWMA_ARL_MISSING_ARG || out.status == EWMA_ARL_NO_SIGNAL ||
                  out.status == EWMA_ARL_SINGULAR || out.status == EWMA_ARL_BELOW_ONE ||
                  out.status == EWMA_ARL_IMPOSSIBLE)
          << "status " << out.status;
      EXPECT_BITS(out.arl, UNTOUCHED);
    }
  }
}

TEST(EwmaArlValue, EachFailureHasItsOwnStatus) {
  struct row {
    uint64_t delta, lambda, k;
    ewma_arl_status status;
  };
  // Argument order decides between several invalid values: (-1, 2, -1) reports delta. Lambda's
  // upper limit is inclusive: 1 + 2^-52, the next double above 1, is refused, while exactly 1 gets
  // as far as EWMA_ARL_NO_SIGNAL.
  const row rows[] = {
      // Missing wins over invalid, in any position; a NaN raises nothing.
      {0xBFF0000000000000, MISSING_ORDINARY, 0xBFF0000000000000, EWMA_ARL_MISSING_ARG},       // (-1, M, -1)
      {0x0000000000000000, 0x3FB999999999999A, 0x7FF0000000000001, EWMA_ARL_MISSING_ARG},     // (0, 0.1, sNaN)
      {0xBFF0000000000000, 0x4000000000000000, 0xBFF0000000000000, EWMA_ARL_INVALID_DELTA},   // (-1, 2, -1)
      {0x0000000000000000, 0x3FF0000000000001, 0x4008000000000000, EWMA_ARL_INVALID_LAMBDA},  // (0, 1 + 2^-52, 3)
      {0x0000000000000000, 0x3FB999999999999A, 0x3C670EF54646D497,
       EWMA_ARL_INVALID_K},  // (0, 0.1, 1e-17): snapped to 0
      {0x0000000000000000, 0x3FF0000000000000, 0x4022000000000000, EWMA_ARL_NO_SIGNAL},  // (0, 1, 9): Phi(9) = 1
      {0x0000000000000000, 0x3F847AE147AE147B, 0x3FFF427637AC18F6, EWMA_ARL_SINGULAR},   // (0, 0.01, 1.95372...)
      {0x0000000000000000, 0x3FB999999999999A, 0x4014000000000000, EWMA_ARL_BELOW_ONE},  // (0, 0.1, 5)
      {0x0000000000000000, 0x3FB999999999999A, 0x4008000000000000, EWMA_ARL_OK},         // (0, 0.1, 3)
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << test::hex(from_bits(r.delta)) << " " << test::hex(from_bits(r.lambda)) << " "
                                    << test::hex(from_bits(r.k)));
    const value_outcome out = compute(r.delta, r.lambda, r.k);
    EXPECT_FALSE(out.guard.faulted);
    EXPECT_EQ(out.status, r.status);
    if (r.status == EWMA_ARL_OK) {
      // Shows only that a run length was written; its value is the table test's business.
      EXPECT_NE(as_bits(out.arl), UNTOUCHED);
    } else {
      EXPECT_BITS(out.arl, UNTOUCHED);
    }
  }
}

}  // namespace
}  // namespace zbk
