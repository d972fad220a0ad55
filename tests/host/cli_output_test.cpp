// A command whose standard output cannot be written fails with a message,
// whatever it printed and however it ended otherwise.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "host/cli_runner.h"

namespace zbk {
namespace {

TEST(CliOutput, AFullDiskIsAFailureOfEveryCommand) {
  const char* commands[] = {
      "arl 0.5 0.1 2.8",   "arl --exact 0.5 0.1 2.8", "arl 0.5 -0.1 2.8", "info",         "table",
      "--help",            "--version",               "help",             "help arl",     "arl --help",
      "info --help",       "table --help",            "batch --help",     "eval --help",  "eval normal_cdf 1",
  };
  const std::string err_path = test::temp_path("full_err");
  for (const char* command : commands) {
    const std::string line = std::string("'") + ZBK_CLI_PATH + "' " + command + " > /dev/full 2> '" + err_path + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    const std::string err = test::read_file(err_path);
    EXPECT_NE(err.find("writing standard output failed"), std::string::npos) << command << ": " << err;
  }
  std::remove(err_path.c_str());
}

}  // namespace
}  // namespace zbk
