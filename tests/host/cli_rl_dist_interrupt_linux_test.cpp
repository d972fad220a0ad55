// An interrupt stops a long rl-dist cleanly: no partial line on standard
// output, a message on standard error, the exit status a shell gives an
// interrupted command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "host/cli_runner.h"

namespace zbk {
namespace {

TEST(CliRlDistInterrupt, AnInterruptStopsTheComputationCleanly) {
  // The median of a chart with a small weight takes the distribution's walk
  // several seconds; SIGINT comes after half a second.
  const std::string out_path = test::temp_path("int_out");
  const std::string err_path = test::temp_path("int_err");
  const std::string line = std::string("timeout --preserve-status -s INT 0.5 '") + ZBK_CLI_PATH +
                           "' rl-dist --quantile 0.5 0 0.001 3 > '" + out_path + "' 2> '" + err_path + "'";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::string out = test::read_file(out_path);
  EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
  EXPECT_NE(test::read_file(err_path).find("interrupted"), std::string::npos);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
}

}  // namespace
}  // namespace zbk
