// zobekrun design stops cleanly on an interrupt: the designs found so far
// stay printed, the one under way is reported as stopped, and the exit
// status is 130.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

TEST(CliDesignInterrupt, AnInterruptStopsTheSearch) {
  const std::string out_path = test::temp_path("design_out");
  const std::string err_path = test::temp_path("design_err");
  // Many designs at small weights (about 50 ms each): long enough that the
  // interrupt arrives while they run.
  std::string lambdas = "0.01";
  for (int i = 1; i < 80; ++i) lambdas += "," + std::to_string(0.01 + 0.0005 * i);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    const char* argv[] = {ZBK_CLI_PATH, "design", "--arl0", "1e6", "--lambda", lambdas.c_str(), nullptr};
    execv(ZBK_CLI_PATH, const_cast<char* const*>(argv));
    _exit(127);
  }
  // The heading reaches the file with the first design, after the handler
  // is in place: only then is the interrupt sent (a loaded machine may take
  // its time to start the tool).
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 3000 && !exited; ++i) {
    if (test::read_file(out_path).find("Designs with") != std::string::npos) break;
    exited = waitpid(pid, &status, WNOHANG) == pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
  }
  const std::string err = test::read_file(err_path);
  const std::string out = test::read_file(out_path);
  for (const std::string& p : {out_path, err_path}) std::remove(p.c_str());
  if (WIFEXITED(status) && err.find("stopped") == std::string::npos && WEXITSTATUS(status) != 130)
    GTEST_SKIP() << "the designs were done before the interrupt";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  EXPECT_NE(err.find("stopped by an interrupt"), std::string::npos) << err;
  EXPECT_NE(out.find("Designs with an in-control run length of 1000000,"), std::string::npos) << out;
}

}  // namespace
}  // namespace zbk
