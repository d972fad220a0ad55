// The installed library headers declare what the library defines: the same
// functions (type and symbol), constants (type and value, doubles bit for
// bit) and records (member types, offsets, sizes) as the project's own
// headers.
#include <gtest/gtest.h>

#include "api_names.h"

namespace zbk::test {
namespace {

TEST(PublicHeaders, DeclareWhatTheLibraryDefines) {
  const api_facts installed = public_api_facts();
  const api_facts own = internal_api_facts();
  ASSERT_EQ(installed.size(), own.size());
  for (const auto& [name, fact] : own) {
    const auto it = installed.find(name);
    ASSERT_NE(it, installed.end()) << name;
    EXPECT_EQ(it->second, fact) << name;
  }
}

}  // namespace
}  // namespace zbk::test
