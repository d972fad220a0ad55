// The zobekrun tool as a user runs it: exit status, standard output and
// standard error of whole runs.
#include <gtest/gtest.h>

#include "platform/daxpy.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "zobekrun_build_info.h"
#include "zobekrun_identity.h"

namespace zbk {
namespace {

namespace fs = std::filesystem;

using run_result = test::cli_result;

// Runs the tool with `args`; ZOBEKRUN_MODULE is removed from its environment
// unless `module_env` gives it a value.
run_result run(const std::vector<std::string>& args, const std::optional<std::string>& module_env = std::nullopt) {
  // Without a value the change removes the variable from the child's environment, so a setting in
  // the developer's shell cannot decide which module a test loads.
  return test::run_cli(args, "", false, {{"ZOBEKRUN_MODULE", module_env}});
}

const std::string cli = ZBK_CLI_PATH;
// Tests name this module with --module when the tool's own search is not what they check.
const std::string module_path = ZBK_MODULE_PATH;

TEST(CliInfo, ShowsTheRecordsOfTheModule) {
  const run_result r = run({"info", "--module", module_path});
  // Stops here on failure, since without the output every lookup below would fail too and bury the
  // real message.
  ASSERT_EQ(r.status, 0) << r.err;
  // Not const, because operator[] is used for the lookups: a missing key yields an empty string,
  // which shows up as a failed comparison.
  auto k = test::key_values(r.out);
  const time_t t = ZBK_ID_BUILD_TIME;
  char utc_text[40];
  // gmtime keeps the text in UTC whatever the time zone of the machine. The same constant is
  // expected in decimal as version.slot_03, so the two lines must agree.
  std::strftime(utc_text, sizeof utc_text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&t));
  // Text values are printed inside double quotes, hence the escaped quotes here; numbers and null
  // stand bare.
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
  // These values are not fixed by the test, so it only asks that the tool prints something for
  // each.
  for (const char* key : {"image.module_list", "record.catalogue", "catalogue.count", "catalogue.descriptor_block"})
    EXPECT_FALSE(k[key].empty()) << key;
  // rfind with position 0 tests for a prefix. The offset after it depends on how the module was
  // linked and is left open.
  EXPECT_EQ(k["image.module_list"].rfind("module+0x", 0), 0u);
  EXPECT_EQ(r.err, "");
}

#ifdef ZBK_FAKE_MODULE_DIR
// The stand-in modules are built for Linux only.
TEST(CliInfo, ShowsTheCatalogueAsTheHostSeesIt) {
  const std::string fake = std::string(ZBK_FAKE_MODULE_DIR) + "/fake_catalogue.so";
  const run_result r = run({"info", "--module", fake});
  ASSERT_EQ(r.status, 0) << r.err;
  auto k = test::key_values(r.out);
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

  // This module leaves the second catalogue query unanswered; the tool must report that and exit
  // with 1 instead of printing a partial catalogue as a success.
  const std::string half = std::string(ZBK_FAKE_MODULE_DIR) + "/fake_catalogue_half.so";
  const run_result bad = run({"info", "--module", half});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("catalogue query type 2 answered null"), std::string::npos) << bad.err;
}
#endif

