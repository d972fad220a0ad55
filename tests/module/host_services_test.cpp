// The module's forwarders to the host services (linked into this program
// from the module's sources) against a reference host.
#include <gtest/gtest.h>

#include <cstring>

#include "host/reference_host.h"
#include "module/host_services.h"

namespace zbk {
namespace {

// Each test gets a new fixture object, so recorded calls and status bytes start empty. The binding
// itself outlives the object, which is why it is set and cleared around every test.
class Forwarders : public ::testing::Test {
 protected:
  void SetUp() override { host_bind(host.context()); }
  // Unbinds while the host member is still alive; otherwise the forwarders would keep a pointer
  // into a destroyed host.
  void TearDown() override { host_bind(nullptr); }
  host::reference_host host;
};

TEST_F(Forwarders, ErrorSetsStatusByte39ThenCallsService39Entry4AndPassesItsResultOn) {
  // The high 32 bits are nonzero, so a result cut to 32 bits on its way back would fail the
  // comparison.
  host.set_error_result(INT64_C(0x7EDCBA9876543210));
  EXPECT_EQ(host_error(HOST_ERROR_NO_MEMORY, 0), INT64_C(0x7EDCBA9876543210));
  EXPECT_EQ(host_error(-5, INT64_C(0x1122334455667788)), INT64_C(0x7EDCBA9876543210));
  const auto calls = host.error_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The literal pins the value of HOST_ERROR_NO_MEMORY, which the host receives as a plain number.
  EXPECT_EQ(calls[0].a, 1016);
  EXPECT_EQ(calls[0].b, 0);
  EXPECT_EQ(calls[1].a, -5);
  EXPECT_EQ(calls[1].b, INT64_C(0x1122334455667788));
  for (const auto& c : calls) {
    EXPECT_EQ(c.group, 39);
    EXPECT_EQ(c.entry, 4);
    EXPECT_EQ(c.status_byte, 1);  // set before the service ran
  }
  EXPECT_EQ(host.status_byte(39), 1);
  EXPECT_EQ(host.status_byte(1), 0);
  EXPECT_TRUE(host.math_error_calls().empty());
  EXPECT_TRUE(host.unexpected_calls().empty());
}

TEST_F(Forwarders, MathErrorSetsStatusByte1ThenCallsService1Entry2WithTheRecord) {
  host.set_math_error_result(-77);
  host_math_error_record record{3, "log", -1.0, 0.0, 0.0};
  EXPECT_EQ(host_math_error(&record), -77);
  const auto calls = host.math_error_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The record travels as its address in the first integer argument; the second is unused and must
  // be 0.
  EXPECT_EQ(calls[0].a, reinterpret_cast<intptr_t>(&record));
  EXPECT_EQ(calls[0].b, 0);
  EXPECT_EQ(calls[0].group, 1);
  EXPECT_EQ(calls[0].entry, 2);
  EXPECT_EQ(calls[0].status_byte, 1);
  EXPECT_EQ(host.status_byte(39), 0);
  EXPECT_TRUE(host.error_calls().empty());
}

TEST_F(Forwarders, AllocatePassesTheAllocatorObjectSizeAndFlags) {
  void* block = host_allocate(24, HOST_ALLOC_FLAGS);
  ASSERT_NE(block, nullptr);
  // Only the next request fails. It is still recorded, with a null block, so two requests are
  // expected below.
  host.fail_next_allocations(1);
  EXPECT_EQ(host_allocate(16, HOST_ALLOC_FLAGS), nullptr);
  const auto requests = host.allocations();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size, 24u);
  EXPECT_EQ(requests[0].flags, 0x2006u);
  EXPECT_EQ(requests[0].block, block);
  EXPECT_EQ(requests[1].size, 16u);
  EXPECT_EQ(requests[1].block, nullptr);
}

TEST_F(Forwarders, ServiceIsTheEntryOfTheGroupTable) {
  EXPECT_EQ(host_service(39, 4), host.context()->services[39][4]);
  EXPECT_EQ(host_service(1, 2), host.context()->services[1][2]);
  // Calls the entry directly: two arguments, then the group and entry numbers. The result is 0
  // because this test sets no error result.
  EXPECT_EQ(host_service(39, 4)(7, 8, 39, 4), 0);
  ASSERT_EQ(host.error_calls().size(), 1u);
  EXPECT_EQ(host.error_calls()[0].a, 7);
}

TEST_F(Forwarders, ALaterBindReplacesTheContext) {
  // Destroyed when the test body ends, before TearDown unbinds it, so no forwarder may be called
  // in between.
  host::reference_host other;
  host_bind(other.context());
  EXPECT_EQ(host_bound_context(), other.context());
  host_error(1, 2);
  EXPECT_EQ(other.error_calls().size(), 1u);
  EXPECT_TRUE(host.error_calls().empty());
  // The status byte is also written through the new context, not only the call.
  EXPECT_EQ(host.status_byte(39), 0);
}

// Before any bind there is no host: nothing is called and nothing crashes.
TEST_F(Forwarders, WithoutABoundContextNothingIsCalled) {
  host_bind(nullptr);
  EXPECT_EQ(host_allocate(16, HOST_ALLOC_FLAGS), nullptr);
  EXPECT_EQ(host_error(HOST_ERROR_NO_MEMORY, 0), 0);
  EXPECT_EQ(host_math_error(nullptr), 0);
  EXPECT_EQ(host_service(39, 4), nullptr);
  // The fixture's host is still alive here, so its empty records show that no forwarder kept the
  // earlier context.
  EXPECT_EQ(host.allocation_count(), 0u);
  EXPECT_TRUE(host.error_calls().empty());
}

}  // namespace
}  // namespace zbk
