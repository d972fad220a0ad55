// Hostile module files through the tool: every file the host cannot use,
// before loading (not a regular file, not an ELF shared object of this
// machine, truncated) or after (the records and catalogue answers of a
// broken module), gets one message that names the file and the problem, and
// a nonzero exit; the host never dies of it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/cli_runner.h"

namespace zbk {
namespace {

namespace fs = std::filesystem;

std::string fake(const char* variant) { return std::string(ZBK_FAKE_MODULE_DIR) + "/fake_" + variant + ".so"; }

std::string module_bytes() { return test::read_file(ZBK_MODULE_PATH); }

// A scratch directory with the files of the table.
class hostile_files {
 public:
  hostile_files() {
    char dir_template[] = "/tmp/zbk-hostile-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir != nullptr) dir_ = dir;
  }
  ~hostile_files() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    test::write_file(path(name), bytes);
    return path(name);
  }
  // The module file with the bytes at `offset` replaced.
  std::string patched(const std::string& name, size_t offset, const std::string& bytes) const {
    std::string image = module_bytes();
    image.replace(offset, bytes.size(), bytes);
    return write(name, image);
  }
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};

TEST(CliHostileModule, EveryBadFileGetsOneMessageAndAFailingExit) {
  hostile_files files;
  ASSERT_TRUE(files.ok());
  const std::string image = module_bytes();
  ASSERT_GT(image.size(), 16300u);
  const std::string fifo = files.path("fifo.so");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(files.path("dir.so"));

  struct hostile_case {
    std::string path;
    std::string problem;
  };
  std::vector<hostile_case> cases = {
      {files.path("missing.so"), "no such file"},
      {files.path("dir.so"), "is a directory, not a module file"},
      {fifo, "not a regular file (a FIFO), not a module file"},
      {"/dev/null", "not a regular file (a character device), not a module file"},
      {files.write("empty.so", ""), "empty file, not a module file"},
      {files.write("text.so", "this is text, not a library\n"), "not a shared library (no ELF header)"},
      {files.write("elf_header_only.so", image.substr(0, 20)), "truncated: 20 bytes, shorter than an ELF header"},
      // e_machine (byte 18) set to AArch64, EI_CLASS (byte 4) to 32-bit,
      // e_type (byte 16) to an executable.
      {files.patched("aarch64.so", 18, std::string("\xB7\x00", 2)), "built for AArch64, but this host runs on x86-64"},
      {files.patched("class32.so", 4, "\x01"), "a 32-bit ELF file; this host loads 64-bit modules only"},
      {files.patched("exec.so", 16, std::string("\x02\x00", 2)), "an ELF file of type 2, not a shared object"},
      {fake("no_exports"), "not a zobekrun module: missing export 'mcn_main'"},
      {fake("no_qzvercn1"), "not a zobekrun module: missing export 'qzvercn1'"},
      {fake("main_data"), "the export 'mcn_main' is not code of the module"},
      {fake("null_image"), "mcn_main returned null"},
      {fake("image_misaligned"), "mcn_main returned a misaligned pointer"},
      {fake("bad_tag"), "wrong tag in the image information: \"ZEL_Image_Information:\""},
      {fake("bad_magic"), "wrong magic number 0xB0BDEBEE in the image information, expected 0xB0BDEBED"},
      {fake("two_records"), "not exactly one module record (found 2)"},
      {fake("record_misaligned"), "module record 0 is misaligned"},
      {fake("query_data"), "the module record's catalogue query is not code of the module"},
      {fake("answer_wild"), "catalogue query type 1 answered a pointer that is not a block of the host's allocator"},
      {fake("answer_short"), "catalogue query type 1 answered a block smaller than the 16 bytes of its layout"},
      {fake("entries_short"), "catalogue query type 2 answered a block smaller than the 16 bytes of its layout"},
      {fake("entry_data"), "the entry point of catalogue function 0 is not code of the module"},
      {fake("descriptors_misaligned"), "the function descriptors are misaligned"},
  };
  // Cut where the loader would map segments past the end of the file.
  for (size_t cut : {1000, 4096, 8192, 16300})
    cases.push_back({files.write("cut" + std::to_string(cut) + ".so", image.substr(0, cut)), "truncated: "});

  for (const hostile_case& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", "--module", c.path},
          std::vector<std::string>{"arl", "--rule", "24", "--module", c.path, "0.5", "0.1", "2.8"}}) {
      const test::cli_result r = test::run_cli(command);
      const std::string expected = "zobekrun " + command[0] + ": module file '" + c.path + "': " + c.problem;
      EXPECT_EQ(r.status, 1) << command[0] << " " << c.path << "\n" << r.err;
      EXPECT_EQ(r.err.rfind(expected, 0), 0u) << command[0] << " " << c.path << "\n" << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << command[0] << " " << c.path << "\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace zbk
