// Every test starts with the floating-point control state a fresh thread has
// (all exceptions masked, flags clear). A module routine called outside a
// guard may leave the module control state behind (a delegated update leaves
// the traps unmasked); where ctest runs each test in a process of its own that
// ends with the test, but a test program run whole (as under Wine) would carry
// it into the next test.
#include <gtest/gtest.h>

#include "platform/mxcsr.h"

namespace {

class fresh_fp_state : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { zbk::mxcsr_write(zbk::MXCSR_ALL_MASKED); }
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new fresh_fp_state);
  return true;
}();

}  // namespace
