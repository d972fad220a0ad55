// The entry points and identity records of the real module file, loaded and
// bound by the reference host as a host does it.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/reference_host.h"
#include "module_support.h"
#include "zobekrun_identity.h"

namespace zbk {
namespace {

using host::module_file;
using host::reference_host;

// Loads the real module file and checks its entry points mcn_main and qzvercn1 and the records
// they lead to, down to single bytes where a host reads fixed offsets. The fixture opens and binds
// the module with a new host for each test; the ModuleEntry tests load it without binding, because
// they look at the stored context before and between binds. Addresses that the records should have
// are looked up by mangled name with test::internal_address.
class BoundModule : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::open_module(m, ZBK_MODULE_PATH, host, error)) << error;
  }
  // Declared before m and so destroyed after it: the bound module holds a pointer to this host's
  // context.
  reference_host host;
  module_file m;
};

// Calls mcn_main directly, so a test can choose the second argument and compare the returned
// pointer. If the call faults, the test fails and the result stays null.
const image_information* bind(const module_file& m, host_context* context, int64_t second) {
  const image_information* image = nullptr;
  const host::guarded_outcome fault = host::module_call([&] { image = m.mcn_main(context, second); });
  EXPECT_FALSE(fault.faulted);
  return image;
}

TEST(ModuleEntry, QzvercnBeforeAnyBindFillsTheBufferAndReturnsZero) {
  // A copy is a fresh object: nothing has bound it yet.
  test::module_copy copy;
  ASSERT_FALSE(copy.path().empty());
  module_file m;
  std::string error;
  ASSERT_TRUE(host::load_module(m, copy.path(), error)) << error;
  ASSERT_EQ(test::stored_context(m), nullptr);

  // An odd offset: the buffer may have any alignment. Guard bytes either side.
  unsigned char buffer[VERSION_RECORD_SIZE + 16];
  // The buffer has 16 spare bytes and the record starts at offset 3, so 3 guard bytes lie before
  // it and 13 after. A write outside the record would change one of them from 0xCC.
  std::memset(buffer, 0xCC, sizeof buffer);
  int64_t rc = -1;
  const host::guarded_outcome fault = host::module_call([&] { rc = m.qzvercn1(buffer + 3); });
  EXPECT_FALSE(fault.faulted);
  EXPECT_EQ(rc, 0);
  const void* record = test::internal_address(m, "_ZN3zbk12version_infoE");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::memcmp(buffer + 3, record, VERSION_RECORD_SIZE), 0);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;
  for (size_t i = 3 + VERSION_RECORD_SIZE; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;
  // Asking for the version must not bind the module: the stored context is still null.
  EXPECT_EQ(test::stored_context(m), nullptr);
}

TEST(ModuleEntry, TwoBindsReturnOnePointerAndTheSecondContextReplacesTheFirst) {
  module_file m;
  std::string error;
  ASSERT_TRUE(host::load_module(m, ZBK_MODULE_PATH, error)) << error;
  reference_host first;
  reference_host second;
  const image_information* a = bind(m, first.context(), 0);
  EXPECT_EQ(test::stored_context(m), first.context());
  // The second argument differs from the first bind's 0, yet the same image pointer is expected.
  const image_information* b = bind(m, second.context(), INT64_C(0x0123456789ABCDEF));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, test::internal_address(m, "_ZN3zbk10image_infoE"));
  EXPECT_EQ(test::stored_context(m), second.context());

  // The host services the module reaches are the second host's.
  ASSERT_TRUE(host::bind_module(m, second, error)) << error;
  host::query_catalogue(m, CATALOGUE_QUERY_DESCRIPTORS);
  EXPECT_EQ(first.allocation_count(), 0u);
  if (second.allocation_count() == 0) return;  // a catalogue without functions allocates nothing
  // With every allocation refused, the module has to report an error, which shows whose services
  // it calls: one error recorded by the second host, none by the first.
  second.fail_all_allocations(true);
  EXPECT_EQ(host::query_catalogue(m, CATALOGUE_QUERY_DESCRIPTORS), nullptr);
  const auto calls = second.error_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a, HOST_ERROR_NO_MEMORY);
  EXPECT_EQ(calls[0].b, 0);
  EXPECT_EQ(calls[0].group, 39);
  EXPECT_EQ(calls[0].entry, 4);
  EXPECT_EQ(calls[0].status_byte, 1);
  EXPECT_TRUE(first.error_calls().empty());
  EXPECT_EQ(first.allocation_count(), 0u);
}

