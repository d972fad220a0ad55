// The host's side of the catalogue, against a stand-in module that offers
// one function, FAKEFN (twice its first argument; a negative second argument
// is out of its domain), through the module's own host-service forwarders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/reference_host.h"
#include "support/bits.h"

namespace zbk {
namespace {

std::string fake(const char* variant) { return std::string(ZBK_FAKE_MODULE_DIR) + "/fake_" + variant + ".so"; }

TEST(HostCatalogue, ReadsDescriptorAndEntryAndCallsTheFunction) {
  host::reference_host host;
  host::module_file m;
  std::string error;
  ASSERT_TRUE(host::open_module(m, fake("catalogue"), host, error)) << error;
  host::catalogue_view catalogue;
  ASSERT_TRUE(host::read_catalogue(m, catalogue, error)) << error;
  ASSERT_EQ(catalogue.count, 1);
  const host::function_info* f = host::find_function(catalogue, "FAKEFN");
  ASSERT_NE(f, nullptr);
  // The lookup compares whole names: "FAKE" is a prefix of "FAKEFN" and must find nothing.
  EXPECT_EQ(host::find_function(catalogue, "FAKE"), nullptr);
  EXPECT_EQ(f->count_24, 2);
  EXPECT_EQ(f->count_26, 2);
  EXPECT_EQ(f->letter_28, 0x42u);
  EXPECT_EQ(f->field_32, 0u);
  EXPECT_EQ(f->letter_36, 0x49u);
  EXPECT_TRUE(host::module_contains(m, reinterpret_cast<const void*>(f->entry)));

  // Both answers came from the host allocator with the module's flag word.
  const auto requests = host.allocations();
  // Opening and binding ask for no memory, so the two requests are the descriptor query and then
  // the entry query, in that order.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.size, 16u);
    EXPECT_EQ(r.flags, 0x2006u);
  }
  EXPECT_EQ(static_cast<const void*>(catalogue.descriptor_block), requests[0].block);
  EXPECT_EQ(static_cast<const void*>(catalogue.entry_block), requests[1].block);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(catalogue.entry_block[i], host::HOST_ALLOC_FILL) << i;

  const double good[2] = {1.5, 0.0};
  const host::call_outcome ok = host::call_function(f->entry, good, 2);
  EXPECT_EQ(ok.rc, RC_OK);
  EXPECT_BITS(ok.result, 0x4008000000000000);  // 3
  EXPECT_TRUE(ok.frame_intact);
  // Slots count from 1, so 0 means that no argument was flagged; the bad second argument below
  // gives 2.
  EXPECT_EQ(ok.flagged_slot, 0);
  const double bad[2] = {1.5, -1.0};
  const host::call_outcome rejected = host::call_function(f->entry, bad, 2);
  EXPECT_EQ(rejected.rc, RC_INVALID_ARG);
  EXPECT_BITS(rejected.result, 0xFFFFD10000000000);
  EXPECT_TRUE(rejected.frame_intact);
  EXPECT_EQ(rejected.flagged_slot, 2);
}

TEST(HostCatalogue, AnswersThatDoNotFitTogetherAreReported) {
  host::reference_host host;
  host::module_file m;
  std::string error;
  ASSERT_TRUE(host::open_module(m, fake("catalogue_half"), host, error)) << error;
  host::catalogue_view catalogue;
  EXPECT_FALSE(host::read_catalogue(m, catalogue, error));
  EXPECT_NE(error.find("catalogue query type 2 answered null, the other did not"), std::string::npos) << error;
  EXPECT_NE(error.find(fake("catalogue_half")), std::string::npos) << error;
}

// The allocation failure reaches the error service of the host bound last.
TEST(HostCatalogue, AFailedAllocationIsReportedToTheLastBoundHost) {
  host::reference_host first;
  host::reference_host second;
  host::module_file m;
  std::string error;
  ASSERT_TRUE(host::open_module(m, fake("catalogue"), first, error)) << error;
  ASSERT_TRUE(host::bind_module(m, second, error)) << error;
  // Set after both bindings, so that only the query below meets the failure.
  second.fail_all_allocations(true);
  second.set_error_result(0);
  EXPECT_EQ(host::query_catalogue(m, CATALOGUE_QUERY_DESCRIPTORS), nullptr);
  const auto calls = second.error_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, 1016);
  EXPECT_EQ(calls[0].b, 0);
  EXPECT_EQ(calls[0].group, 39);
  EXPECT_EQ(calls[0].entry, 4);
  EXPECT_EQ(calls[0].status_byte, 1);
  // A refused request is still counted, hence 1 here, while the host bound first sees no request
  // at all.
  EXPECT_EQ(second.allocation_count(), 1u);
  EXPECT_EQ(first.allocation_count(), 0u);
  EXPECT_TRUE(first.error_calls().empty());
  EXPECT_EQ(first.status_byte(39), 0);
}

}  // namespace
}  // namespace zbk