// A directory laid out as an installation: bin/zobekrun and the module in the
// configured library directory, ZBK_MODULE_DIR_FROM_BIN from bin/
// (lib/zobekrun/zobekrun.so by default; zobekrun.exe and zobekrun.dll on
// Windows); and beside it alone/bin/zobekrun, a tool with no module anywhere
// near.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(test::temp_path("install"));
    // temp_path has created an empty file under this name. It must go first, or the directories
    // below could not be made in its place.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    // copy_file does not create directories, so each target folder has to exist before the copies.
    fs::create_directories(module_dir());
    fs::create_directories(root / "alone" / "bin");
    fs::copy_file(cli, root / "bin" / test::TOOL_FILE_NAME);
    fs::copy_file(cli, root / "alone" / "bin" / test::TOOL_FILE_NAME);
    fs::copy_file(module_path, module_dir() / test::MODULE_FILE_NAME);
  }
  // The normal form is worked out from the text alone, so it can be asked for before the directory
  // exists. With the default layout, root/bin/../lib/zobekrun becomes root/lib/zobekrun.
  fs::path module_dir() const { return (root / "bin" / ZBK_MODULE_DIR_FROM_BIN).lexically_normal(); }
  // Runs after a failed assertion as well, so the copies do not pile up in the temporary
  // directory.
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(Installed, TheModuleIsFoundInTurnAndTheToolSaysWhere) {
  const fs::path installed_cli = root / "bin" / test::TOOL_FILE_NAME;
  const std::string installed_module = (module_dir() / test::MODULE_FILE_NAME).string();
  // The tool in the build tree has a module in its own folder, which the last case of the table
  // expects it to find.
  const std::string build_dir_module = (fs::path(cli).parent_path() / test::MODULE_FILE_NAME).string();
  struct locate_case {
    const char* what;
    fs::path tool;
    std::vector<std::string> args;
    std::optional<std::string> env;  // ZOBEKRUN_MODULE, or unset
    std::string path;
    std::string source;
  };
  // The cases pit the sources against each other. With --module given, the variable names a file
  // that does not exist, so the run succeeds only if the option wins. In "the variable" case the
  // build tree's tool has a module beside it, yet the variable's must be loaded. The installed
  // tool has none in bin, so it has to reach the library directory.
  const locate_case cases[] = {
      {"--module PATH", cli, {"info", "--module", installed_module}, {}, installed_module, "--module"},
      {"--module=PATH", cli, {"info", "--module=" + installed_module}, {}, installed_module, "--module"},
      {"--module before the variable",
       cli,
       {"info", "--module", module_path},
       "/nonexistent.so",
       module_path,
       "--module"},
      {"the variable", cli, {"info"}, installed_module, installed_module, "ZOBEKRUN_MODULE"},
      {"installed", installed_cli, {"info"}, {}, installed_module, "installed beside the program"},
      {"build tree", cli, {"info"}, {}, build_dir_module, "build tree beside the program"},
  };
  for (const locate_case& c : cases) {
    // Calls run_program directly, because run always starts the build tree's tool and these cases
    // change the program too.
    const run_result r = test::run_program(c.tool.string(), c.args, "", false, {{"ZOBEKRUN_MODULE", c.env}});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    auto k = test::key_values(r.out);
    // Both sides are normalized, so a path printed with ".." in it still matches the same file.
    EXPECT_EQ(fs::path(k["module.path"]).lexically_normal(), fs::path(c.path).lexically_normal()) << c.what;
    EXPECT_EQ(k["module.source"], c.source) << c.what;
    // The name comes from the module's own record, which shows that the file was loaded and not
    // merely located.
    EXPECT_EQ(k["record.name"], "\"zobekrun\"") << c.what;
  }
  // Neither alone/bin nor the library directory reckoned from it holds a module, and the variable
  // is removed, so the search runs out.
  const run_result alone = test::run_program((root / "alone" / "bin" / test::TOOL_FILE_NAME).string(), {"info"}, "",
                                             false, {{"ZOBEKRUN_MODULE", std::nullopt}});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("cannot find the module"), std::string::npos) << alone.err;
}

TEST(CliInfo, ABadModuleFileGivesAClearMessageAndStatus1) {
  struct bad_case {
    std::string path;
    const char* problem;
  };
  // One path that does not exist and one file that exists but cannot be loaded, since the two must
  // be told apart in the message.
  const bad_case cases[] = {
      {"/nonexistent/zobekrun.so", "no such file"},
#ifdef _WIN32
      // Windows loads a program's image as a library too: a text file there.
      {ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", "not a loadable library"},
#else
      {ZBK_CLI_PATH, "not a loadable library"},
#endif
  };
  for (const bad_case& c : cases) {
    const run_result r = run({"info", "--module", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_NE(r.err.find("module file '" + c.path + "': " + c.problem), std::string::npos) << r.err;
  }
  // A path from the variable is final: the module beside this tool would load, but the tool
  // reports the bad path instead of falling back to it.
  const run_result env = run({"info"}, "/nonexistent/env.so");
  EXPECT_EQ(env.status, 1);
  EXPECT_NE(env.err.find("module file '/nonexistent/env.so': no such file"), std::string::npos) << env.err;
}

TEST(CliHelp, TheToolAndEveryCommandAnswerHelp) {
  const run_result top = run({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out.rfind("usage: zobekrun COMMAND", 0), 0u) << top.out;
  for (const char* command : {"info", "arl", "batch", "eval"}) {
    // The two spaces before and the one after match the command as an entry of the list, not as
    // part of a longer word.
    EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    const run_result own = run({command, "--help"});
    EXPECT_EQ(own.status, 0) << command;
    EXPECT_EQ(own.out.rfind(std::string("usage: zobekrun ") + command, 0), 0u) << own.out;
    // "help COMMAND" and "COMMAND --help" must print the same text, so neither form can drift from
    // the other.
    const run_result via_help = run({"help", command});
    EXPECT_EQ(via_help.status, 0) << command;
    EXPECT_EQ(via_help.out, own.out) << command;
  }
}

TEST(CliHelp, UsageErrorsExitWithStatus2) {
  struct usage_case {
    std::vector<std::string> args;
    const char* message;
  };
  // The empty list is a usage error too: it prints the usage text, but on standard error and with
  // status 2, where --help uses standard output and 0.
  const usage_case cases[] = {
      {{}, "usage: zobekrun COMMAND"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
      {{"info", "--module"}, "--module needs a path"},
      {{"info", "extra"}, "unexpected argument 'extra'"},
  };
  for (const usage_case& c : cases) {
    const run_result r = run(c.args);
    // The label needs the check for an empty list, because args[0] does not exist in the first
    // case.
    const std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(r.status, 2) << what;
    // Only a fragment is compared, so the wording around it may change without breaking the test.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
}

}  // namespace
}  // namespace zbk