TEST_F(BoundModule, VersionCopyEqualsTheRecordWithNullTailAndTheTimeAsInteger) {
  version_record copy;
  int64_t rc = -1;
  std::string error;
  ASSERT_TRUE(host::read_version(m, copy, rc, error)) << error;
  EXPECT_EQ(rc, 0);
  const void* record = test::internal_address(m, "_ZN3zbk12version_infoE");
  ASSERT_NE(record, nullptr);
  // Equal bytes mean equal pointers: the copy refers to texts inside the module and is of use only
  // while the module stays loaded.
  EXPECT_EQ(std::memcmp(&copy, record, sizeof copy), 0);

  uint64_t slots[VERSION_SLOTS];
  std::memcpy(slots, &copy, sizeof slots);
  EXPECT_EQ(slots[VERSION_SLOT_BUILD_TIME], static_cast<uint64_t>(ZBK_ID_BUILD_TIME));
  // Three kinds of slot: the build time is an integer and must not be followed as a pointer, slots
  // from VERSION_FIRST_NULL_SLOT on are null, and the others point to texts.
  for (int i = 0; i < VERSION_SLOTS; ++i) {
    if (i == VERSION_SLOT_BUILD_TIME) continue;
    if (i >= VERSION_FIRST_NULL_SLOT) {
      EXPECT_EQ(slots[i], 0u) << "slot " << i;
      continue;
    }
    const char* text = reinterpret_cast<const char*>(slots[i]);
    ASSERT_TRUE(host::module_contains(m, text)) << "slot " << i;
    // The terminating NUL must lie in the module as well as the first byte, so the whole text
    // does.
    EXPECT_TRUE(host::module_contains(m, text + std::strlen(text))) << "slot " << i;
  }
}

TEST_F(BoundModule, VersionSlotsHoldTheirTextsInTheirLengths) {
  version_record v;
  int64_t rc = 0;
  std::string error;
  ASSERT_TRUE(host::read_version(m, v, rc, error)) << error;
  // The name with its equals sign takes 26 characters, and 39 spaces bring it to 65. The
  // description below has 25 and 40 for the same length.
  const std::string hotfix = "ZEL_VERSION_HOTFIX_NUMBER=" + std::string(39, ' ');
  const std::string description = "VERCON_IMAGE_DESCRIPTION=" + std::string(40, ' ');
  struct slot_case {
    const char* text;
    std::string expected;
    size_t length;
  };
  const slot_case cases[] = {
      {v.release_id, ZBK_ID_RELEASE_ID, 18},
      {v.build_tree, ZBK_ID_BUILD_TREE, 14},
      {v.empty_2, "", 0},
      {v.family, ZBK_ID_PRODUCT_FAMILY, 2},
      {v.opaque_7, ZBK_ID_OPAQUE_7, 7},
      {v.family_again, ZBK_ID_PRODUCT_FAMILY, 2},
      {v.opaque_19, ZBK_ID_OPAQUE_19, 19},
      {v.empty_8, "", 0},
      {v.version_word, "version", 7},
      {v.separator, "::", 2},
      {v.empty_11, "", 0},
      {v.hotfix, hotfix, 65},
      {v.opaque_26, ZBK_ID_OPAQUE_26, 26},
      {v.description, description, 65},
      {v.platform, "LIN64", 5},
      {v.build_stamp, ZBK_ID_BUILD_STAMP, 28},
  };
  for (const slot_case& c : cases) {
    ASSERT_NE(c.text, nullptr);
    EXPECT_EQ(std::string(c.text), c.expected);
    // The expected texts come from the identity header, so comparing them alone would accept a
    // text of another width; the literal lengths fix the width too.
    EXPECT_EQ(std::strlen(c.text), c.length) << c.expected;
  }
  EXPECT_EQ(std::string(v.release_id, 10), ZBK_ID_DESIGNATION);
  EXPECT_EQ(std::string(m.image->long_release, 10), ZBK_ID_DESIGNATION);
}

// Every date of the records, formatted here by the C library from slot 3.
TEST_F(BoundModule, EveryDateDescribesTheBuildTimeInUtc) {
  version_record v;
  int64_t rc = 0;
  std::string error;
  ASSERT_TRUE(host::read_version(m, v, rc, error)) << error;
  const time_t t = static_cast<time_t>(v.build_time);
  struct tm utc;
  ASSERT_NE(gmtime_r(&t, &utc), nullptr);
  auto format = [&](const char* f) {
    char text[64];
    std::strftime(text, sizeof text, f, &utc);
    return std::string(text);
  };
  const std::string designation = ZBK_ID_DESIGNATION;
  // %e pads a one-digit day with a space, which keeps the stamp at 28 characters on every day of
  // the month.
  EXPECT_EQ(std::string(v.build_stamp), format("%a %b %e %H:%M:%S UTC %Y"));
  EXPECT_EQ(std::string(v.release_id), designation + format("%m%d%Y"));
  // The image has a two-digit year where the release id has four: 10 characters of designation and
  // 6 of date here, against 10 and 8 there.
  EXPECT_EQ(std::string(m.image->long_release), designation + format("%m%d%y"));
  EXPECT_EQ(std::string(m.image->build_date), format("%b %e %Y"));
}

