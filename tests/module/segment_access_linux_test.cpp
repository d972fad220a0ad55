// The host's view of the loaded module's memory: a range counts as the
// module's only when one loaded segment holds all of it, with that segment's
// access; a range that runs from one segment into the next, or into the gap
// between them, is refused even though its first and last bytes both lie in
// the module's image.
#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/reference_host.h"

namespace zbk {
namespace {

struct loaded_segment {
  uintptr_t start;
  size_t size;
  int access;
};

struct segment_search {
  uintptr_t base;
  std::vector<loaded_segment>* out;
};

int collect(dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<segment_search*>(data);
  if (info->dlpi_addr != s->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD) continue;
    const int access = ((p.p_flags & PF_R) ? host::DYNLIB_READ : 0) | ((p.p_flags & PF_W) ? host::DYNLIB_WRITE : 0) |
                       ((p.p_flags & PF_X) ? host::DYNLIB_EXECUTE : 0);
    s->out->push_back({info->dlpi_addr + p.p_vaddr, static_cast<size_t>(p.p_memsz), access});
  }
  return 1;
}

TEST(SegmentAccess, OnlyARangeWithinOneSegmentIsTheModules) {
  host::module_file m;
  std::string error;
  ASSERT_TRUE(host::load_module(m, ZBK_MODULE_PATH, error)) << error;
  uintptr_t offset = 0;
  ASSERT_TRUE(host::module_contains(m, reinterpret_cast<const void*>(m.qzvercn1), &offset));
  std::vector<loaded_segment> segments;
  segment_search search{reinterpret_cast<uintptr_t>(m.qzvercn1) - offset, &segments};
  dl_iterate_phdr(collect, &search);
  ASSERT_GE(segments.size(), 2u);
  std::sort(segments.begin(), segments.end(),
            [](const loaded_segment& a, const loaded_segment& b) { return a.start < b.start; });

  bool some_code = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const loaded_segment& s = segments[i];
    const auto* first = reinterpret_cast<const unsigned char*>(s.start);
    some_code = some_code || (s.access & host::DYNLIB_EXECUTE) != 0;
    EXPECT_EQ(host::dynlib_segment_access(m.lib, first, s.size), s.access) << "segment " << i;
    EXPECT_EQ(host::dynlib_segment_access(m.lib, first + s.size - 1, 1), s.access) << "segment " << i;
    EXPECT_EQ(host::module_readable_bytes(m, first), s.size) << "segment " << i;
    EXPECT_EQ(host::module_readable_bytes(m, first + s.size - 1), 1u) << "segment " << i;
    if (i + 1 < segments.size()) {
      // From the last 8 bytes of this segment into what follows it: a gap or
      // the next segment.
      const loaded_segment& next = segments[i + 1];
      EXPECT_TRUE(host::module_contains(m, first + s.size - 8));
      EXPECT_TRUE(host::module_contains(m, reinterpret_cast<const void*>(next.start)));
      EXPECT_EQ(host::dynlib_segment_access(m.lib, first + s.size - 8, 16), 0) << "segment " << i;
      EXPECT_EQ(host::dynlib_segment_access(m.lib, first, next.start + 1 - s.start), 0) << "segment " << i;
    }
  }
  EXPECT_TRUE(some_code);
  // The exports are code; a range past the whole image is nobody's.
  EXPECT_NE(host::dynlib_segment_access(m.lib, reinterpret_cast<const void*>(m.mcn_main), 1) & host::DYNLIB_EXECUTE, 0);
  const loaded_segment& last = segments.back();
  EXPECT_EQ(host::dynlib_segment_access(m.lib, reinterpret_cast<const void*>(last.start + last.size), 1), 0);
  EXPECT_EQ(host::module_readable_bytes(m, reinterpret_cast<const void*>(last.start + last.size)), 0u);
  EXPECT_EQ(host::dynlib_segment_access(m.lib, nullptr, 1), 0);
}

}  // namespace
}  // namespace zbk
