// The zobekrun tool as a user runs it: exit status, standard output and
// standard error of whole runs.
#include <gtest/gtest.h>

#include "platform/daxpy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "zobekrun_build_info.h"
#include "zobekrun_identity.h"

namespace zbk {
namespace {

namespace fs = std::filesystem;

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line; ZOBEKRUN_MODULE is removed from its environment
// unless the line sets it.
run_result run(const std::string& line) {
  const std::string err_path = ::testing::TempDir() + "zbk_cli_stderr_" + std::to_string(::getpid()) + ".txt";
  const std::string command = "unset ZOBEKRUN_MODULE; " + line + " 2>" + quote(err_path);
  run_result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int wait_status = pclose(pipe);
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  r.err = slurp(err_path);
  std::remove(err_path.c_str());
  return r;
}

std::map<std::string, std::string> keys(const std::string& out) {
  std::map<std::string, std::string> map;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) map[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return map;
}

const std::string cli = ZBK_CLI_PATH;
const std::string module_path = ZBK_MODULE_PATH;

TEST(CliInfo, ShowsTheRecordsOfTheModule) {
  const run_result r = run(quote(cli) + " info --module " + quote(module_path));
  ASSERT_EQ(r.status, 0) << r.err;
  auto k = keys(r.out);
  const time_t t = ZBK_ID_BUILD_TIME;
  struct tm utc;
  gmtime_r(&t, &utc);
  char utc_text[40];
  std::strftime(utc_text, sizeof utc_text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  const std::pair<const char*, std::string> expected[] = {
      {"module.path", module_path},
      {"module.source", "--module"},
      {"image.tag", "\"ZEL_Image_Information=\""},
      {"image.magic", "0xB0BDEBED"},
      {"image.field_28", "8"},
      {"image.short_release", "\"" ZBK_ID_SHORT_RELEASE "\""},
      {"image.long_release", "\"" ZBK_ID_LONG_RELEASE "\""},
      {"image.build_date", "\"" ZBK_ID_BUILD_DATE "\""},
      {"image.copyright", "\"" ZBK_ID_COPYRIGHT "\""},
      {"image.level", "\"001\""},
      {"record.count", "1"},
      {"record.field_0", "0"},
      {"record.field_2", "0xFFFF"},
      {"record.field_4", "1024"},
      {"record.field_8", "1024"},
      {"record.name", "\"zobekrun\""},
      {"record.field_32", "1"},
      {"record.field_36", "9683"},
      {"record.field_40", "260091"},
      {"record.field_44", "15"},
      {"version.rc", "0"},
      {"version.slot_00", "\"" ZBK_ID_RELEASE_ID "\""},
      {"version.slot_03", std::to_string(static_cast<long long>(ZBK_ID_BUILD_TIME))},
      {"version.build_time_utc", utc_text},
      {"version.slot_09", "\"version\""},
      {"version.slot_12", "\"ZEL_VERSION_HOTFIX_NUMBER=" + std::string(39, ' ') + "\""},
      {"version.slot_16", "\"" ZBK_ID_BUILD_STAMP "\""},
      {"version.slot_17", "null"},
      {"version.slot_25", "null"},
      // The DAXPY the build links, as the library itself reports it.
      {"daxpy.name", platform_daxpy_name()},
      {"daxpy.rounding", platform_daxpy_rounding() == DAXPY_FUSED ? "fused (one rounding)" : "two roundings"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(k[key], value) << key;
  for (const char* key : {"image.module_list", "record.catalogue", "catalogue.count", "catalogue.descriptor_block"})
    EXPECT_FALSE(k[key].empty()) << key;
  EXPECT_EQ(k["image.module_list"].rfind("module+0x", 0), 0u);
  EXPECT_EQ(r.err, "");
}

TEST(CliInfo, ShowsTheCatalogueAsTheHostSeesIt) {
  const std::string fake = std::string(ZBK_FAKE_MODULE_DIR) + "/fake_catalogue.so";
  const run_result r = run(quote(cli) + " info --module " + quote(fake));
  ASSERT_EQ(r.status, 0) << r.err;
  auto k = keys(r.out);
  const std::pair<const char*, const char*> expected[] = {
      {"catalogue.count", "1"},
      {"catalogue.descriptor_block", "allocated by the host"},
      {"catalogue.entry_block", "allocated by the host"},
      {"catalogue.function_0.name", "\"FAKEFN\""},
      {"catalogue.function_0.count_24", "2"},
      {"catalogue.function_0.count_26", "2"},
      {"catalogue.function_0.letter_28", "0x42"},
      {"catalogue.function_0.field_32", "0"},
      {"catalogue.function_0.letter_36", "0x49"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(k[key], value) << key;
  EXPECT_EQ(k["catalogue.function_0.entry"].rfind("module+0x", 0), 0u);

  const std::string half = std::string(ZBK_FAKE_MODULE_DIR) + "/fake_catalogue_half.so";
  const run_result bad = run(quote(cli) + " info --module " + quote(half));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("catalogue query type 2 answered null"), std::string::npos) << bad.err;
}

// A directory laid out as an installation: bin/zobekrun and the module in the
// configured library directory, ZBK_MODULE_DIR_FROM_BIN from bin/
// (lib/zobekrun/zobekrun.so by default); and beside it alone/bin/zobekrun, a
// tool with no module anywhere near.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("zbk_install_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(module_dir());
    fs::create_directories(root / "alone" / "bin");
    fs::copy_file(cli, root / "bin" / "zobekrun");
    fs::copy_file(cli, root / "alone" / "bin" / "zobekrun");
    fs::copy_file(module_path, module_dir() / "zobekrun.so");
  }
  fs::path module_dir() const { return (root / "bin" / ZBK_MODULE_DIR_FROM_BIN).lexically_normal(); }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(Installed, TheModuleIsFoundInTurnAndTheToolSaysWhere) {
  const std::string installed_cli = (root / "bin" / "zobekrun").string();
  const std::string installed_module = (module_dir() / "zobekrun.so").string();
  const std::string build_dir_module = (fs::path(cli).parent_path() / "zobekrun.so").string();
  struct locate_case {
    std::string line;
    std::string path;
    std::string source;
  };
  const locate_case cases[] = {
      {quote(cli) + " info --module " + quote(installed_module), installed_module, "--module"},
      {quote(cli) + " info --module=" + quote(installed_module), installed_module, "--module"},
      {"ZOBEKRUN_MODULE=/nonexistent.so " + quote(cli) + " info --module " + quote(module_path), module_path,
       "--module"},
      {"ZOBEKRUN_MODULE=" + quote(installed_module) + " " + quote(cli) + " info", installed_module,
       "ZOBEKRUN_MODULE"},
      {quote(installed_cli) + " info", installed_module, "installed beside the program"},
      {quote(cli) + " info", build_dir_module, "build tree beside the program"},
  };
  for (const locate_case& c : cases) {
    const run_result r = run(c.line);
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
    auto k = keys(r.out);
    EXPECT_EQ(fs::path(k["module.path"]).lexically_normal(), fs::path(c.path).lexically_normal()) << c.line;
    EXPECT_EQ(k["module.source"], c.source) << c.line;
    EXPECT_EQ(k["record.name"], "\"zobekrun\"") << c.line;
  }
  const run_result alone = run(quote((root / "alone" / "bin" / "zobekrun").string()) + " info");
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("cannot find the module"), std::string::npos) << alone.err;
}

TEST(CliInfo, ABadModuleFileGivesAClearMessageAndStatus1) {
  struct bad_case {
    std::string path;
    const char* problem;
  };
  const bad_case cases[] = {
      {"/nonexistent/zobekrun.so", "no such file"},
      {ZBK_CLI_PATH, "not a loadable library"},
  };
  for (const bad_case& c : cases) {
    const run_result r = run(quote(cli) + " info --module " + quote(c.path));
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.err.find("module file '" + c.path + "': " + c.problem), std::string::npos) << r.err;
  }
  const run_result env = run("ZOBEKRUN_MODULE=/nonexistent/env.so " + quote(cli) + " info");
  EXPECT_EQ(env.status, 1);
  EXPECT_NE(env.err.find("module file '/nonexistent/env.so': no such file"), std::string::npos) << env.err;
}

TEST(CliHelp, TheToolAndEveryCommandAnswerHelp) {
  const run_result top = run(quote(cli) + " --help");
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out.rfind("usage: zobekrun COMMAND", 0), 0u) << top.out;
  for (const char* command : {"info", "arl", "batch", "eval"}) {
    EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const run_result own = run(quote(cli) + " " + command + " --help");
    EXPECT_EQ(own.status, 0) << command;
    EXPECT_EQ(own.out.rfind(std::string("usage: zobekrun ") + command, 0), 0u) << own.out;
    const run_result via_help = run(quote(cli) + " help " + command);
    EXPECT_EQ(via_help.status, 0) << command;
    EXPECT_EQ(via_help.out, own.out) << command;
  }
}

TEST(CliHelp, UsageErrorsExitWithStatus2) {
  struct usage_case {
    std::string args;
    const char* message;
  };
  const usage_case cases[] = {
      {"", "usage: zobekrun COMMAND"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"help frobnicate", "unknown command 'frobnicate'"},
      {"info --module", "--module needs a path"},
      {"info extra", "unexpected argument 'extra'"},
  };
  for (const usage_case& c : cases) {
    const run_result r = run(quote(cli) + " " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
}  // namespace zbk
