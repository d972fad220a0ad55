// Module files the Windows loader refuses: the host passes on what
// LoadLibraryEx says, in one message that names the file, and never crashes.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/reference_host.h"

namespace zbk {
namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return path;
}

TEST(BadDll, EachFileGetsOneMessageNamingIt) {
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  const std::string dir = std::string(temp) + "zbk_bad_dll_" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const std::string image = read_bytes(ZBK_MODULE_PATH);
  ASSERT_GT(image.size(), 16300u);
  // The PE header's machine field (at e_lfanew + 4) set to ARM64.
  std::string arm64 = image;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  arm64[dos->e_lfanew + 4] = static_cast<char>(0x64);
  arm64[dos->e_lfanew + 5] = static_cast<char>(0xAA);

  struct bad_case {
    std::string path;
    const char* problem;
  };
  std::vector<bad_case> cases = {
      {dir + "\\missing.dll", "no such file"},
      {dir, "is a directory"},
      // Wine: "not a loadable library (Bad EXE format for the file. (error 193))".
      {write_bytes(dir + "\\empty.dll", ""), "not a loadable library ("},
      {write_bytes(dir + "\\text.dll", "this is text, not a library\n"), "not a loadable library ("},
      {write_bytes(dir + "\\arm64.dll", arm64), "not a loadable library ("},
  };
  for (size_t cut : {1000, 4096, 8192, 16300})
    cases.push_back(
        {write_bytes(dir + "\\cut" + std::to_string(cut) + ".dll", image.substr(0, cut)), "not a loadable library ("});
  for (const bad_case& c : cases) {
    host::reference_host host;
    host::module_file m;
    std::string error;
    EXPECT_FALSE(host::open_module(m, c.path, host, error)) << c.path;
    const std::string lead = "module file '" + c.path + "': ";
    EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find("%1"), std::string::npos) << error;
  }
  for (const bad_case& c : cases) DeleteFileA(c.path.c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace zbk
