// The tool at the system's edges, alike on Linux and Windows: file and folder
// names outside ASCII (as arguments, in the environment, as the program's own
// folder), and the line ends of what it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_records.h"
#include "cli_runner.h"

namespace zbk {
namespace {

namespace fs = std::filesystem;

bool same_path(const std::string& a, const std::string& b) {
  return test::utf8_path(a).lexically_normal() == test::utf8_path(b).lexically_normal();
}

constexpr const char* DESIGNS = "0,0.5,3\n1,0.1,2.81\n";

// batch's records of DESIGNS: arl's records of the same designs.
std::string designs_records() {
  return "delta,lambda,k,arl,rel_err,nodes,status\n" + test::accurate_record("0,0.5,3") + "\n" +
         test::accurate_record("1,0.1,2.81") + "\n";
}

// A folder whose name, and the names inside it, leave ASCII (Latin, Greek, a
// symbol, and a character outside the Basic Multilingual Plane, a surrogate
// pair in UTF-16): a copy of the tool with the module beside it, and a design
// file.
class NonAsciiNames : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string base = test::temp_path("names");
    std::remove(base.c_str());
    root = base + " \xC3\xBC \xCE\xA9 \xE2\x9C\x93";  // " ü Ω ✓"
    bin = root + "/bin \xC3\xA9t\xC3\xA9";            // "bin été"
    tool = bin + "/" + test::TOOL_FILE_NAME;
    module = bin + "/" + test::MODULE_FILE_NAME;
    designs = root + "/d\xC3\xA9signs \xF0\x9F\x93\x88.csv";  // "désigns 📈.csv"
    fs::create_directories(test::utf8_path(bin));
    fs::copy_file(ZBK_CLI_PATH, test::utf8_path(tool));
    fs::copy_file(ZBK_MODULE_PATH, test::utf8_path(module));
    test::write_file(designs, DESIGNS);
  }
  void TearDown() override { fs::remove_all(test::utf8_path(root)); }
  std::string root, bin, tool, module, designs;
};

TEST_F(NonAsciiNames, FilesModulesAndTheProgramsOwnFolderAreFound) {
  const test::env_change no_variable{"ZOBEKRUN_MODULE", std::nullopt};
  struct name_case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    test::env_change env;
  };
  const name_case cases[] = {
      {"design file and module beside the program", tool, {"batch", designs}, no_variable},
      {"--module", ZBK_CLI_PATH, {"batch", "--module", module, designs}, no_variable},
      {"ZOBEKRUN_MODULE", ZBK_CLI_PATH, {"batch", designs}, {"ZOBEKRUN_MODULE", module}},
  };
  const std::string rows = designs_records();
  for (const name_case& c : cases) {
    const auto r = test::run_program(c.program, c.args, "", false, {c.env});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, rows) << c.what;
  }

  const auto info = test::run_program(tool, {"info"}, "", false, {no_variable});
  ASSERT_EQ(info.status, 0) << info.err;
  auto k = test::key_values(info.out);
  EXPECT_TRUE(same_path(k["module.path"], module)) << k["module.path"];
  EXPECT_EQ(k["module.source"], "build tree beside the program");

  // A missing file is named in the message in UTF-8 (the message escapes a
  // backslash of a Windows path, so only the name's own part is compared).
  const std::string missing = root + "/\xE2\x88\x85.csv";  // "∅.csv"
  const auto r = test::run_cli({"batch", "--module", module, missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("zobekrun batch: cannot open ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" \xE2\x9C\x93/\xE2\x88\x85.csv: "), std::string::npos) << r.err;
}

// Input from a file or pipe is bytes: a 0x1A byte (an end-of-file mark in
// Windows text mode) is a malformed line, and the lines after it are read.
TEST(CliInput, AnEndOfFileByteIsData) {
  const auto r = test::run_cli({"batch", "--module", ZBK_MODULE_PATH}, "0,0.5,3\n\x1A\n1,0.1,2.81\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, designs_records());
  EXPECT_EQ(r.err,
            "zobekrun batch: standard input: line 2: expected 3 fields delta,lambda,k, found 1\n"
            "zobekrun batch: 1 malformed line\n");
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Output lines end in LF on every system; --crlf, before or after the
// command, makes them CR LF and changes nothing else.
TEST(CliLineEnds, OutputEndsInLfUnlessCrlfIsAsked) {
  struct line_end_case {
    std::vector<std::string> args;
    std::string input;
  };
  const line_end_case cases[] = {
      {{"arl", "--module", ZBK_MODULE_PATH, "0", "0.5", "3"}, ""},
      {{"batch", "--module", ZBK_MODULE_PATH}, "0,0.5,3\r\n0,x,3\n1,0.1,2.81\n"},
      {{"table", "--module", ZBK_MODULE_PATH}, ""},
      {{"info", "--module", ZBK_MODULE_PATH}, ""},
      {{"eval", "num_exp"}, "0\r\n1\nx\n"},
      {{"eval", "num_exp", "1"}, ""},
      {{"--help"}, ""},
  };
  for (const line_end_case& c : cases) {
    const auto plain = test::run_cli(c.args, c.input);
    EXPECT_NE(plain.out.find('\n'), std::string::npos) << c.args[0];
    EXPECT_EQ(plain.out.find('\r'), std::string::npos) << c.args[0];
    for (const size_t at : {size_t{0}, size_t{1}}) {
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), "--crlf");
      const auto crlf = test::run_cli(args, c.input);
      EXPECT_EQ(crlf.status, plain.status) << c.args[0] << " --crlf at " << at;
      EXPECT_EQ(crlf.out, with_crlf(plain.out)) << c.args[0] << " --crlf at " << at;
      EXPECT_EQ(crlf.err, plain.err) << c.args[0] << " --crlf at " << at;
    }
  }
  // After "--" it is a word like any other.
  const auto after = test::run_cli({"eval", "--", "num_exp", "--crlf"});
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.out, "error\n");
}

}  // namespace
}  // namespace zbk
