// The reference host's answers to module files it cannot use: each message
// names the file and the problem.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/reference_host.h"

namespace zbk {
namespace {

std::string fake(const char* defect) { return std::string(ZBK_FAKE_MODULE_DIR) + "/fake_" + defect + ".so"; }

TEST(BadModule, EachDefectIsNamedWithTheFile) {
  const std::string text_file = ::testing::TempDir() + "zbk_not_a_module.so";
  {
    FILE* f = std::fopen(text_file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("this is text, not a library\n", f);
    std::fclose(f);
  }
  struct defect_case {
    std::string path;
    const char* problem;
  };
  // The cases run from paths that are no library at all, through missing exports, to libraries
  // whose mcn_main is called and whose answer is then refused.
  const defect_case cases[] = {
      {"/nonexistent/zobekrun.so", "no such file"},
      {::testing::TempDir(), "is a directory"},
      {text_file, "not a shared library (no ELF header)"},
      {fake("no_exports"), "missing export 'mcn_main'"},
      {fake("no_qzvercn1"), "missing export 'qzvercn1'"},
      {fake("null_image"), "mcn_main returned null"},
      {fake("bad_tag"), "wrong tag in the image information: \"ZEL_Image_Information:\""},
      {fake("bad_magic"), "wrong magic number 0xB0BDEBEE"},
      {fake("two_records"), "not exactly one module record (found 2)"},
      {fake("no_records"), "not exactly one module record (found 0)"},
  };
  for (const defect_case& c : cases) {
    host::reference_host host;
    host::module_file m;
    std::string error;
    EXPECT_FALSE(host::open_module(m, c.path, host, error)) << c.path;
    // The quotes are part of the search, so the path must appear whole and not as the start of a
    // longer one.
    EXPECT_NE(error.find("'" + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(m.image, nullptr);
  }
  std::remove(text_file.c_str());
}

// The stand-ins differ from a sound module only in their defect.
TEST(BadModule, TheStandInWithoutDefectOpens) {
  host::reference_host host;
  host::module_file m;
  std::string error;
  ASSERT_TRUE(host::open_module(m, fake("none"), host, error)) << error;
  EXPECT_STREQ(m.record->name, "fake");
  host::catalogue_view catalogue;
  EXPECT_TRUE(host::read_catalogue(m, catalogue, error)) << error;
  // A catalogue without functions has a null descriptor block, and read_catalogue still succeeds;
  // null alone is no error here.
  EXPECT_EQ(catalogue.descriptor_block, nullptr);
  EXPECT_TRUE(catalogue.functions.empty());
}

}  // namespace
}  // namespace zbk
