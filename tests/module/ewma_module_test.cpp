// EWMAARL through the real module file: the committed table, and faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/reference_host.h"
#include "platform/fault.h"
#include "support/arl_table.h"
#include "support/bits.h"
#include "support/call_frame.h"

namespace zbk {
namespace {

// Runs EWMAARL in the real module against a table of expected bits, and checks that faults inside
// it come back to the caller as codes. SetUp opens the module, reads the catalogue and keeps the
// entry pointer that both tests call. The table test builds its own frames to see every changed
// byte; the fault test uses the host's call helper and repeats a good call after each fault.
class EwmaModule : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::open_module(module, ZBK_MODULE_PATH, reference, error)) << error;
    ASSERT_TRUE(host::read_catalogue(module, catalogue, error)) << error;
    const host::function_info* f = host::find_function(catalogue, "EWMAARL");
    ASSERT_NE(f, nullptr);
    entry = f->entry;
    ASSERT_NE(entry, nullptr);
  }

  host::reference_host reference;
  host::module_file module;
  host::catalogue_view catalogue;
  catalogue_function entry = nullptr;
};

TEST_F(EwmaModule, EveryTableRowBitForBit) {
  std::string error;
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.describe());
    test::patterned_frame f(row.args[0], row.args[1], row.args[2]);
    // An arbitrary pattern, so a result that was never written shows up in the comparison.
    double result = from_bits(0x0123456789ABCDEF);
    int64_t rc = -1;
    const auto outcome = host::module_call([&] { rc = entry(f.frame(), &result); });
    // A faulting call never returns, so rc keeps its -1 and is not compared; the result and the
    // frame still are.
    if (row.faults) {
      EXPECT_TRUE(outcome.faulted);
      EXPECT_EQ(outcome.code, row.fault);
    } else {
      ASSERT_FALSE(outcome.faulted) << "fault 0x" << std::hex << outcome.code;
      EXPECT_EQ(rc, row.rc);  // all 64 bits: the upper half is zero
    }
    EXPECT_BITS(result, row.result);
    EXPECT_EQ(f.changes(row.flagged), "");
  }
}

TEST_F(EwmaModule, FaultsReachTheHostAsCodesAndTheNextCallWorks) {
  // Every argument is finite, so the overflow arises in the calculation.
  const double faulting[][3] = {{0.0, 0.5, 1e200}, {1e200, 0.1, 3.0}, {1.5e308, 1.0, 1.5e308}};
  const double good[3] = {0.0, 0.5, 3.0};
  const host::call_outcome reference_call = host::call_function(entry, good, 3);
  ASSERT_EQ(reference_call.rc, RC_OK);
  for (const auto& args : faulting) {
    SCOPED_TRACE(testing::Message() << "(" << args[0] << ", " << args[1] << ", " << args[2] << ")");
    const host::call_outcome out = host::call_function(entry, args, 3);
    EXPECT_TRUE(out.faulted);
    EXPECT_EQ(out.fault_code, FAULT_FLT_OVERFLOW);
    EXPECT_BITS(out.result, MISSING_ORDINARY);
    EXPECT_TRUE(out.frame_intact);
    const host::call_outcome next = host::call_function(entry, good, 3);
    EXPECT_FALSE(next.faulted);
    EXPECT_EQ(next.rc, RC_OK);
    // Equal bits show that the fault left nothing behind that alters later results.
    EXPECT_BITS(next.result, as_bits(reference_call.result));
  }
}

}  // namespace
}  // namespace zbk
