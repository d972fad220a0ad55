// The reference host's context: its service vector, status block and
// allocator with failure injection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/reference_host.h"

namespace zbk {
namespace {

using host::reference_host;

// Uses reference_host as a module would, reaching services and allocator through the context
// pointer, then reads the recorded calls back through the host's own accessors. The tests check
// the positions of the context's members, that two hosts keep separate records, and that injected
// allocation failures change the answer but still leave the request on record.
TEST(ReferenceHost, ContextMembersLeadToServicesStatusBlockAndAllocator) {
  reference_host host;
  host_context* context = host.context();
  void* members[11];
  // Reads the context as eleven raw pointers, so the checks below are about position and not
  // member names: with 8-byte pointers, the status block's pointer must lie at offset 8 and the
  // allocator's at offset 80.
  std::memcpy(members, context, sizeof members);
  EXPECT_EQ(members[0], static_cast<const void*>(context->services));
  EXPECT_EQ(members[1], static_cast<void*>(context->status_block));
  EXPECT_EQ(members[10], static_cast<void*>(context->allocator));
  for (int g = 0; g < host::HOST_GROUPS; ++g) {
    for (int e = 0; e < host::HOST_GROUP_ENTRIES; ++e) ASSERT_NE(context->services[g][e], nullptr);
  }
  for (size_t i = 0; i < host::HOST_STATUS_BYTES; ++i) EXPECT_EQ(context->status_block[i], 0);
}

TEST(ReferenceHost, ServicesRecordTheirCallsInTheirOwnHost) {
  reference_host a;
  reference_host b;
  const host_service_fn* const* sa = a.context()->services;
  const host_service_fn* const* sb = b.context()->services;
  // A service call carries no host argument, so the function pointer itself must lead to the right
  // host; one function shared by both could not tell their records apart.
  EXPECT_NE(sa[39][4], sb[39][4]);
  a.set_error_result(41);
  // The result set above comes back from this service, while entry 3 of group 7 in the same host
  // still gives 0.
  EXPECT_EQ(sa[39][4](1016, 0, 39, 4), 41);
  EXPECT_EQ(sb[1][2](0x1234, 0, 1, 2), 0);
  EXPECT_EQ(sa[7][3](5, 6, 7, 3), 0);

  ASSERT_EQ(a.error_calls().size(), 1u);
  EXPECT_EQ(a.error_calls()[0].a, 1016);
  EXPECT_TRUE(a.math_error_calls().empty());
  ASSERT_EQ(a.unexpected_calls().size(), 1u);
  EXPECT_EQ(a.unexpected_calls()[0].group, 7);
  EXPECT_EQ(a.unexpected_calls()[0].entry, 3);
  EXPECT_TRUE(b.error_calls().empty());
  ASSERT_EQ(b.math_error_calls().size(), 1u);
  EXPECT_EQ(b.math_error_calls()[0].a, 0x1234);
  EXPECT_TRUE(b.unexpected_calls().empty());
}

// The allocator's function takes the allocator itself as first argument, as a C++ method takes
// this.
void* allocate(reference_host& host, uint32_t size) {
  host_allocator* allocator = host.context()->allocator;
  return allocator->allocate(allocator, size, HOST_ALLOC_FLAGS);
}

TEST(ReferenceHost, AllocatorRefusesAsInjected) {
  struct injection_case {
    int fail_next;
    bool fail_all;
    std::vector<bool> granted;  // for five requests in a row
  };
  const injection_case cases[] = {
      {0, false, {true, true, true, true, true}},
      {2, false, {false, false, true, true, true}},
      {0, true, {false, false, false, false, false}},
      {1, true, {false, false, false, false, false}},
  };
  // A new host for each case starts with no pending failures and a count of zero. With fail_next 2
  // the first two requests get null and the third is served; with fail_all set, fail_next makes no
  // difference.
  for (const injection_case& c : cases) {
    reference_host host;
    host.fail_next_allocations(c.fail_next);
    host.fail_all_allocations(c.fail_all);
    std::vector<bool> granted;
    for (int i = 0; i < 5; ++i) granted.push_back(allocate(host, 16) != nullptr);
    EXPECT_EQ(granted, c.granted) << "fail_next " << c.fail_next << " fail_all " << c.fail_all;
    // Refused requests count too, so the total is five in every case.
    EXPECT_EQ(host.allocation_count(), 5u);
  }
}

TEST(ReferenceHost, AllocatorRecordsRequestsAndFillsBlocks) {
  reference_host host;
  host_allocator* allocator = host.context()->allocator;
  auto* block = static_cast<uint8_t*>(allocator->allocate(allocator, 24, 0x2006));
  void* refused = nullptr;
  // Set after the first request, so that one is granted and only the second is refused.
  host.fail_next_allocations(1);
  refused = allocator->allocate(allocator, 40, 0x0001);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(refused, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(block[i], host::HOST_ALLOC_FILL) << i;
  const auto requests = host.allocations();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size, 24u);
  EXPECT_EQ(requests[0].flags, 0x2006u);
  EXPECT_EQ(requests[0].block, block);
  EXPECT_EQ(requests[1].size, 40u);
  EXPECT_EQ(requests[1].flags, 0x0001u);
  // A refused request keeps its size and flags on record, and its null block marks the refusal.
  EXPECT_EQ(requests[1].block, nullptr);
  host.clear_records();
  EXPECT_EQ(host.allocation_count(), 0u);
}

}  // namespace
}  // namespace zbk
