// The catalogue as a host sees it, through the real module file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/reference_host.h"
#include "support/bits.h"
#include "support/call_frame.h"

namespace zbk {
namespace {

using host::HOST_ALLOC_FILL;

// Queries the real module's catalogue by type and checks the raw 16-byte blocks by hand, without
// the host's reader. Type 1 leads to the function descriptor and type 2 to the callable entry,
// each through a pointer at offset 8; the other types tried answer null. The fixture opens the
// module afresh for each test and then clears the host's records, so the counts cover only the
// test's own queries.
class Catalogue : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::open_module(module, ZBK_MODULE_PATH, reference, error)) << error;
    reference.clear_records();
    reference.clear_status();
  }

  const uint8_t* query(int32_t type) { return static_cast<const uint8_t*>(host::query_catalogue(module, type)); }

  // Members are destroyed in reverse order, so the host outlives the module bound to it.
  host::reference_host reference;
  host::module_file module;
};

TEST_F(Catalogue, OtherQueryTypesAnswerNullWithoutAllocating) {
  // 0 and 3 lie just outside the valid 1 and 2. 0x101 has the low byte 1, so it would be served if
  // the type were cut to a byte.
  for (int32_t type : {0, 3, -1, 4, INT32_MIN, INT32_MAX, 0x101}) {
    EXPECT_EQ(query(type), nullptr) << "type " << type;
  }
  EXPECT_TRUE(reference.allocations().empty());
  EXPECT_TRUE(reference.error_calls().empty());
}

TEST_F(Catalogue, DescriptorBlockLeadsToTheEwmaarlDescriptor) {
  const uint8_t* block = query(1);
  ASSERT_NE(block, nullptr);
  const auto requests = reference.allocations();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].size, 16u);
  EXPECT_EQ(requests[0].flags, 0x2006u);
  EXPECT_EQ(static_cast<const void*>(requests[0].block), static_cast<const void*>(block));

  int32_t count;
  std::memcpy(&count, block, 4);
  EXPECT_EQ(count, 1);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(block[i], HOST_ALLOC_FILL) << "byte " << i << " was written";
  const uint8_t* descriptor;
  std::memcpy(&descriptor, block + 8, 8);
  // The descriptor itself lies in the module's image; only the block that points to it comes from
  // the host.
  ASSERT_TRUE(host::module_contains(module, descriptor));
  // Little-endian layout: the 16-bit counts are at offsets 24 and 26, and the 32-bit fields at 28,
  // 32 and 36.
  const uint8_t expected[40] = {
      'E',  'W', 'M', 'A', 'A', 'R', 'L', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name, NUL-padded
      0,    0,   0,   0,                                                          // to offset 24
      3,    0,   3,   0,                                                          // the two argument counts
      0x42, 0,   0,   0,                                                          // 'B'
      0,    0,   0,   0,                                                          // 0
      0x49, 0,   0,   0,                                                          // 'I'
  };
  for (int i = 0; i < 40; ++i) EXPECT_EQ(descriptor[i], expected[i]) << "descriptor byte " << i;
}

TEST_F(Catalogue, EntryBlockHoldsACallableEntryAndLeavesItsFirstEightBytes) {
  const uint8_t* block = query(2);
  ASSERT_NE(block, nullptr);
  const auto requests = reference.allocations();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].size, 16u);
  EXPECT_EQ(requests[0].flags, 0x2006u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], HOST_ALLOC_FILL) << "byte " << i << " was written";
  catalogue_function entry;
  std::memcpy(&entry, block + 8, 8);
  ASSERT_TRUE(host::module_contains(module, reinterpret_cast<const void*>(entry)));
  // With weight 1 an EWMA chart is a Shewhart chart. Limits of 3 and a shift of 1 give 1 /
  // (0.02275 + 0.00003), about 43.9.
  const double args[3] = {1.0, 1.0, 3.0};
  const host::call_outcome out = host::call_function(entry, args, 3);
  EXPECT_EQ(out.rc, RC_OK);
  EXPECT_TRUE(out.frame_intact);
  EXPECT_NEAR(out.result, 43.9, 0.05);
}

TEST_F(Catalogue, EveryQueryBuildsANewBlock) {
  const uint8_t* first = query(1);
  const uint8_t* second = query(1);
  const uint8_t* third = query(2);
  const uint8_t* fourth = query(2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(third, fourth);
  EXPECT_EQ(reference.allocations().size(), 4u);
  // Both descriptor blocks lead to the same static descriptor.
  EXPECT_EQ(std::memcmp(first + 8, second + 8, 8), 0);
  EXPECT_EQ(std::memcmp(third + 8, fourth + 8, 8), 0);
}

TEST_F(Catalogue, AllocatorFailureReachesTheErrorServiceAndAnswersNull) {
  for (int32_t type : {1, 2}) {
    // The service's return value must make no difference: zero, positive or negative, the query
    // still answers null.
    for (intptr_t service_result : {intptr_t{0}, intptr_t{1}, intptr_t{-7}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", error service returns " << service_result);
      // Cleared on every pass, because each of the six combinations expects exactly one error call
      // and a status byte that starts unset.
      reference.clear_records();
      reference.clear_status();
      reference.set_error_result(service_result);
      // Only one request fails, so the second query in this pass can succeed.
      reference.fail_next_allocations(1);
      EXPECT_EQ(query(type), nullptr);
      const auto calls = reference.error_calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].a, 1016);
      EXPECT_EQ(calls[0].b, 0);
      EXPECT_EQ(calls[0].group, 39);
      EXPECT_EQ(calls[0].entry, 4);
      EXPECT_EQ(calls[0].status_byte, 1);  // set before the service ran
      EXPECT_EQ(reference.status_byte(39), 1);
      // The next query is served again.
      EXPECT_NE(query(type), nullptr);
      EXPECT_EQ(reference.error_calls().size(), 1u);
    }
  }
}

TEST_F(Catalogue, RejectedSecondArgumentSetsOnlyBitZeroOfByte57) {
  const uint8_t* block = query(2);
  ASSERT_NE(block, nullptr);
  catalogue_function entry;
  std::memcpy(&entry, block + 8, 8);
  // 0x00 shows the bit being set, 0xA4 must become 0xA5 with its other bits kept, and 0xFF must
  // stay as it is.
  for (uint8_t flags : {uint8_t{0x00}, uint8_t{0xA4}, uint8_t{0xFF}}) {
    test::patterned_frame f(as_bits(0.5), as_bits(1.5), as_bits(3.0), flags);
    double result = 0.0;
    int64_t rc = 0;
    const auto outcome = host::module_call([&] { rc = entry(f.frame(), &result); });
    ASSERT_FALSE(outcome.faulted);
    EXPECT_EQ(rc, RC_INVALID_ARG);
    // Byte 57 of the frame is the flag byte of the second argument slot.
    EXPECT_EQ(f.bytes[57], static_cast<uint8_t>(flags | 0x01));
    EXPECT_EQ(f.changes(2), "");
    EXPECT_BITS(result, MISSING_ORDINARY);
  }
}

}  // namespace
}  // namespace zbk