// The bytes of a fixed-size text field: the text, then NULs to the end.
std::vector<uint8_t> field(const std::string& text, size_t size) {
  std::vector<uint8_t> out(size, 0);
  // A text longer than the field is cut to its size and then has no NUL after it.
  std::memcpy(out.data(), text.data(), text.size() < size ? text.size() : size);
  return out;
}

TEST_F(BoundModule, ImageInformationLiesAsTheHostReadsIt) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(m.image);
  struct span_case {
    size_t offset;
    std::vector<uint8_t> expected;
  };
  // Numbers lie in little-endian order, so 08 00 00 00 at offset 28 is 8. The bytes from 88 to 103
  // are left out here because they hold two pointers, whose values depend on where the module is
  // loaded.
  const span_case cases[] = {
      {0, field("ZEL_Image_Information=", 24)},
      {24, {0xED, 0xEB, 0xBD, 0xB0}},
      {28, {0x08, 0x00, 0x00, 0x00}},
      {32, field(ZBK_ID_SHORT_RELEASE, 6)},
      {38, field(ZBK_ID_LONG_RELEASE, 20)},
      {58, field(ZBK_ID_BUILD_DATE, 30)},
      {104, field("001", 8)},
  };
  for (const span_case& c : cases) {
    EXPECT_EQ(std::vector<uint8_t>(bytes + c.offset, bytes + c.offset + c.expected.size()), c.expected)
        << "offset " << c.offset;
  }
  const module_record* const* list = nullptr;
  const char* copyright = nullptr;
  std::memcpy(&list, bytes + 88, 8);
  std::memcpy(&copyright, bytes + 96, 8);
  EXPECT_TRUE(host::module_contains(m, list));
  ASSERT_TRUE(host::module_contains(m, copyright));
  EXPECT_EQ(std::string(copyright), ZBK_ID_COPYRIGHT);
}

TEST_F(BoundModule, WalkFindsOneRecordNamedZobekrunLeadingToTheCatalogue) {
  const module_record* const* list = m.image->module_list;
  ASSERT_EQ(list[0], m.record);
  // The list has no count; a null pointer ends it, and a walk would run past the array without
  // one.
  EXPECT_EQ(list[1], nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(m.record);
  // Together the checks cover the record's first 48 bytes without a gap: head 0 to 11, name 12 to
  // 23, the query pointer 24 to 31, and tail 32 to 47.
  const std::vector<uint8_t> head = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
  const std::vector<uint8_t> tail = {0x01, 0x00, 0x00, 0x00, 0xD3, 0x25, 0x00, 0x00,
                                     0xFB, 0xF7, 0x03, 0x00, 0x0F, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), head);
  EXPECT_EQ(std::vector<uint8_t>(bytes + 12, bytes + 24), field("zobekrun", 12));
  EXPECT_EQ(std::vector<uint8_t>(bytes + 32, bytes + 48), tail);
  const void* query = nullptr;
  std::memcpy(&query, bytes + 24, 8);
  EXPECT_EQ(query, test::internal_address(m, "_ZN3zbk15catalogue_queryEi"));
}

// The host may fill the hot-fix and description values in place; the other
// texts are constants.
TEST_F(BoundModule, HotfixAndDescriptionLieInWritableData) {
  version_record v;
  int64_t rc = 0;
  std::string error;
  ASSERT_TRUE(host::read_version(m, v, rc, error)) << error;
  struct where_case {
    const char* text;
    bool writable;
  };
  const where_case cases[] = {{v.hotfix, true}, {v.description, true}, {v.release_id, false}, {v.build_stamp, false}};
  for (const where_case& c : cases) {
    uintptr_t offset = 0;
    ASSERT_TRUE(host::module_contains(m, c.text, &offset));
    const test::elf_segment* load = test::module_elf().segment_of(offset);
    ASSERT_NE(load, nullptr);
    // The loader makes a PT_GNU_RELRO range read-only after relocation although its load segment
    // is marked writable, so the PF_W flag alone would count such data as writable.
    const bool relro = test::module_elf().segment_of(offset, PT_GNU_RELRO) != nullptr;
    EXPECT_EQ((load->flags & PF_W) != 0 && !relro, c.writable) << c.text;
  }
}

}  // namespace
}  // namespace zbk
